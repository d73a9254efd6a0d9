/*
 * Passes calls made on the class to one download panel, under a shared lock. Showing builds the
 * base view, then the skinned content with its labels and layers, and animates it in. Progress
 * reports then change the line, the number and the speed text in place. Hiding detaches the panel
 * from the class first, fades it or drops it at once, and tears down the views before the
 * callback.
 */
#include "ZKProgressView.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "ZKPanelParts.h"
#include "platform/ui/Animation.h"

namespace {
std::shared_ptr<ZKProgressView> progressView;

// The lock of the class object: every class method holds it for its whole body.
std::recursive_mutex& classLock() {
    // Recursive because show calls hidWithAnimated with the lock held, and a completion run
    // without animation may call class methods again.
    static std::recursive_mutex lock;
    return lock;
}

plat::Color rgb255(double r, double g, double b) { return plat::Color::rgba(r / 255, g / 255, b / 255, 1); }

std::shared_ptr<plat::TextLayer> makeTextLayer(plat::Rect frame, const std::string& text, const char* alignment) {
    auto layer = std::make_shared<plat::TextLayer>();
    layer->setFrame(frame);
    layer->setString(text);
    layer->setFontSize(14);
    layer->setForegroundColor(plat::Color::black());
    layer->setAlignmentMode(alignment);
    layer->setContentsScale(2);
    return layer;
}

}  // namespace

std::shared_ptr<ZKProgressView> ZKProgressView::shown() {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    return progressView;
}

void ZKProgressView::show() {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    hidWithAnimated(false, nullptr);
    auto panel = std::make_shared<ZKProgressView>();
    panel->init();
    progressView = std::move(panel);
}

void ZKProgressView::hidWithAnimated(bool animated, std::function<void()> completion) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (!progressView) return;
    // The pointer is emptied before the hide starts, so the setters do nothing during the fade and
    // a completion may call show without meeting the old panel.
    auto panel = std::move(progressView);
    progressView = nullptr;
    panel->hidPanelWithAnimated(animated, std::move(completion));
}

void ZKProgressView::setMsgStr(const std::string& msg) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressView) progressView->setMsg(msg);
}

void ZKProgressView::setProgressValue(double percent) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressView) progressView->setProgress(percent);
}

void ZKProgressView::setTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressView) progressView->updateTotalSize(total, finished, speed, state);
}

std::string ZKProgressView::speedText(std::int64_t speed, std::int32_t state) {
    // The state is tested first, so a paused download reads zero whatever speed is reported with
    // it. Otherwise a value of 12.34 with the unit KB gives "12.3KB/秒".
    if (ZKDownloadShowsNoSpeed(state)) return "0KB/秒";
    const ZKSpeedInUnit s = ZKSpeedUnit(speed);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s/秒", s.value, s.unit);
    return text;
}

void ZKProgressView::init() {
    // The base's init sets the frame, and the bounds read next to place the content depend on it.
    ZKProgressSuperView::init();
    _contentView = ZKPanelContentView({kZKPanelContentWidth, kZKPanelContentHeight}, bounds());
    addSubview(_contentView);
    setup();
}

void ZKProgressView::setup() {
    const plat::Rect content = _contentView->bounds();
    const double w = content.width;

    _percetValueLabel =
        ZKPanelLabel({10, 45, w / 2 + 20, 50}, "0", 45, rgb255(31, 130, 251), plat::TextAlignment::Right);
    _contentView->addSubview(_percetValueLabel);
    // With a content width of 270 the number spans x 10 to 165, and the sign starts at 165 with
    // its top 15 points above the number's bottom edge. These are starting places: the first
    // setProgress centres both.
    const plat::Rect number = _percetValueLabel->frame();
    _percentLabel = ZKPanelLabel({number.maxX(), number.maxY() - 15, 20, 12}, "%", 10, rgb255(169, 199, 251),
                                 plat::TextAlignment::Left);
    _contentView->addSubview(_percentLabel);

    auto track = ZKPanelLine(content, 125, 25, w - 25, plat::Color::white(0.6), 1);
    _progressLayer = ZKPanelLine(content, 125, 25, w - 25, plat::Color::blue(), 0);
    _textLayer = makeTextLayer({25, 137, w - 20, 20}, "游戏更新中，请稍后...", "left");
    _speedLayer = makeTextLayer({w - 25 - 100, 137, 100, 20}, "KB/S", "right");
    const auto& layer = _contentView->layer();
    // The track goes in before the progress line, so the line is drawn over it.
    layer->addSublayer(track);
    layer->addSublayer(_progressLayer);
    layer->addSublayer(_textLayer);
    layer->addSublayer(_speedLayer);

    ZKAnimatePanelIn(*this, *_contentView);
}

void ZKProgressView::layoutSubviews() {
    ZKProgressSuperView::layoutSubviews();
    // The content view exists only after the base's init has run, so an earlier layout has nothing
    // to place.
    if (!_contentView) return;
    // Size and centre, so a layout during the show or hide keeps the scale out of the size.
    _contentView->setBounds({0, 0, kZKPanelContentWidth, kZKPanelContentHeight});
    _contentView->setCenter({bounds().midX(), bounds().midY()});
}

void ZKProgressView::setMsg(const std::string& msg) { _textLayer->setString(msg); }

void ZKProgressView::setProgress(double percent) {
    // Kept within 0..100 before any conversion: NaN or an infinity reads as 0, and no value
    // reaches the whole-number conversion out of range.
    double p = std::isfinite(percent) ? percent : 0;
    if (p > 100) p = 100;
    if (p < 0) p = 0;

    _progressValue = p / 100;
    ZKMoveProgressLine(*_progressLayer, _progressValue, double(float(p / 100)));  // animated in single precision

    char number[16];
    // The cast drops the fraction, so 99.9 reads as 99 and 100 appears only at the very end, while
    // the line still gets 0.999.
    std::snprintf(number, sizeof number, "%d", static_cast<int>(p));
    _percetValueLabel->setText(number);

    // The number and its sign are centred together as one group, 2 points apart.
    const plat::Size n = _percetValueLabel->sizeThatFits({});
    const plat::Size s = _percentLabel->sizeThatFits({});
    // Widths of 50 and 10 make a group of 62; in a content width of 270 it starts at 104 and the
    // sign at 156.
    const double total = n.width + s.width + 2;
    const double x = _contentView->bounds().width / 2 - total / 2;
    _percetValueLabel->setFrame({x, _percetValueLabel->frame().y, n.width, n.height});
    _percentLabel->setFrame({x + n.width + 2, _percentLabel->frame().y, s.width, s.height});
}

void ZKProgressView::updateTotalSize(std::int64_t, std::int64_t, std::int64_t speed, std::int32_t state) {
    _speedLayer->setString(speedText(speed, state));
}

void ZKProgressView::hidPanelWithAnimated(bool animated, std::function<void()> completion) {
    auto keep = std::static_pointer_cast<ZKProgressView>(shared_from_this());
    auto changes = [this] { ZKSetPanelHiddenLook(*this, *_contentView); };
    // The finished flag is ignored, so an interrupted fade still removes the panel before the
    // completion runs.
    auto done = [keep, completion = std::move(completion)](bool) {
        keep->ZKProgressSuperView::clearMemery();
        if (completion) completion();
    };
    if (!animated) {  // gone at once, not on a later turn
        // The show animation may still be running; dropping it on both layers lets the hidden look
        // apply at once.
        _contentView->layer()->removeAllAnimations();
        layer()->removeAllAnimations();
        changes();
        done(true);
        return;
    }
    plat::animateViews(0.25, changes, done);
}
