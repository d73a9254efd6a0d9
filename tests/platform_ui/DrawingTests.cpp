// Drawing the window stack: what the recording context sees (order, screen rectangles,
// group alpha, skipped hidden views) and a real picture through Cairo and Pango.
#include <cmath>
#include <string>

#include "ViewsFixture.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace {

using plat::Color;
using plat::Rect;

// Puts one visible window in place for the tests to add their views to. It has no background
// colour, so in a recording it adds no operation of its own.
class DrawingTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        game = std::make_unique<plat::Window>(plat::mainScreen().bounds);
        game->makeKeyAndVisible();
    }
    std::unique_ptr<plat::Window> game;
};

TEST_F(DrawingTest, RecordsTheTreeInScreenPointsBackToFront) {
    auto panel = std::make_shared<plat::View>(Rect{100, 50, 270, 194});
    panel->setBackgroundColor(Color::white(1));
    panel->layer()->setCornerRadius(5);
    panel->setAlpha(0.5);
    game->addSubview(panel);
    auto label = std::make_shared<plat::Label>(Rect{10, 10, 250, 20});
    label->setText("正在下载...");
    panel->addSubview(label);
    auto hidden = std::make_shared<plat::Label>(Rect{10, 40, 250, 20});
    hidden->setText("hidden");
    hidden->setHidden(true);
    panel->addSubview(hidden);
    // Shape layers take their path in the coordinates of their own frame. With the frame set to
    // the panel's bounds, the path is in panel points.
    auto line = std::make_shared<plat::ShapeLayer>();
    line->setFrame(panel->bounds());
    line->setPath({{10, 36}, {260, 36}});
    line->setStrokeColor(Color::blue());
    line->setStrokeEnd(0.4);
    panel->layer()->addSublayer(line);

    plat::RecordingContext ctx;
    plat::renderWindows(ctx);
    const auto& ops = ctx.ops();
    // The fill, one text and the line. The hidden label leaves nothing, and the line comes last
    // because its layer was added after the label.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, "fill");
    EXPECT_EQ(ops[0].rect, (Rect{100, 50, 270, 194}));
    // For a fill, `amount` is the corner radius; for the line below, it is the stroke end.
    EXPECT_EQ(ops[0].amount, 5);
    EXPECT_EQ(ops[0].alpha, 0.5);
    EXPECT_EQ(ops[1].kind, "text");
    EXPECT_EQ(ops[1].text, "正在下载...");
    // The label's (10, 10) plus the panel's (100, 50) gives (110, 60): rectangles are recorded in
    // screen points, not relative to the parent.
    EXPECT_EQ(ops[1].rect, (Rect{110, 60, 250, 20}));
    EXPECT_EQ(ops[2].kind, "line");
    EXPECT_EQ(ops[2].amount, 0.4);
    // Covers the whole path, 250 wide and 0 high, although only 0.4 of it is stroked. A reader of
    // the recording has to combine it with `amount`.
    EXPECT_EQ(ops[2].rect, (Rect{110, 86, 250, 0}));
    EXPECT_EQ(ctx.findText("hidden"), nullptr);
}

TEST_F(DrawingTest, ScrollOffsetAndTurnedViewsMoveWhatIsDrawn) {
    auto scroll = std::make_shared<plat::ScrollView>(Rect{0, 44, 270, 202});
    scroll->setContentSize({270, 500});
    game->addSubview(scroll);
    auto text = std::make_shared<plat::Label>(Rect{10, 100, 250, 20});
    text->setText("row");
    scroll->addSubview(text);
    scroll->setContentOffset({0, 60});
    auto turned = std::make_shared<plat::View>(Rect{0, 0, 1136, 640});
    turned->setTransform(plat::AffineTransform::rotation(M_PI / 2));
    game->addSubview(turned);
    auto corner = std::make_shared<plat::Label>(Rect{0, 0, 100, 20});
    corner->setText("corner");
    turned->addSubview(corner);

    plat::RecordingContext ctx;
    plat::renderWindows(ctx);
    ASSERT_TRUE(ctx.findText("row"));
    // The label's y is 44 for the scroll view plus 100 of its own, less the offset of 60, which
    // gives 84. The x of 10 is untouched.
    EXPECT_EQ(ctx.findText("row")->rect, (Rect{10, 84, 250, 20}));
    ASSERT_TRUE(ctx.findText("corner"));
    // Here the frame is not set again after the turn, so the view keeps bounds of 1136 x 640
    // around the centre (568, 320). Its corner, (-568, -320) from the centre, turns to (320, -568)
    // and lands at (888, -248). The label then reaches 20 to the left and 100 down, so its box
    // starts at x 868.
    EXPECT_TRUE(plat::nearlyEqual(ctx.findText("corner")->rect, Rect{868, -248, 20, 100}));
}

TEST_F(DrawingTest, LabelMeasuresWithTheProcessMeasurer) {
    plat::Label label;
    label.setFont(plat::Font::system(10));
    label.setText("ab确定");
    label.sizeToFit();
    EXPECT_EQ(label.bounds().size(), (plat::Size{30, 12}));  // 2 x 5 + 2 x 10 wide, 1.2 x 10 high
    label.setNumberOfLines(0);
    // With no limit on lines, the 30 wide text breaks to fit a width of 20: "ab确" fills the first
    // line and "定" goes on the second, 2 x 12 = 24 high.
    EXPECT_EQ(label.sizeThatFits({20, 0}), (plat::Size{20, 24}));
}

TEST_F(DrawingTest, PictureOfTheStockViews) {
    // The fixture's measurer gives fixed widths, which would misplace real glyphs, so the picture
    // is laid out with Pango. The old one is kept to be put back.
    auto previous = plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());
    auto dim = std::make_shared<plat::View>(game->bounds());
    dim->setBackgroundColor(Color::rgba(0, 0, 0, 0.3));
    game->addSubview(dim);
    // Centred on the screen: (1136 - 270) / 2 = 433 and (640 - 194) / 2 = 223. The pixel checks at
    // the end add these offsets to panel points.
    auto panel = std::make_shared<plat::View>(Rect{433, 223, 270, 194});
    panel->setBackgroundColor(Color::white(0.97));
    panel->layer()->setCornerRadius(8);
    game->addSubview(panel);
    auto title = std::make_shared<plat::Label>(Rect{10, 10, 250, 24});
    title->setText("正在下载... Downloading");
    title->setFont(plat::Font::boldSystem(16));
    title->setTextAlignment(plat::TextAlignment::Center);
    panel->addSubview(title);
    auto track = std::make_shared<plat::ShapeLayer>();
    track->setFrame(panel->bounds());
    track->setPath({{25, 60}, {245, 60}});
    track->setStrokeColor(Color::white(0.6));
    track->setLineWidth(2);
    track->setLineCap(plat::LineCap::Round);
    panel->layer()->addSublayer(track);
    // Has the same path as the track and is added after it, so it covers the start of the grey
    // line and leaves the rest showing.
    auto progress = std::make_shared<plat::ShapeLayer>();
    progress->setFrame(panel->bounds());
    progress->setPath({{25, 60}, {245, 60}});
    progress->setStrokeColor(Color::blue());
    progress->setLineWidth(2);
    progress->setLineCap(plat::LineCap::Round);
    // The path is 220 long, so the blue part is about 83 long and ends near x 108 in the panel.
    progress->setStrokeEnd(0.379);
    panel->layer()->addSublayer(progress);
    auto spinner = std::make_shared<plat::ActivityIndicatorView>(plat::ActivityIndicatorView::Style::Gray);
    spinner->setCenter({135, 100});
    spinner->startAnimating();
    panel->addSubview(spinner);
    auto left = std::make_shared<plat::Button>(Rect{0, 152, 135, 42});
    left->setTitle("取消", plat::kControlStateNormal);
    left->setTitleColor(Color::rgba(0, 0.478, 1), plat::kControlStateNormal);
    left->setBackgroundImage(plat::Bitmap::solid(8, 8, Color::white(0.9))->stretchable(3, 3), plat::kControlStateNormal);
    panel->addSubview(left);
    auto right = std::make_shared<plat::Button>(Rect{135, 152, 135, 42});
    right->setTitle("暂停", plat::kControlStateNormal);
    right->setTitleColor(Color::rgba(0, 0.478, 1), plat::kControlStateNormal);
    right->setBackgroundImage(plat::Bitmap::solid(8, 8, Color::white(0.8)), plat::kControlStateNormal);
    panel->addSubview(right);

    const std::string path = std::string(VIEWS_SHOT_DIR) + "/views-layer.png";
    // Stands for the game's own picture beneath the windows. Two by two pixels are enough, because
    // the frame is spread over the whole screen: the green is expected at (5, 5), well outside a 2
    // x 2 area.
    plat::Image gameFrame;
    gameFrame.width = 2;
    gameFrame.height = 2;
    gameFrame.rgba = {40, 120, 40, 255, 40, 120, 40, 255, 40, 120, 40, 255, 40, 120, 40, 255};
    ASSERT_TRUE(plat::writeScreenPNG(path, &gameFrame));
    auto back = plat::readPNG(path);
    // Put back before the checks on the decoded picture, since a failing ASSERT leaves the test at
    // once.
    plat::setTextMeasurer(previous);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->width, 1136);
    auto pixel = [&](int x, int y) {
        // Rows are stored one after another with four bytes to a pixel. The fixed 1136 is the
        // width asserted just above.
        const std::uint8_t* p = back->rgba.data() + (std::size_t(y) * 1136 + std::size_t(x)) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The game's green under the dimming: 0.7 of it.
    EXPECT_NEAR(pixel(5, 5)[1], 120 * 0.7, 3);
    // The progress line is blue at its start and grey past 37.9 %.
    EXPECT_GT(pixel(433 + 40, 223 + 60)[2], 200);
    // Panel x 40 is 15 into the path, inside the blue part. Low red shows that the grey track does
    // not come through.
    EXPECT_LT(pixel(433 + 40, 223 + 60)[0], 60);
    EXPECT_NEAR(pixel(433 + 200, 223 + 60)[0], 153, 20);
}

}  // namespace
