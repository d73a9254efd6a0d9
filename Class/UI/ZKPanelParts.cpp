/*
 * Builds and animates the pieces that the download panels have in common. The builders return new
 * objects that the caller still has to add to its own view or layer, while the animating functions
 * change objects the caller already has. Nothing is remembered between calls, so the panel itself
 * keeps track of its progress and of whether it is shown.
 */
#include "ZKPanelParts.h"

#include "ZKSourcesManager.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<plat::View> ZKPanelContentView(plat::Size size, plat::Rect bounds) {
    auto content = std::make_shared<plat::View>(plat::Rect{0, 0, size.width, size.height});
    content->setBackgroundColor(plat::Color::clear());
    content->setAutoresizingMask(plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleRightMargin |
                                 plat::kAutoresizingFlexibleTopMargin | plat::kAutoresizingFlexibleBottomMargin);
    // The flexible margins keep the content centred when the parent is resized later.
    content->setCenter({bounds.midX(), bounds.midY()});
    auto skin = std::make_shared<plat::ImageView>(content->bounds());
    skin->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    skin->setBackgroundColor(plat::Color::clear());
    if (auto image = ZKSourcesManager::share().image(std::string("common_alert_win_bg")))
        skin->setImage(image->stretchable(10, 10));
    content->addSubview(skin);
    return content;
}

std::shared_ptr<plat::Label> ZKPanelLabel(plat::Rect frame, const std::string& text, double fontSize, plat::Color color,
                                          plat::TextAlignment alignment) {
    auto label = std::make_shared<plat::Label>(frame);
    label->setText(text);
    label->setFont(plat::Font::system(fontSize));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(plat::Color::clear());
    return label;
}

std::shared_ptr<plat::ShapeLayer> ZKPanelLine(plat::Rect bounds, double y, double x0, double x1, plat::Color stroke,
                                              double strokeEnd) {
    auto line = std::make_shared<plat::ShapeLayer>();
    line->setFrame(bounds);
    line->setPath({{x0, y}, {x1, y}});
    line->setStrokeColor(stroke);
    line->setFillColor(plat::Color::clear());
    line->setLineWidth(2);
    line->setLineCap(plat::LineCap::Round);
    line->setStrokeEnd(strokeEnd);
    return line;
}

void ZKMoveProgressLine(plat::ShapeLayer& line, double fraction, double animatedTo) {
    static const std::string key = "progressAnimat";
    // Removed first, so updates that arrive less than a second apart do not pile up.
    line.removeAnimation(key);
    line.addAnimation(plat::Animation::basic("strokeEnd", std::nullopt, animatedTo, 1.0), key);
    // The line rests here, whatever animatedTo was: with fraction 0.4 and animatedTo 0.5 it heads
    // for 0.5 and then stands at 0.4.
    line.setStrokeEnd(fraction);
}

void ZKAnimatePanelIn(plat::View& backdrop, plat::View& content) {
    // The starting look is set outside the animation block so that it applies at once and gives
    // the block something to move from.
    content.setAlpha(0);
    content.setTransform(plat::AffineTransform::scale(1.2, 1.2));
    backdrop.setBackgroundColor(plat::Color::clear());
    plat::animateViews(0.3, [&backdrop, &content] {
        content.setAlpha(1);
        content.setTransform(plat::AffineTransform::identity());
        backdrop.setBackgroundColor(plat::Color::rgba(0, 0, 0, 0.3));
    });
}

void ZKSetPanelHiddenLook(plat::View& backdrop, plat::View& content) {
    content.setAlpha(0);
    content.setTransform(plat::AffineTransform::scale(0.9, 0.9));
    backdrop.setBackgroundColor(plat::Color::clear());
}

ZKSpeedInUnit ZKSpeedUnit(std::int64_t bytesPerSecond) {
    // 999,999 gives about 976.6 KB, while 1,000,000 gives about 0.95 MB, so the number shown drops
    // below 1 just past the switch.
    if (bytesPerSecond < 1000000) return {double(bytesPerSecond) / 1024, "KB"};
    return {double(bytesPerSecond) / 1024 / 1024, "MB"};
}

bool ZKDownloadShowsNoSpeed(std::int32_t state) {
    // The running state, -104, and any unknown value count as showing a speed.
    return state == -105 || state == -103 || state == -102 || state == -101;
}
