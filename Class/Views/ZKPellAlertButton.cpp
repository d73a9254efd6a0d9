/*
 * Runs a button whose press look, action and slide-off lock are played out by timers. build()
 * makes the skin image, the title and the veil and connects the touch events to the handlers. A
 * touch down shows the pressed look; either kind of release ends it through dropPressedLook, then
 * touchUpInside schedules the action, or touchUpOutside turns the control off until layEnabled.
 * The wish recorded by setEnabled outlives that lock. Timer ids are collected in timers_ for the
 * destructor to cancel.
 */
#include "ZKPellAlertButton.h"

#include <cmath>

#include "ZKCoreTextStyles.h"
#include "platform/ui/Timer.h"

namespace {
constexpr double kSlideOffLockSeconds = 0.1;
}

// Sets only the frame. The subviews exist once build() has run, and the handlers use them without
// a check.
ZKPellAlertButton::ZKPellAlertButton(plat::Rect frame) : plat::Control(frame) {}

ZKPellAlertButton::~ZKPellAlertButton() {
    // The delayed look and lock steps capture a bare `this`, so they must be cancelled before the
    // members go.
    for (plat::TimerId id : timers_) plat::RunLoop::main().cancelTimer(id);
}

// type_ stays 0 here, so the first release encloses the plain title in the grey tag (see
// imageViewNoHiglight).
std::shared_ptr<ZKPellAlertButton> ZKPellAlertButton::initWithFrame(plat::Rect frame, const std::string& title) {
    auto button = std::make_shared<ZKPellAlertButton>(frame);
    button->build(title);
    return button;
}

std::shared_ptr<ZKPellAlertButton> ZKPellAlertButton::initWithFrame(plat::Rect frame, const std::string& title,
                                                                    long type) {
    auto button = std::make_shared<ZKPellAlertButton>(frame);
    button->type_ = type;
    button->build(title);
    // titleTag() depends on type_, which is therefore set first.
    button->titleView_->setText(plat::encloseInTag(button->titleView_->text(), button->titleTag()));
    return button;
}

const char* ZKPellAlertButton::titleTag() const {
    return type_ == 4 ? ZKCoreTextTagAlertBlueButton : ZKCoreTextTagAlertGrayButton;
}

void ZKPellAlertButton::build(const std::string& title) {
    setExclusiveTouch(true);
    interval_ = 0.01;
    highlightInterval_ = 0.01;

    imageView_ = std::make_shared<plat::ImageView>(bounds());
    imageView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    imageView_->setBackgroundColor(plat::Color::clear());
    imageView_->setUserInteractionEnabled(false);

    titleView_ = std::make_shared<plat::RichTextView>(bounds());
    titleView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    titleView_->setText(title);
    titleView_->addStyles(ZKcreateCoreTextNormalStyle());
    titleView_->setLinkTag("a");
    titleView_->setBackgroundColor(plat::Color::clear());
    titleView_->setUserInteractionEnabled(false);
    // The height follows from the text and its styles, so both are set before the fit, and the
    // centring comes after it.
    titleView_->fitToSuggestedHeight();
    centreTitle();

    disableLayer_ = std::make_shared<plat::Layer>();
    disableLayer_->setBackgroundColor(plat::Color::rgba(215 / 255.0, 215 / 255.0, 230 / 255.0, 1));
    disableLayer_->setOpacity(0.4);
    disableLayer_->setFrame(layer()->bounds());
    disableLayer_->setHidden(true);

    addAction([](plat::Control& c) { static_cast<ZKPellAlertButton&>(c).touchUpInside(); },
              plat::kControlEventTouchUpInside);
    // A cancelled touch is handled like one that slid off, lock included.
    addAction([](plat::Control& c) { static_cast<ZKPellAlertButton&>(c).touchUpOutside(); },
              plat::kControlEventTouchUpOutside | plat::kControlEventTouchCancel);
    addAction([](plat::Control& c) { static_cast<ZKPellAlertButton&>(c).touchDown(); }, plat::kControlEventTouchDown);

    addSubview(imageView_);
    addSubview(titleView_);
    layer()->addSublayer(disableLayer_);  // above the image and the title
}

void ZKPellAlertButton::centreTitle() {
    const plat::Rect b = bounds();
    // Rounded down: a button 101 points wide gets its title centre at x = 50, not 50.5.
    titleView_->setCenter({std::floor(b.width / 2), std::floor(b.height / 2)});
}

void ZKPellAlertButton::setFrame(plat::Rect frame) {
    // The base goes first, because the veil and the title are placed from the bounds it updates.
    plat::Control::setFrame(frame);
    if (!titleView_) return;  // still being built
    disableLayer_->setFrame(layer()->bounds());
    titleView_->fitToSuggestedHeight();
    centreTitle();
}

void ZKPellAlertButton::setEnabled(bool enabled) {
    // The wish and the look change at once, even during a lock.
    wantEnabled_ = enabled;
    setAlpha(enabled ? 1.0 : 0.7);
    disableLayer_->setHidden(enabled);
    // While a slide-off lock holds, the control stays off; the lock's end applies the wish.
    if (!locked_) plat::Control::setEnabled(enabled);
}

// Replaces any earlier pair. The target decides whether anything is sent: once it is gone or null,
// touchUpInside stops before the action.
void ZKPellAlertButton::addTarget(std::weak_ptr<const void> target, Action action) {
    target_ = std::move(target);
    action_ = std::move(action);
}

void ZKPellAlertButton::setNormalImage(std::shared_ptr<const plat::Bitmap> image) {
    imageView_->setImage(std::move(image));
}

void ZKPellAlertButton::setHighlightImage(std::shared_ptr<const plat::Bitmap> image) {
    imageView_->setHighlightedImage(std::move(image));
}

void ZKPellAlertButton::touchDown() {
    titleView_->addStyles(highlighted() ? ZKcreateCoreTextHighlightStyle() : ZKcreateCoreTextNormalStyle());
    imageView_->setHighlighted(true);
}

void ZKPellAlertButton::dropPressedLook() {
    // With an interval of 0 or less the normal look returns within this call, without a timer.
    if (highlightInterval_ <= 0) {
        imageViewNoHiglight();
        return;
    }
    std::weak_ptr<const void> self = weak_from_this();
    timers_.push_back(plat::performAfterDelay(self, highlightInterval_, [this] { imageViewNoHiglight(); }));
}

void ZKPellAlertButton::touchUpInside() {
    dropPressedLook();
    // The pressed look is already being dropped at this point, so a button without a target still
    // recovers from the press.
    auto target = target_;
    if (!target.lock() || !action_) return;  // no target: nothing is sent
    // The button is the action's argument and is kept for it, as a delayed message keeps its
    // argument; the target is not.
    auto self = std::static_pointer_cast<ZKPellAlertButton>(shared_from_this());
    // A copy, so a later addTarget does not change the action of a tap already pending.
    auto action = action_;
    timers_.push_back(plat::performAfterDelay(target, interval_ > 0 ? interval_ : 0,
                                              [self, action] { action(*self); }));
}

void ZKPellAlertButton::touchUpOutside() {
    dropPressedLook();
    // Example: if setEnabled(false) arrives 0.05 seconds into the lock, wantEnabled_ turns false
    // and layEnabled leaves the control off.
    locked_ = true;
    plat::Control::setEnabled(false);  // not the dimmed look of setEnabled
    std::weak_ptr<const void> self = weak_from_this();
    timers_.push_back(plat::performAfterDelay(self, kSlideOffLockSeconds, [this] { layEnabled(); }));
}

void ZKPellAlertButton::layEnabled() {
    locked_ = false;
    // Calls the base directly: setEnabled has already set the alpha and the veil for this wish.
    plat::Control::setEnabled(wantEnabled_);
}

void ZKPellAlertButton::imageViewNoHiglight() {
    imageView_->setHighlighted(false);
    titleView_->addStyles(ZKcreateCoreTextNormalStyle());
    // Set again so that it is drawn again; enclosed in the tag only when it is not already, so
    // that presses never nest it deeper.
    const std::string title = titleView_->text();
    const std::string tag = titleTag();
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    // The length test comes first so that the subtraction below cannot wrap. For "AlertGrayButton"
    // the tags take 17 + 18 = 35 characters, so "OK" is enclosed now and its 37-character result
    // is left as it is next time.
    const bool enclosed = title.size() >= open.size() + close.size() && title.compare(0, open.size(), open) == 0 &&
                          title.compare(title.size() - close.size(), close.size(), close) == 0;
    titleView_->setText(enclosed ? title : plat::encloseInTag(title, tag));
}
