#include "ZKProgressView.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "ZKSourcesManager.h"
#include "platform/ui/Animation.h"

namespace {
std::shared_ptr<ZKProgressView> progressView;

// The lock of the class object: every class method holds it for its whole body.
std::recursive_mutex& classLock() {
    static std::recursive_mutex lock;
    return lock;
}

constexpr double kContentWidth = 270, kContentHeight = 194;
constexpr char kProgressAnimationKey[] = "progressAnimat";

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

std::shared_ptr<plat::ShapeLayer> lineLayer(plat::Rect bounds, plat::Color stroke, double strokeEnd) {
    auto layer = std::make_shared<plat::ShapeLayer>();
    layer->setFrame(bounds);
    layer->setPath({{25, 125}, {bounds.width - 25, 125}});
    layer->setStrokeColor(stroke);
    layer->setFillColor(plat::Color::clear());
    layer->setLineWidth(2);
    layer->setLineCap(plat::LineCap::Round);
    layer->setStrokeEnd(strokeEnd);
    return layer;
}

bool stateShowsNoSpeed(std::int32_t state) { return state == -105 || state == -103 || state == -102 || state == -101; }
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
    if (stateShowsNoSpeed(state)) return "0KB/秒";
    // 1,000,000 and not 1,048,576: from there the speed reads in megabytes.
    const bool kilo = speed < 1000000;
    const double value = kilo ? double(speed) / 1024 : double(speed) / 1024 / 1024;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s/秒", value, kilo ? "KB" : "MB");
    return text;
}

void ZKProgressView::init() {
    ZKProgressSuperView::init();
    _contentView = std::make_shared<plat::View>(plat::Rect{0, 0, kContentWidth, kContentHeight});
    _contentView->setBackgroundColor(plat::Color::clear());
    _contentView->setAutoresizingMask(plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleRightMargin |
                                      plat::kAutoresizingFlexibleTopMargin | plat::kAutoresizingFlexibleBottomMargin);
    _contentView->setCenter({bounds().midX(), bounds().midY()});

    auto skin = std::make_shared<plat::ImageView>(_contentView->bounds());
    skin->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    skin->setBackgroundColor(plat::Color::clear());
    if (auto bg = ZKSourcesManager::share().image(std::string("common_alert_win_bg"))) skin->setImage(bg->stretchable(10, 10));
    _contentView->addSubview(skin);
    addSubview(_contentView);
    setup();
}

void ZKProgressView::setup() {
    const plat::Rect content = _contentView->bounds();
    const double w = content.width;

    _percetValueLabel = std::make_shared<plat::Label>(plat::Rect{10, 45, w / 2 + 20, 50});
    _percetValueLabel->setText("0");
    _percetValueLabel->setFont(plat::Font::system(45));
    _percetValueLabel->setTextColor(rgb255(31, 130, 251));
    _percetValueLabel->setBackgroundColor(plat::Color::clear());
    _percetValueLabel->setTextAlignment(plat::TextAlignment::Right);
    _contentView->addSubview(_percetValueLabel);

    const plat::Rect number = _percetValueLabel->frame();
    _percentLabel = std::make_shared<plat::Label>(plat::Rect{number.maxX(), number.maxY() - 15, 20, 12});
    _percentLabel->setText("%");
    _percentLabel->setFont(plat::Font::system(10));
    _percentLabel->setTextColor(rgb255(169, 199, 251));
    _percentLabel->setBackgroundColor(plat::Color::clear());
    _percentLabel->setTextAlignment(plat::TextAlignment::Left);
    _contentView->addSubview(_percentLabel);

    auto track = lineLayer(content, plat::Color::white(0.6), 1);
    _progressLayer = lineLayer(content, plat::Color::blue(), 0);
    _textLayer = makeTextLayer({25, 137, w - 20, 20}, "游戏更新中，请稍后...", "left");
    _speedLayer = makeTextLayer({w - 25 - 100, 137, 100, 20}, "KB/S", "right");
    const auto& layer = _contentView->layer();
    layer->addSublayer(track);
    layer->addSublayer(_progressLayer);
    layer->addSublayer(_textLayer);
    layer->addSublayer(_speedLayer);

    _contentView->setAlpha(0);
    _contentView->setTransform(plat::AffineTransform::scale(1.2, 1.2));
    setBackgroundColor(plat::Color::clear());
    plat::animateViews(0.3, [this] {
        _contentView->setAlpha(1);
        _contentView->setTransform(plat::AffineTransform::identity());
        setBackgroundColor(plat::Color::rgba(0, 0, 0, 0.3));
    });
}

void ZKProgressView::layoutSubviews() {
    ZKProgressSuperView::layoutSubviews();
    if (!_contentView) return;
    _contentView->setFrame({0, 0, kContentWidth, kContentHeight});
    _contentView->setCenter({bounds().midX(), bounds().midY()});
}

void ZKProgressView::setMsg(const std::string& msg) { _textLayer->setString(msg); }

void ZKProgressView::setProgress(double percent) {
    // Kept within 0..100 before any conversion: NaN or an infinity reads as 0, and no value
    // reaches the whole-number conversion out of range.
    double p = std::isfinite(percent) ? percent : 0;
    if (p > 100) p = 100;
    if (p < 0) p = 0;

    _progressLayer->removeAnimation(kProgressAnimationKey);
    auto animation = plat::Animation::basic("strokeEnd", std::nullopt, double(float(p / 100)), 1.0);
    _progressValue = p / 100;
    _progressLayer->addAnimation(animation, kProgressAnimationKey);
    _progressLayer->setStrokeEnd(_progressValue);

    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(p));
    _percetValueLabel->setText(number);

    // The number and its sign are centred together as one group, 2 points apart.
    const plat::Size n = _percetValueLabel->sizeThatFits({});
    const plat::Size s = _percentLabel->sizeThatFits({});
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
    auto changes = [this] {
        _contentView->setAlpha(0);
        _contentView->setTransform(plat::AffineTransform::scale(0.9, 0.9));
        setBackgroundColor(plat::Color::clear());
    };
    auto done = [keep, completion = std::move(completion)](bool) {
        keep->ZKProgressSuperView::clearMemery();
        if (completion) completion();
    };
    if (!animated) {  // gone at once, not on a later turn
        _contentView->layer()->removeAllAnimations();
        layer()->removeAllAnimations();
        changes();
        done(true);
        return;
    }
    plat::animateViews(0.25, changes, done);
}
