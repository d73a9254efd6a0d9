#pragma once
// The kit's one dialog: a 270-point panel with a rich-text title, an optional rich-text
// message that scrolls when long, and skinned buttons in a row or a list. Each alert is shown
// in a window of its own (level 1996) above a dimming window (level 1985). Alerts wait in one
// class-wide queue and only one is on screen at a time; an alert interrupted by a newer one is
// shown again once the newer ones are gone (the queue is a stack of interrupted alerts).
//
// Each alert goes queued -> coming in -> shown -> leaving -> (queued again, or out of the
// queue). A button press counts once and only while shown (a press while coming in first
// finishes the transition in); a dismissal of an alert that is leaving is ignored.
//
// Main thread only. The notifications go to the default centre with the alert as the object.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RichTextView.h"
#include "platform/ui/ScrollView.h"
#include "ZKPellAlertItem.h"

class ZKPellAlertButton;

extern const double ZKUIWindowLevelPellAlert;            // 1996
extern const double ZKUIWindowLevelPellAlertBackground;  // 1985
extern const char* const ZKPellAlertViewWillShowNotification;
extern const char* const ZKPellAlertViewDidShowNotification;
extern const char* const ZKPellAlertViewWillDismissNotification;
extern const char* const ZKPellAlertViewDidDismissNotification;

class ZKStaticPellAlertView : public plat::View,
                              public plat::RichTextViewDelegate,
                              public plat::AnimationDelegate {
public:
    using Handler = ZKPellAlertItem::Action;
    enum class Phase { Idle, Queued, ComingIn, Shown, Leaving };

    // A new alert (title and message may be absent); nothing is shown or queued yet.
    static std::shared_ptr<ZKStaticPellAlertView> init();
    static std::shared_ptr<ZKStaticPellAlertView> initWithTitle(std::optional<std::string> title,
                                                                 std::optional<std::string> message);
    ~ZKStaticPellAlertView() override;

    // Buttons. addButtonWithTitles gives one index handler to every title and types them by
    // place: a lone button 4; otherwise 2 for the first, 4 for the last, 1 between.
    void addButtonWithTitle(const std::string& title, std::int64_t type, Handler handler);
    void addButtonWithTitles(const std::vector<std::string>& titles, ZKPellAlertItem::IndexAction handler);
    const std::vector<ZKPellAlertItem>& items() const { return items_; }

    // Queues the alert and shows it when its turn comes.
    void show();
    void dismissAnimated(bool animated) { dismissAnimated(animated, true); }
    // Takes the alert off the screen; with clean-up it also leaves the queue.
    void dismissAnimated(bool animated, bool cleanup);

    // Class-wide state.
    static const std::vector<std::shared_ptr<ZKStaticPellAlertView>>& sharedQueue();
    static std::shared_ptr<ZKStaticPellAlertView> currentAlertView();
    static void setCurrentAlertView(std::shared_ptr<ZKStaticPellAlertView> alert);
    static bool isAnimating();
    static void setAnimating(bool animating);
    static void showBackground();
    static void hideBackgroundAnimated(bool animated);
    // The dimming window while it exists, or nullptr.
    static plat::Window* backgroundWindow();
    // Only for tests: forget every queued alert, the windows and the saved tint modes.
    static void resetForTesting();

    // Texts, read at the next set-up (the next show).
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);

    // Styles; the class defaults (transition 5, background 1, message alignment 0) hold until
    // a value is set. Each is read when used: the background style when the dimming window is
    // made, the message alignment at set-up, the list style at each layout, the transition
    // style when a transition starts.
    std::int64_t transitionStyle() const;
    void setTransitionStyle(std::int64_t s) { transitionStyle_ = s; }
    std::int64_t backgroundStyle() const;
    void setBackgroundStyle(std::int64_t s) { backgroundStyle_ = s; }
    std::int64_t buttonsListStyle() const { return buttonsListStyle_; }
    void setButtonsListStyle(std::int64_t s) { buttonsListStyle_ = s; }
    std::int64_t msgAlignStyle() const;
    void setMsgAlignStyle(std::int64_t s) { msgAlignStyle_ = s; }

    void setWillShowHandler(Handler h) { willShowHandler_ = std::move(h); }
    void setDidShowHandler(Handler h) { didShowHandler_ = std::move(h); }
    void setWillDismissHandler(Handler h) { willDismissHandler_ = std::move(h); }
    void setDidDismissHandler(Handler h) { didDismissHandler_ = std::move(h); }

    // Style properties. The background colour and the radii reach the container that exists
    // when they are set. Fonts, button colours and button images are kept for callers that
    // read them back; the skinned buttons do not use them.
    plat::Color viewBackgroundColor() const { return viewBackgroundColor_; }
    void setViewBackgroundColor(plat::Color c);
    plat::Color titleColor() const { return titleColor_; }
    void setTitleColor(plat::Color c) { titleColor_ = c; }
    plat::Color messageColor() const { return messageColor_; }
    void setMessageColor(plat::Color c) { messageColor_ = c; }
    const plat::Font& titleFont() const { return titleFont_; }
    void setTitleFont(plat::Font f);
    const plat::Font& messageFont() const { return messageFont_; }
    void setMessageFont(plat::Font f);
    const plat::Font& buttonFont() const { return buttonFont_; }
    void setButtonFont(plat::Font f) { buttonFont_ = std::move(f); }
    void setButtonColor(plat::Color c) { buttonColor_ = c; }
    void setCancelButtonColor(plat::Color c) { cancelButtonColor_ = c; }
    void setDestructiveButtonColor(plat::Color c) { destructiveButtonColor_ = c; }
    // Per control state; by item type: default 0, cancel 2, destructive 1.
    void setDefaultButtonImage(std::shared_ptr<const plat::Bitmap> image, unsigned state);
    void setCancelButtonImage(std::shared_ptr<const plat::Bitmap> image, unsigned state);
    void setDestructiveButtonImage(std::shared_ptr<const plat::Bitmap> image, unsigned state);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r);
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r);

    bool visible() const { return visible_; }
    Phase phase() const { return phase_; }
    bool isParallaxEffectEnabled() const { return enabledParallaxEffect_; }
    void setEnabledParallaxEffect(bool e) { enabledParallaxEffect_ = e; }
    plat::Window* alertWindow() const { return alertWindow_.get(); }
    // The window that was key when show was last called, while it lives (null otherwise).
    plat::Window* oldKeyWindow() const;
    // Its tint adjustment mode before any alert dimmed it.
    plat::TintAdjustmentMode oldTintAdjustmentMode() const { return oldTintAdjustmentMode_; }

    // The dialog's parts while set up (null otherwise).
    const std::shared_ptr<plat::View>& containerView() const { return containerView_; }
    const std::shared_ptr<plat::ImageView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<plat::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<plat::RichTextView>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<plat::RichTextView>& messageLabel() const { return messageLabel_; }
    const std::vector<std::shared_ptr<ZKPellAlertButton>>& buttons() const { return buttons_; }

    // Set-up and tear-down (once per show and per dismissal).
    void setup();
    void teardown();

    // Layout.
    void invalidateLayout();
    void validateLayout();
    void layoutSubviews() override;
    double preferredHeight() const;
    double heightForTitleLabel() const;
    double heightForMessageLabel() const;

    // Transitions: each runs `completion` once when it ends, also when cut short.
    void transitionInCompletion(std::function<void()> completion);
    void transitionOutCompletion(std::function<void()> completion);
    // Stops the dialog's animations; the interrupted transitions still complete.
    void resetTransition();
    static std::shared_ptr<plat::Animation> springAnimationForKeyPath(const std::string& keyPath,
                                                                      plat::AnimValue from, plat::AnimValue to);

    // The action of every button.
    void buttonAction(ZKPellAlertButton& button);

    // Delegates.
    void richTextViewReceivedTouchOnLink(plat::RichTextView& view, const plat::RichTextLinkTouch& touch) override;
    void animationDidStop(plat::Animation& animation, bool finished) override;
    std::string appearanceClassName() const override { return "ZKStaticPellAlertView"; }
    void applyAppearance(const std::string& property, const std::any& value) override;

    // Use init or initWithTitle.
    ZKStaticPellAlertView();

private:
    struct Transition;
    // Shows `text` enclosed in the style tag `tag` ("" for none) in the text view, made when
    // missing; no text removes the view.
    void updateTextView(std::shared_ptr<plat::RichTextView>& view, const std::optional<std::string>& text,
                        const std::string& tag, plat::Rect frame, plat::View& parent);
    void updateTitleLabel();
    void updateMessageLabel();
    void setupContainerView();
    void setupBackgroundView();
    void setupScrollView();
    void setupButtons();
    std::shared_ptr<ZKPellAlertButton> buttonForItemIndex(std::size_t index);
    std::shared_ptr<plat::RichTextView> makeTextView(plat::Rect frame);
    // A new transition whose completion runs once; returns what ends it, or null when there is
    // no dialog to move (the completion then runs on the next turn).
    std::function<void()> beginTransition(std::function<void()> completion, std::shared_ptr<Transition>& transition);
    // A keyframe transition with the alert as its delegate and `done` stored under "handler".
    void addKeyframeTransition(const std::shared_ptr<plat::Animation>& animation, const std::string& key,
                               const std::function<void()>& done);
    void finishTransitionIn();
    void transitionInEnded();
    void dismissalCompleted(bool cleanup, bool wasVisible);
    void restoreKeyWindow();
    void addParallaxEffect();
    void removeParallaxEffect();
    double scrollTop() const;
    std::shared_ptr<ZKStaticPellAlertView> self() {
        return std::static_pointer_cast<ZKStaticPellAlertView>(shared_from_this());
    }

    bool visible_ = false;
    bool enabledParallaxEffect_ = true;
    bool layoutDirty_ = false;
    Phase phase_ = Phase::Idle;
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::optional<std::int64_t> transitionStyle_;
    std::optional<std::int64_t> backgroundStyle_;
    std::int64_t buttonsListStyle_ = 0;
    std::optional<std::int64_t> msgAlignStyle_;
    Handler willShowHandler_, didShowHandler_, willDismissHandler_, didDismissHandler_;
    plat::Color viewBackgroundColor_{};
    plat::Color titleColor_{}, messageColor_{};
    plat::Font titleFont_{}, messageFont_{}, buttonFont_{};
    plat::Color buttonColor_{}, cancelButtonColor_{}, destructiveButtonColor_{};
    std::map<std::pair<std::int64_t, unsigned>, std::shared_ptr<const plat::Bitmap>> buttonImages_;
    double cornerRadius_ = 0, shadowRadius_ = 0;
    std::vector<ZKPellAlertItem> items_;
    std::weak_ptr<plat::View> oldKeyWindow_;
    plat::Window* oldKeyWindowRaw_ = nullptr;  // checked against the window list when no shared owner held it
    bool oldKeyWindowShared_ = false;
    plat::TintAdjustmentMode oldTintAdjustmentMode_ = plat::TintAdjustmentMode::Automatic;
    std::shared_ptr<plat::Window> alertWindow_;
    std::shared_ptr<plat::RichTextView> titleLabel_, messageLabel_;
    std::shared_ptr<plat::ScrollView> scrollView_;
    std::shared_ptr<plat::View> containerView_;
    std::shared_ptr<plat::ImageView> backgroundView_;
    std::vector<std::shared_ptr<ZKPellAlertButton>> buttons_;
    std::shared_ptr<Transition> transitionIn_;  // the running transition in, until it ends
};
