#pragma once
// Ticks of the monotonic clock and the time base that turns them into nanoseconds, as the
// phone's mach time gives them. Ticks come from the process clock (plat::clock()), so a
// ManualClock drives them in tests.
#include <cstdint>
#include <optional>

namespace plat {

struct TimeBase {
    std::uint32_t numer = 1;  // nanoseconds = ticks * numer / denom
    std::uint32_t denom = 1;
};

// The process clock's monotonic time in ticks. Any thread.
std::uint64_t monotonicTicks();

// The time base, or nullopt when it cannot be read. Any thread.
std::optional<TimeBase> monotonicTimeBase();

// Tests make the time base unreadable (true) and readable again (false).
void setTimeBaseUnreadableForTesting(bool unreadable);

}  // namespace plat
