#pragma once
// The main run loop: tasks posted from any thread run on the main thread in order; timers
// read the process clock. The runner spins it for real; tests call runOnce/runUntilIdle and
// advance a ManualClock, so nothing sleeps in a test.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

class RunLoop {
public:
    // The main run loop. The thread that first calls main() is the main thread.
    static RunLoop& main();
    // Only for tests: forget all tasks and timers and make the calling thread the main thread.
    static void resetMainForTesting();

    // Posts a task; safe from any thread; wakes a blocked run().
    void post(Task task);

    // Adds a timer firing `interval` after now (by the process clock), then every interval
    // when repeating. Main thread only. A timer never fires more than once per runOnce.
    TimerId addTimer(std::chrono::nanoseconds interval, bool repeats, Task task);
    void cancelTimer(TimerId id);  // a cancelled timer never fires again, even if due

    // Runs every task posted before the call and every timer due now; returns the count run.
    std::size_t runOnce();
    // Runs until no task is queued and no timer is due now.
    void runUntilIdle();
    // Runs (waiting for work or the next timer) until pred() is true or `timeout` passes on
    // the process clock; returns pred(). With a ManualClock it never waits for time: it
    // returns false once idle with pred() false.
    bool runUntil(const std::function<bool()>& pred, std::chrono::nanoseconds timeout);
    // Runs until stop() (the runner's loop). Blocks without spinning between events.
    void run();
    void stop();  // any thread

    static bool isMainThread();

    // Time until the next timer is due, or a negative value when there is none.
    std::chrono::nanoseconds nextTimerIn() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();
private:
    RunLoop();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
