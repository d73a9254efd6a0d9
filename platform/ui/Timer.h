#pragma once
// Timers and delayed actions on the main run loop. The target is held weakly: when it is gone
// by the time the action is due, nothing is sent. Actions due at the same time run in the
// order they were scheduled. Main thread.
#include <functional>
#include <memory>

#include "platform/runtime/RunLoop.h"

namespace plat {

// Runs `action` after `seconds` (0 still defers it to a later turn) if `target` still lives.
// Returns the run-loop timer, for cancelTimer.
TimerId performAfterDelay(std::weak_ptr<const void> target, double seconds, std::function<void()> action);

class Timer : public std::enable_shared_from_this<Timer> {
public:
    // A scheduled timer; a repeating one fires every `interval` until invalidated or until
    // its target is gone (then it invalidates itself).
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, std::weak_ptr<const void> target,
                                            std::function<void(Timer&)> action);
    ~Timer();
    void invalidate();
    bool isValid() const { return id_ != 0; }
    double interval() const { return interval_; }

private:
    Timer() = default;
    double interval_ = 0;
    bool repeats_ = false;
    TimerId id_ = 0;
};

}  // namespace plat
