#pragma once
// Controls: views that turn touches into events and send each event's actions to their
// targets. A target is held weakly: once it is gone its actions are not sent. Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace plat {

enum ControlEvent : unsigned {
    kControlEventTouchDown = 1u << 0,
    kControlEventTouchDragInside = 1u << 2,
    kControlEventTouchDragOutside = 1u << 3,
    kControlEventTouchUpInside = 1u << 6,
    kControlEventTouchUpOutside = 1u << 7,
    kControlEventTouchCancel = 1u << 8,
    kControlEventValueChanged = 1u << 12,
    kControlEventAllTouchEvents = 0x0FFFu,
};

// Control states, as a mask (normal is 0).
enum ControlState : unsigned {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1u << 0,
    kControlStateDisabled = 1u << 1,
    kControlStateSelected = 1u << 2,
};

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    explicit Control(Rect frame = {}) : View(frame) {}

    // Sends `action` for every event in `events` while `target` lives.
    void addTarget(std::weak_ptr<const void> target, Action action, unsigned events);
    // An action of the control's own (no target: sent while the control lives).
    void addAction(Action action, unsigned events);
    void removeAllTargets() { targets_.clear(); }
    // Sends the actions registered for `event`, in the order they were added.
    void sendActions(unsigned event);

    bool enabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool highlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    bool selected() const { return selected_; }
    virtual void setSelected(bool s);
    unsigned state() const;
    bool tracking() const { return tracking_; }

    // A disabled control takes touches and drops them (the game below gets nothing).
    void touchesBegan(const Touch& t) override;
    void touchesMoved(const Touch& t) override;
    void touchesEnded(const Touch& t) override;
    void touchesCancelled(const Touch& t) override;

protected:
    // The control's look follows its state (buttons redraw their title and images).
    virtual void stateChanged() {}

private:
    struct Entry {
        std::weak_ptr<const void> target;
        bool hasTarget = false;
        Action action;
        unsigned events = 0;
    };
    bool inside(const Touch& t) const;
    std::vector<Entry> targets_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
};

}  // namespace plat
