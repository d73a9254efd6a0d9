// The main queue is the main run loop; the global queue is a small fixed pool of threads,
// started on first use and joined when the process exits.
#include "platform/runtime/Dispatch.h"

#include <condition_variable>
#include <string>
#include <exception>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Log.h"

namespace plat {

namespace detail {
void wakeMainRunLoop();  // RunLoop.cpp
bool globalQueueBusy();
}  // namespace detail

namespace {

constexpr int kGlobalThreads = 4;

thread_local bool tOnPoolThread = false;

// Runs a background task, which has nobody to report to: what it raises is logged and the
// thread running it survives.
void runGuarded(Task& task, const char* queueName) {
    try {
        task();
    } catch (const std::exception& e) {
        platformLog(std::string(queueName) + ": task raised: " + e.what());
    } catch (...) {
        platformLog(std::string(queueName) + ": task raised an unknown exception");
    }
}

class GlobalPool {
public:
    GlobalPool() {
        threads_.reserve(kGlobalThreads);
        for (int i = 0; i < kGlobalThreads; ++i) threads_.emplace_back([this] { work(); });
    }

    bool submit(Task task) {
        {
            std::lock_guard lock(mutex_);
            if (shutdown_) return false;  // the process is exiting; nothing runs any more
            queue_.push_back(std::move(task));
        }
        workAvailable_.notify_one();
        return true;
    }

    void waitIdle() {
        // A pool thread waiting for the pool counts itself out, so it cannot wait on itself.
        const int self = tOnPoolThread ? 1 : 0;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && active_ <= self; });
    }

    bool busy() const {
        std::lock_guard lock(mutex_);
        return !queue_.empty() || active_ > 0;
    }

    // Tasks not yet started are dropped; running ones finish; the threads are joined.
    void shutdown() {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
            dropped.swap(queue_);
        }
        workAvailable_.notify_all();
        idle_.notify_all();
        for (auto& t : threads_) {
            if (t.get_id() == std::this_thread::get_id()) t.detach();  // exit() from a task
            else if (t.joinable()) t.join();
        }
    }

private:
    void work() {
        tOnPoolThread = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [&] { return shutdown_ || !queue_.empty(); });
            if (shutdown_) return;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            ++active_;
            lock.unlock();
            runGuarded(task, "dispatchGlobal");
            task = nullptr;  // release captures before reporting the task finished
            lock.lock();
            --active_;
            if (queue_.empty() && active_ == 0) idle_.notify_all();
            lock.unlock();
            detail::wakeMainRunLoop();  // a main loop waiting on background work re-checks
            lock.lock();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::deque<Task> queue_;
    int active_ = 0;
    bool shutdown_ = false;
    std::vector<std::thread> threads_;
};

std::mutex gPoolMutex;
GlobalPool* gPool = nullptr;  // never freed: callers during exit find it shut down

// Joins the pool's threads during static destruction, before what was built ahead of it.
struct PoolJoiner {
    ~PoolJoiner() {
        GlobalPool* p;
        {
            std::lock_guard lock(gPoolMutex);  // not held while joining: tasks may dispatch
            p = gPool;
        }
        if (p) p->shutdown();
    }
};

GlobalPool& pool() {
    std::lock_guard lock(gPoolMutex);
    if (!gPool) {
        gPool = new GlobalPool;
        static PoolJoiner joiner;
    }
    return *gPool;
}

}  // namespace

void dispatchMain(Task task) { RunLoop::main().post(std::move(task)); }

bool tryDispatchGlobal(Task task) {
    return task && pool().submit(std::move(task));
}

void dispatchGlobal(Task task) {
    if (task) pool().submit(std::move(task));
}

void waitGlobalIdle() {
    GlobalPool* p;
    {
        std::lock_guard lock(gPoolMutex);
        p = gPool;
    }
    if (p) p->waitIdle();
}

bool detail::globalQueueBusy() {
    std::lock_guard lock(gPoolMutex);
    return gPool && gPool->busy();
}

void SerialQueue::async(Task task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (draining_) return;
        draining_ = true;
    }
    dispatchGlobal([this] { drain(); });
}

void SerialQueue::drain() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                draining_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        runGuarded(task, "serial queue");
    }
}

}  // namespace plat
