#pragma once
// A gate the test opens from its own thread; server handlers wait on it, each wait bounded
// so that nothing hangs when a test fails before opening it.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qtest {

class Gate {
public:
    // `bound`: how long wait() holds at the most.
    explicit Gate(std::chrono::milliseconds bound = std::chrono::seconds(20)) : bound_(bound) {}

    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // True once the gate is open; false when the bound passed first.
    bool wait() { return wait(bound_); }
    bool wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    const std::chrono::milliseconds bound_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace qtest
