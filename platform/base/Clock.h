#pragma once
// Time comes from a clock object. The runner uses the real clock; tests install a
// ManualClock and advance it, so timers, sleeps and speeds are tested without waiting.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary start, for intervals and timers.
    virtual Duration now() const = 0;
    // Wall-clock time in seconds since 1970-01-01 UTC, for dates shown to users.
    virtual double wallSeconds() const = 0;
    // Blocks the calling thread for `d` (a manual clock records the sleep and advances).
    virtual void sleep(Duration d) = 0;
};

class RealClock final : public Clock {
public:
    Duration now() const override;
    double wallSeconds() const override;
    void sleep(Duration d) override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallStart = 1'700'000'000.0) : wallStart_(wallStart) {}
    Duration now() const override;
    double wallSeconds() const override;
    void sleep(Duration d) override;   // records d, then advances by it
    void advance(Duration d);
    void advanceSeconds(double s) { advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s))); }
    std::vector<Duration> sleeps() const;
private:
    mutable std::mutex mutex_;
    Duration now_{0};
    double wallStart_;
    std::vector<Duration> sleeps_;
};

// The process clock: a RealClock unless a test or the runner installs another.
Clock& clock();
// Installs `c` (not owned while tests hold it); pass nullptr to return to the real clock.
void setClock(Clock* c);

// Seconds as double from the process clock, monotonic.
inline double nowSeconds() { return std::chrono::duration<double>(clock().now()).count(); }

namespace detail {
// Told whenever the time moves by hand or another clock is installed. The main run loop sets
// it when it is created, so a loop waiting for its next timer reads the clock again.
void setClockWatcher(void (*watcher)());
}  // namespace detail

}  // namespace plat
