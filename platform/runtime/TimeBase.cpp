/*
 * Hands out the process clock's count as ticks with a fixed 1/1 time base, so one tick stands for
 * one nanosecond, unless tests mark it unreadable.
 */
#include "platform/runtime/TimeBase.h"

#include <atomic>

#include "platform/base/Clock.h"

namespace plat {

namespace {
std::atomic<bool> gUnreadable{false};
}

std::uint64_t monotonicTicks() {
    return static_cast<std::uint64_t>(clock().now().count());
}

std::optional<TimeBase> monotonicTimeBase() {
    if (gUnreadable.load(std::memory_order_relaxed)) return std::nullopt;
    return TimeBase{1, 1};
}

void setTimeBaseUnreadableForTesting(bool unreadable) {
    gUnreadable.store(unreadable, std::memory_order_relaxed);
}

}  // namespace plat
