// A picture of the three panels over a game frame: the status overlay, the progress panel at
// 37 % and the download message panel, one above the other in build/views-panels.png.
#include <string>

#include "PanelsFixture.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/CairoContext.h"

namespace {

class PanelsPictureTest : public PanelsTest {
protected:
    // The screen as it is now, over a green game frame.
    plat::Image shoot(const std::string& name) {
        plat::Image frame;
        frame.width = 2;
        frame.height = 2;
        frame.rgba = {40, 120, 40, 255, 60, 140, 60, 255, 60, 140, 60, 255, 40, 120, 40, 255};
        const std::string path = std::string(KIT_PANELS_SHOT_DIR) + "/" + name;
        EXPECT_TRUE(plat::writeScreenPNG(path, &frame));
        auto shot = plat::readPNG(path);
        EXPECT_TRUE(shot) << shot.error();
        plat::fs::removeFile(path);
        return shot ? *shot : plat::Image{};
    }
    static plat::Color at(const plat::Image& image, int x, int y) {
        const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
        return plat::Color::rgba(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0);
    }
};

TEST_F(PanelsPictureTest, OverlayProgressPanelAndMessagePanel) {
    auto previous = plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());
    // An upright interface: the message panel turns itself with the status bar on every
    // system version, so a landscape status bar would lay it on its side.
    plat::Application::shared().setStatusBarOrientation(1);

    ZKProgressStatusView::showWithMsg("检查游戏更新中...");
    advance(1);
    const plat::Image overlay = shoot("panels-overlay.png");
    ZKProgressStatusView::hidWithAnimated(false, nullptr);

    ZKProgressView::show();
    ZKProgressView::setProgressValue(37.9);
    ZKProgressView::setTotalSize(20 << 20, 7 << 20, 524288, -104);
    advance(1);
    const plat::Image progress = shoot("panels-progress.png");
    ZKProgressView::hidWithAnimated(false, nullptr);

    ZKProgressMsgView::showProgressMsgView("");
    ZKProgressMsgView::setProgressValue(0.25);
    ZKProgressMsgView::setTotalSize(20 << 20, 5 << 20, 200 << 10, -104);
    ZKProgressMsgView::setDetailStr("新版本包含新的关卡与活动，下载完成后将自动安装。");
    advance(1);
    const plat::Image message = shoot("panels-message.png");

    const int w = overlay.width, h = overlay.height;
    ASSERT_EQ(w, 1136);
    ASSERT_EQ(h, 640);
    // The progress line: blue up to 37 % of its length, grey after; the number in blue.
    const int lineY = 223 + 125, lineLeft = 433 + 25;
    const plat::Color done = at(progress, lineLeft + 60, lineY), rest = at(progress, lineLeft + 150, lineY);
    EXPECT_GT(done.b, 0.8);
    EXPECT_LT(done.r, 0.3);
    EXPECT_NEAR(rest.r, rest.b, 0.05);
    // The overlay's dark box in the middle, the game at the edges.
    EXPECT_LT(at(overlay, w / 2, h / 2 + 40).r, 0.2);
    EXPECT_GT(at(overlay, 5, 5).g, 0.4);
    // The message panel: light skin in the middle, over the dimmed game.
    EXPECT_GT(at(message, w / 2, h / 2 - 20).r, 0.85);
    EXPECT_LT(at(message, 5, 5).g, at(overlay, 5, 5).g);

    plat::CairoContext sheet(w, h * 3);
    sheet.drawImage(*plat::Bitmap::fromImage(overlay), {0, 0, double(w), double(h)});
    sheet.drawImage(*plat::Bitmap::fromImage(progress), {0, double(h), double(w), double(h)});
    sheet.drawImage(*plat::Bitmap::fromImage(message), {0, double(2 * h), double(w), double(h)});
    EXPECT_TRUE(sheet.writePNG(std::string(KIT_PANELS_SHOT_DIR) + "/views-panels.png"));

    plat::setTextMeasurer(previous);
}

}  // namespace
