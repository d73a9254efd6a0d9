/*
 * Shows one download panel at a time, in an alert-level window of its own, with a title, a
 * progress line, size and time texts, an optional detail text and two buttons. The static methods
 * take a class-wide lock and pass their work to the current panel; without one, the setters do
 * nothing, so a panel must be shown before it is given texts or button actions. Detail text
 * changes the panel's height through a layout pass, which also moves the buttons. Hiding
 * unregisters the panel first and then lets it fade out.
 */
#include "ZKProgressMsgView.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "ZKPanelParts.h"
#include "ZKSourcesManager.h"
#include "platform/ui/Animation.h"

namespace {
// Owns the panel on show; null when there is none.
std::shared_ptr<ZKProgressMsgView> progressMsgView;

// The lock of the class object: every class method holds it for its whole body.
std::recursive_mutex& classLock() {
    // Recursive because showProgressMsgView calls hiddenProgressMsgView while it already holds the
    // lock.
    static std::recursive_mutex lock;
    return lock;
}

constexpr double kButnHeight = 42, kDetailTop = 70, kMaxContentHeight = 270;

std::shared_ptr<const plat::Bitmap> skin(const char* name) {
    return ZKSourcesManager::share().image(std::string(name));
}

std::shared_ptr<plat::Button> butn(const char* title, const char* normal, const char* pressed) {
    auto b = std::make_shared<plat::Button>();
    b->setTitle(title, plat::kControlStateNormal);
    b->titleLabel()->setFont(plat::Font::system(17));
    b->setTitleColor(plat::Color::rgba(0, 0.478, 1, 1), plat::kControlStateNormal);
    b->setBackgroundImage(skin(normal), plat::kControlStateNormal);
    b->setBackgroundImage(skin(pressed), plat::kControlStateHighlighted);
    return b;
}

// A size in hundredths of its unit: whole kilobytes (truncated) x 100, in "KB" below 1000 KB,
// else that divided by 1024 (truncated) in "MB". 64-bit all the way.
struct SizeInUnit {
    std::int64_t hundredths;
    const char* unit;
};
SizeInUnit sizeInUnit(std::int64_t bytes) {
    // Part kilobytes are cut before the multiplication: 1536 bytes give 100, shown as 1.0KB.
    const std::int64_t k = bytes / 1024 * 100;
    if (k < 100000) return {k, "KB"};
    // 1,536,000 bytes are 1500 KB, so k is 150000 and the result 146, shown as 1.5MB. The switch
    // comes at 1000 KB, which gives 97 hundredths of a megabyte.
    return {k / 1024, "MB"};
}

// The time label's text for a state that shows no speed.
const char* stateText(std::int32_t state) {
    switch (state) {
    case -105: return "暂停下载";
    case -103: return "正在获取...";
    case -102: return "等待";
    // textsFor asks only for states without a speed, so what arrives here is -101.
    default: return "下载错误";
    }
}
}  // namespace

// ---- class methods ----

std::shared_ptr<ZKProgressMsgView> ZKProgressMsgView::shown() {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    // The caller gets a share in the panel, which stays valid after the lock is released even if
    // the panel is hidden meanwhile.
    return progressMsgView;
}

void ZKProgressMsgView::showProgressMsgView(const std::string& msg) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    // An earlier panel starts its fade here, so the two can overlap on screen for a moment.
    hiddenProgressMsgView();
    auto panel = std::make_shared<ZKProgressMsgView>();
    panel->initWithMsg(msg);
    // Registered only once it is fully built; until then the class methods find no panel.
    progressMsgView = std::move(panel);
}

void ZKProgressMsgView::hiddenProgressMsgView() {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (!progressMsgView) return;
    // Taken out of the static before the fade starts, so later calls cannot change a panel that is
    // on its way out, and a second hide does nothing.
    auto panel = std::move(progressMsgView);
    progressMsgView = nullptr;
    panel->hidden();
}

void ZKProgressMsgView::setMsgStr(const std::string& msg) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressMsgView) progressMsgView->_textLayer->setString(msg);
}

void ZKProgressMsgView::setDetailStr(const std::string& detail) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressMsgView) progressMsgView->setDetail(detail);
}

void ZKProgressMsgView::addLeftButnTarget(std::shared_ptr<void> target, ButnAction action) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (!progressMsgView) return;
    // The target is never passed to the action. It is held with the panel, and a null target keeps
    // the action from running.
    progressMsgView->_leftTarget = std::move(target);
    progressMsgView->_leftAction = std::move(action);
}

void ZKProgressMsgView::addRightButnTarget(std::shared_ptr<void> target, ButnAction action) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (!progressMsgView) return;
    progressMsgView->_rightTarget = std::move(target);
    progressMsgView->_rightAction = std::move(action);
}

void ZKProgressMsgView::setLeftButnTitle(const std::string& title) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    // The "left" title and action both belong to the button in the right half, which runs
    // _leftAction when pressed; the "right" pair belongs to the button in the left half. Change
    // both sides of this pairing together.
    if (progressMsgView) progressMsgView->_rightButn->setTitle(title, plat::kControlStateNormal);
}

void ZKProgressMsgView::setRightButnTitle(const std::string& title) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressMsgView) progressMsgView->_leftButn->setTitle(title, plat::kControlStateNormal);
}

void ZKProgressMsgView::setProgressValue(double fraction) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressMsgView) progressMsgView->setProgress(fraction);
}

void ZKProgressMsgView::setTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state) {
    std::lock_guard<std::recursive_mutex> hold(classLock());
    if (progressMsgView) progressMsgView->updateTotalSize(total, finished, speed, state);
}

ZKProgressMsgView::Texts ZKProgressMsgView::textsFor(std::int64_t total, std::int64_t finished, std::int64_t speed,
                                                     std::int32_t state) {
    // A finished size beyond the total thus gives a time of 00:00:00.
    const std::int64_t remaining = total > finished ? total - finished : 0;  // never negative
    const SizeInUnit t = sizeInUnit(total), f = sizeInUnit(finished);
    char text[160];
    Texts texts;
    if (ZKDownloadShowsNoSpeed(state)) {
        std::snprintf(text, sizeof text, "%.1f%s/%.1f%s(-k/%s)", double(f.hundredths) / 100, f.unit,
                      double(t.hundredths) / 100, t.unit, "秒");
        texts.speed = text;
        texts.time = stateText(state);
        return texts;
    }
    // The speed reads like the progress panel's ("12.5KB/秒"), here inside the brackets.
    const ZKSpeedInUnit s = ZKSpeedUnit(speed);
    // For 512,000 of 10,485,760 bytes at 12,800 bytes per second this gives
    // "500.0KB/10.0MB(12.5KB/秒)", and the time below is 9,973,760 / 12,800 = 779 seconds, or
    // 00:12:59.
    std::snprintf(text, sizeof text, "%.1f%s/%.1f%s(%.1f%s/%s)", double(f.hundredths) / 100, f.unit,
                  double(t.hundredths) / 100, t.unit, s.value, s.unit, "秒");
    texts.speed = text;
    // A speed of zero or less gives 0 seconds, which also avoids dividing by zero.
    const std::int64_t seconds = speed > 0 ? remaining / speed : 0;
    // Two digits are a minimum, so 100 hours or more simply print wider.
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds % 3600 / 60,
                  seconds % 60);
    texts.time = text;
    return texts;
}

// ---- the panel ----

void ZKProgressMsgView::initWithMsg(const std::string&) {
    // This work is separate from construction because shared_from_this needs a shared_ptr that
    // already owns the panel.
    const plat::Rect frame = screenBounds();
    initWithFrame(frame);

    _contentView = ZKPanelContentView({kZKPanelContentWidth, kZKPanelContentHeight}, bounds());
    addSubview(_contentView);

    // The panel moves into a window of its own; the base's window, left empty, is hidden and
    // dropped so that no empty alert-level window stays on the screen.
    auto keep = shared_from_this();
    _window = std::make_shared<plat::Window>(frame);
    _window->setWindowLevel(plat::kWindowLevelAlert);
    _window->addSubview(keep);
    _window->makeKeyAndVisible();
    if (auto empty = ownWindow()) {
        empty->setHidden(true);
        setOwnWindow(nullptr);
    }
    setup();
}

void ZKProgressMsgView::setup() {
    const double w = _contentView->bounds().width, h = _contentView->bounds().height;

    _textLayer = std::make_shared<plat::TextLayer>();
    _textLayer->setFrame({10, 10, w - 20, 20});
    _textLayer->setString("正在下载...");
    _textLayer->setForegroundColor(plat::Color::black());
    _textLayer->setFontSize(14);
    _textLayer->setAlignmentMode("left");
    _textLayer->setContentsScale(2);

    // Placeholder texts, replaced by the first updateTotalSize.
    _speedLabel = ZKPanelLabel({10, 50, w - 20, 15}, "-M/-M -k/s   0%", 13, plat::Color::black(), plat::TextAlignment::Right);
    // Above the line, on the title's row: the two texts may overlap on a long title.
    _timeLabel = ZKPanelLabel({10, 12, w - 20, 20}, "等待中...", 14, plat::Color::black(), plat::TextAlignment::Right);
    _detailLabel = ZKPanelLabel({10, kDetailTop, w - 20, 0}, "", 13, plat::Color::rgba(0.1686, 0.1686, 0.1686, 1),
                         plat::TextAlignment::Left);
    _detailLabel->setNumberOfLines(0);
    _detailLabel->setLineBreakMode(plat::Label::LineBreak::WordWrap);
    _contentView->addSubview(_speedLabel);
    _contentView->addSubview(_timeLabel);
    _contentView->addSubview(_detailLabel);

    // The panel owns the buttons and they own their actions, so a strong reference here would keep
    // the panel alive for good.
    std::weak_ptr<plat::View> self = weak_from_this();
    _leftButn = butn("取消", "common_alert_win_leftButn_normal", "common_alert_win_leftButn_pressed");
    _leftButn->addAction([self](plat::Control&) {
        if (auto p = std::static_pointer_cast<ZKProgressMsgView>(self.lock())) p->leftButnPress();
    }, plat::kControlEventTouchUpInside);
    _rightButn = butn("暂停", "common_alert_win_rightButn_normal", "common_alert_win_rightButn_pressed");
    _rightButn->addAction([self](plat::Control&) {
        if (auto p = std::static_pointer_cast<ZKProgressMsgView>(self.lock())) p->rightButnPress();
    }, plat::kControlEventTouchUpInside);
    _contentView->addSubview(_leftButn);
    _contentView->addSubview(_rightButn);

    _lineView = std::make_shared<plat::ImageView>(skin("line_horizontal_2"));
    _contentView->addSubview(_lineView);
    // Needs both buttons and the divider to exist. This placement uses the starting height;
    // layoutSubviews repeats it for the fitted one.
    placeButtons(w, h);

    const plat::Rect content = _contentView->bounds();
    _progressLayer = ZKPanelLine(content, 36, 10, w - 10, plat::Color::blue(), 0);
    const auto& layer = _contentView->layer();
    layer->addSublayer(_textLayer);
    // The full-length track goes in before the progress line, which is therefore drawn over it.
    layer->addSublayer(ZKPanelLine(content, 36, 10, w - 10, plat::Color::white(0.6), 1));
    layer->addSublayer(_progressLayer);

    ZKAnimatePanelIn(*this, *_contentView);
}

void ZKProgressMsgView::placeButtons(double w, double h) {
    // At 270 by 118 each button is 135 wide at y 76, with the divider at y 75.
    _leftButn->setFrame({0, h - kButnHeight, w / 2, kButnHeight});
    _rightButn->setFrame({w / 2, h - kButnHeight, w / 2, kButnHeight});
    _lineView->setFrame({0, h - kButnHeight - 1, w, 1});
}

void ZKProgressMsgView::layoutSubviews() {
    ZKViewForWindow::layoutSubviews();
    if (!_contentView) return;
    const plat::Rect detail = _detailLabel->frame();
    const double y = detail.y, d = detail.height;
    // The 43 is the button height plus the one-point divider. With the label at y 70, an empty
    // detail gives 118 and one 60 high gives 70 + 5 + 60 + 5 + 43 = 183.
    double height = d != 0 ? y + 5 + d + 5 + 43 : y + 5 + 43;
    if (height > kMaxContentHeight) {
        // The label is cut to 147 points, which makes the sum exactly 270, so a further layout
        // pass changes nothing.
        _detailLabel->setFrame({detail.x, y, detail.width, kMaxContentHeight - (y + 5 + 5 + 43)});
        height = kMaxContentHeight;
    }
    // Size and centre (on whole points, so the skin's caps meet without a seam); the show and
    // hide scale the content around that centre.
    _contentView->setBounds({0, 0, kZKPanelContentWidth, height});
    // The rounding applies to the top left corner, not the centre: in a width of 375 the left edge
    // goes from 52.5 to 52 and the centre lands on 187.
    _contentView->setCenter({std::floor((bounds().width - kZKPanelContentWidth) / 2) + kZKPanelContentWidth / 2,
                             std::floor((bounds().height - height) / 2) + height / 2});
    placeButtons(kZKPanelContentWidth, height);
}

void ZKProgressMsgView::setDetail(const std::string& detail) {
    _detailLabel->setText(detail);
    const plat::Rect f = _detailLabel->frame();
    // Measured with no height limit; layoutSubviews does the trimming. The label must have its new
    // frame before the layout below, which reads the label's height to size the panel.
    const plat::Size fit = _detailLabel->sizeThatFits({f.width, plat::kLargestFiniteExtent});
    _detailLabel->setFrame({f.x, kDetailTop, f.width, fit.height});
    setNeedsLayout();
    // Lays out at once, so the panel already has its new height when this returns.
    layoutIfNeeded();
}

void ZKProgressMsgView::setProgress(double fraction) {
    // NaN and infinities become 0; finite values outside 0 to 1 pass through unchanged.
    const double f = std::isfinite(fraction) ? fraction : 0;
    _progressValue = f;
    ZKMoveProgressLine(*_progressLayer, f, f);
}

void ZKProgressMsgView::updateTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed,
                                        std::int32_t state) {
    const Texts texts = textsFor(total, finished, speed, state);
    _speedLabel->setText(texts.speed);
    _timeLabel->setText(texts.time);
    if (!ZKDownloadShowsNoSpeed(state)) {
        const plat::Rect content = _contentView->bounds();
        // The same place that placeButtons gives for the current content size.
        _rightButn->setFrame({content.width / 2, content.height - kButnHeight, content.width / 2, kButnHeight});
    }
}

void ZKProgressMsgView::hidden() {
    auto keep = shared_from_this();
    // The static no longer holds the panel, so the completion's copy of keep makes sure it lives
    // until the fade is over and it can leave its window.
    plat::animateViews(0.25, [this] { ZKSetPanelHiddenLook(*this, *_contentView); },
                       [keep](bool) { keep->removeFromSuperview(); });
}

// Runs the action given through addRightButnTarget, in line with the crossed titles; without a
// target or an action the press does nothing.
void ZKProgressMsgView::leftButnPress() {
    if (_rightTarget && _rightAction) _rightAction();
}

void ZKProgressMsgView::rightButnPress() {
    if (_leftTarget && _leftAction) _leftAction();
}
