/*
 * Runs actions from main run-loop timers only while a weakly held target still lives. A Timer also
 * remembers its run-loop id, and 0 there means it is no longer valid.
 */
#include "platform/ui/Timer.h"

#include <algorithm>
#include <chrono>

namespace plat {
namespace {

// Negative delays count as 0; 0.25 becomes 250,000,000 ns.
std::chrono::nanoseconds toNanos(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

TimerId performAfterDelay(std::weak_ptr<const void> target, double seconds, std::function<void()> action) {
    return RunLoop::main().addTimer(toNanos(seconds), false, [target = std::move(target), action = std::move(action)] {
        if (target.lock() && action) action();
    });
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, std::weak_ptr<const void> target,
                                        std::function<void(Timer&)> action) {
    std::shared_ptr<Timer> t(new Timer);
    t->interval_ = interval;
    t->repeats_ = repeats;
    // The run loop keeps the timer while it is scheduled, as the phone's does.
    t->id_ = RunLoop::main().addTimer(toNanos(interval), repeats, [t, target = std::move(target), action = std::move(action)] {
        auto keep = t;
        if (!target.lock()) {
            t->invalidate();
            return;
        }
        // Cleared before the action, so a one-shot timer already reads as invalid inside it, and
        // invalidate() called there returns without cancelling.
        if (!t->repeats_) t->id_ = 0;
        if (action) action(*t);
        if (!t->repeats_) t->invalidate();
    });
    return t;
}

Timer::~Timer() = default;

void Timer::invalidate() {
    if (id_ == 0) return;
    const TimerId id = id_;
    // Cleared before cancelling, so a second call returns early.
    id_ = 0;
    RunLoop::main().cancelTimer(id);
}

}  // namespace plat
