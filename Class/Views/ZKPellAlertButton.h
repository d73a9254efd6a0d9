#pragma once
// The alert's skinned button: a normal or pressed skin image behind a rich-text title. A tap
// sends the action to the target (held weakly) with the button as its argument, a moment
// after the release; a touch that slides off locks the button for 0.1 seconds. Touches are
// exclusive. Every delayed step runs on the main run loop. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/RunLoop.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/RichTextView.h"

class ZKPellAlertButton : public plat::Control {
public:
    using Action = std::function<void(ZKPellAlertButton& sender)>;

    // The alert view's constructor: the title enclosed in the button's tag
    // ("AlertBlueButton" for type 4, "AlertGrayButton" for any other).
    static std::shared_ptr<ZKPellAlertButton> initWithFrame(plat::Rect frame, const std::string& title, long type);
    // The title as given, in no tag.
    static std::shared_ptr<ZKPellAlertButton> initWithFrame(plat::Rect frame, const std::string& title);

    // Also lays the veil over the whole button and centres the title on whole points.
    void setFrame(plat::Rect frame) override;
    // Alpha 1.0 and no veil when enabled, alpha 0.7 and the veil when not. A disable asked
    // for while a slide-off lock holds stays in force when the lock ends.
    void setEnabled(bool enabled) override;
    void addTarget(std::weak_ptr<const void> target, Action action);
    void setNormalImage(std::shared_ptr<const plat::Bitmap> image);
    void setHighlightImage(std::shared_ptr<const plat::Bitmap> image);

    std::shared_ptr<const void> target() const { return target_.lock(); }
    const Action& action() const { return action_; }
    double interval() const { return interval_; }
    void setInterval(double seconds) { interval_ = seconds; }
    double highlightInterval() const { return highlightInterval_; }
    void setHighlightInterval(double seconds) { highlightInterval_ = seconds; }
    long type() const { return type_; }
    void setType(long type) { type_ = type; }
    const std::shared_ptr<plat::RichTextView>& titleView() const { return titleView_; }
    const std::shared_ptr<plat::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<plat::Layer>& disableLayer() const { return disableLayer_; }
    // The tag this button's title is enclosed in.
    const char* titleTag() const;

    // Event handlers and timed steps.
    void touchDown();
    void touchUpInside();
    void touchUpOutside();
    void layEnabled();
    void imageViewNoHiglight();

    // Use initWithFrame.
    explicit ZKPellAlertButton(plat::Rect frame);
    ~ZKPellAlertButton() override;

private:
    void build(const std::string& title);
    void dropPressedLook();
    void centreTitle();

    std::shared_ptr<plat::Layer> disableLayer_;
    std::shared_ptr<plat::RichTextView> titleView_;
    std::weak_ptr<const void> target_;
    Action action_;
    std::shared_ptr<plat::ImageView> imageView_;
    double interval_ = 0.01;
    double highlightInterval_ = 0.01;
    long type_ = 0;
    bool wantEnabled_ = true;  // what setEnabled asked for, restored when a lock ends
    bool locked_ = false;      // the 0.1 s lock after a slide-off
    std::vector<plat::TimerId> timers_;
};
