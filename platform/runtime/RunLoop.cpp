// The main run loop: a queue of posted tasks and a table of timers read from the process
// clock. Tasks run in the order posted; due timers run after the tasks, earliest first.
#include "platform/runtime/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"

namespace plat {

namespace detail {
bool globalQueueBusy();  // Dispatch.cpp
void wakeMainRunLoop();
}  // namespace detail

namespace {

using Duration = Clock::Duration;

// A repeating timer never fires more often than this, so a zero interval cannot spin.
constexpr Duration kMinRepeatInterval = std::chrono::milliseconds(1);

struct Timer {
    Duration due;
    Duration interval;
    bool repeats;
    std::shared_ptr<Task> task;  // shared so a callback may cancel its own timer
};

// The loop's state, at namespace scope so the wake hook can reach the main loop's.
struct LoopCore {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::map<TimerId, Timer> timers;
    TimerId nextId = 1;
    bool stopRequested = false;
    std::uint64_t wakeups = 0;  // bumped by wakeAll so a waiter re-checks its state

    void wakeAll() {
        {
            std::lock_guard lock(mutex);
            ++wakeups;
        }
        wake.notify_all();
    }

    std::uint64_t generation() const {
        std::lock_guard lock(mutex);
        return wakeups;
    }

    // Blocks until a task is queued, stop() is called, the loop was woken since `seen` was
    // read, or `maxWait` (real time) passes.
    void waitForWork(std::uint64_t seen, std::optional<Duration> maxWait) {
        std::unique_lock lock(mutex);
        auto ready = [&] { return !tasks.empty() || stopRequested || wakeups != seen; };
        if (maxWait) {
            if (*maxWait > Duration::zero()) wake.wait_for(lock, *maxWait, ready);
        } else {
            wake.wait(lock, ready);
        }
    }
};

std::atomic<LoopCore*> gMainCore{nullptr};
std::atomic<std::thread::id> gMainThread{};

bool clockIsReal() { return dynamic_cast<RealClock*>(&clock()) != nullptr; }

}  // namespace

struct RunLoop::Impl {
    LoopCore core;
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
    // Never destroyed: pool threads may still post while the process exits.
    static RunLoop* loop = [] {
        auto* l = new RunLoop;
        gMainThread.store(std::this_thread::get_id());
        gMainCore.store(&l->impl_->core);
        detail::setClockWatcher(&detail::wakeMainRunLoop);
        return l;
    }();
    return *loop;
}

namespace {
// The program's first thread is the main thread whenever the run loop is linked in.
[[maybe_unused]] const bool gMainCaptured = (RunLoop::main(), true);
}  // namespace

void RunLoop::resetMainForTesting() {
    LoopCore& c = main().impl_->core;
    std::deque<Task> dropped;
    std::map<TimerId, Timer> droppedTimers;
    {
        std::lock_guard lock(c.mutex);
        dropped.swap(c.tasks);
        droppedTimers.swap(c.timers);
        c.stopRequested = false;
    }
    gMainThread.store(std::this_thread::get_id());
    // `dropped` and `droppedTimers` are destroyed here, outside the lock.
}

bool RunLoop::isMainThread() {
    return std::this_thread::get_id() == gMainThread.load();
}

void RunLoop::post(Task task) {
    if (!task) return;
    LoopCore& c = impl_->core;
    {
        std::lock_guard lock(c.mutex);
        c.tasks.push_back(std::move(task));
    }
    c.wake.notify_all();
}

TimerId RunLoop::addTimer(std::chrono::nanoseconds interval, bool repeats, Task task) {
    if (interval < Duration::zero()) interval = Duration::zero();
    if (repeats && interval < kMinRepeatInterval) interval = kMinRepeatInterval;
    LoopCore& c = impl_->core;
    const Duration now = clock().now();
    TimerId id;
    {
        std::lock_guard lock(c.mutex);
        id = c.nextId++;
        c.timers.emplace(id, Timer{now + interval, interval, repeats,
                                   std::make_shared<Task>(std::move(task))});
        ++c.wakeups;  // a blocked run() recomputes its wait
    }
    c.wake.notify_all();
    return id;
}

void RunLoop::cancelTimer(TimerId id) {
    LoopCore& c = impl_->core;
    std::shared_ptr<Task> doomed;  // destroyed outside the lock
    std::lock_guard lock(c.mutex);
    auto it = c.timers.find(id);
    if (it == c.timers.end()) return;
    doomed = std::move(it->second.task);
    c.timers.erase(it);
}

std::size_t RunLoop::runOnce() {
    LoopCore& c = impl_->core;
    std::size_t count = 0;

    // Tasks posted before this call; those they post wait for the next call.
    std::deque<Task> batch;
    {
        std::lock_guard lock(c.mutex);
        batch.swap(c.tasks);
    }
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // Keep the tasks not yet run, ahead of anything posted since.
            std::lock_guard lock(c.mutex);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) c.tasks.push_front(std::move(*it));
            throw;
        }
        ++count;
    }

    // Timers due now, earliest first; each fires at most once here.
    const Duration now = clock().now();
    std::vector<std::pair<Duration, TimerId>> due;
    {
        std::lock_guard lock(c.mutex);
        for (const auto& [id, t] : c.timers)
            if (t.due <= now) due.emplace_back(t.due, id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& entry : due) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard lock(c.mutex);
            auto it = c.timers.find(entry.second);
            if (it == c.timers.end()) continue;  // cancelled by an earlier callback
            Timer& t = it->second;
            task = t.task;
            if (t.repeats) {
                // Next period boundary after now: periods missed while away are skipped.
                t.due += t.interval;
                if (t.due <= now) t.due += ((now - t.due) / t.interval + 1) * t.interval;
            } else {
                c.timers.erase(it);
            }
        }
        if (*task) (*task)();
        ++count;
    }
    return count;
}

void RunLoop::runUntilIdle() {
    while (runOnce() > 0) {
    }
}

bool RunLoop::runUntil(const std::function<bool()>& pred, std::chrono::nanoseconds timeout) {
    LoopCore& c = impl_->core;
    const Duration deadline = clock().now() + timeout;
    const auto realDeadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        const std::uint64_t seen = c.generation();
        const std::size_t ran = runOnce();
        if (pred()) return true;
        if (ran > 0) continue;
        const Duration now = clock().now();
        if (now >= deadline) return false;
        if (!clockIsReal()) {
            // Time only moves when the test moves it: wait only for background work still
            // running on the global queue (bounded in real time), never for timers.
            if (!detail::globalQueueBusy()) {
                std::lock_guard lock(c.mutex);
                if (c.tasks.empty()) return false;
                continue;
            }
            const auto left = realDeadline - std::chrono::steady_clock::now();
            if (left <= Duration::zero()) return pred();
            c.waitForWork(seen, std::chrono::duration_cast<Duration>(left));
            continue;
        }
        Duration wait = deadline - now;
        const Duration next = nextTimerIn();
        if (next >= Duration::zero()) wait = std::min(wait, next);
        c.waitForWork(seen, wait);
    }
}

void RunLoop::run() {
    LoopCore& c = impl_->core;
    for (;;) {
        const std::uint64_t seen = c.generation();
        runOnce();
        {
            std::lock_guard lock(c.mutex);
            if (c.stopRequested) {
                c.stopRequested = false;
                return;
            }
        }
        const Duration next = nextTimerIn();
        if (next == Duration::zero()) continue;
        // With a manual clock a timer becomes due only when the clock is advanced, which
        // wakes the loop; so wait without a time limit.
        const bool timed = next > Duration::zero() && clockIsReal();
        c.waitForWork(seen, timed ? std::optional<Duration>(next) : std::nullopt);
    }
}

void RunLoop::stop() {
    LoopCore& c = impl_->core;
    {
        std::lock_guard lock(c.mutex);
        c.stopRequested = true;
    }
    c.wake.notify_all();
}

std::chrono::nanoseconds RunLoop::nextTimerIn() const {
    const LoopCore& c = impl_->core;
    const Duration now = clock().now();
    std::lock_guard lock(c.mutex);
    if (c.timers.empty()) return Duration(-1);
    Duration earliest = Duration::max();
    for (const auto& entry : c.timers) earliest = std::min(earliest, entry.second.due);
    return earliest <= now ? Duration::zero() : earliest - now;
}

void detail::wakeMainRunLoop() {
    if (LoopCore* c = gMainCore.load()) c->wakeAll();
}

}  // namespace plat
