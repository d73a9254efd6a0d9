// The process clock: a real clock on steady_clock/system_clock, and a manual clock for tests.
#include "platform/base/Clock.h"

#include <atomic>
#include <thread>

namespace plat {

namespace {
// Set by the main run loop: wakes it when blocked waiting for its next timer, so a ManualClock
// advanced from another thread is noticed at once.
std::atomic<void (*)()> gClockWatcher{nullptr};

void tellClockWatcher() {
    if (auto* watcher = gClockWatcher.load(std::memory_order_acquire)) watcher();
}
}  // namespace

void detail::setClockWatcher(void (*watcher)()) {
    gClockWatcher.store(watcher, std::memory_order_release);
}

Clock::Duration RealClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

double RealClock::wallSeconds() const {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void RealClock::sleep(Duration d) {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

Clock::Duration ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

double ManualClock::wallSeconds() const {
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration<double>(now_).count();
}

void ManualClock::sleep(Duration d) {
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(d);
    }
    advance(d);
}

void ManualClock::advance(Duration d) {
    if (d <= Duration::zero()) return;  // monotonic: never goes back
    {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    tellClockWatcher();
}

std::vector<Clock::Duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

namespace {
std::atomic<Clock*> gInstalled{nullptr};

Clock& realClock() {
    // Never destroyed: threads still running during exit may read the time.
    static RealClock* real = new RealClock;
    return *real;
}
}  // namespace

Clock& clock() {
    Clock* c = gInstalled.load(std::memory_order_acquire);
    return c ? *c : realClock();
}

void setClock(Clock* c) {
    gInstalled.store(c, std::memory_order_release);
    tellClockWatcher();
}

}  // namespace plat
