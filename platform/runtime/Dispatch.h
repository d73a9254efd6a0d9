#pragma once
// Dispatch queues: the main queue posts to the main run loop; the global queue is a small
// thread pool for background work, which hands results back with dispatchMain.
#include <deque>
#include <functional>
#include <mutex>

#include "platform/runtime/RunLoop.h"

namespace plat {

// Runs `task` on the main thread (through RunLoop::main().post). Any thread.
void dispatchMain(Task task);
// Runs `task` on a thread of the global pool. Any thread.
void dispatchGlobal(Task task);
// The same; false (the task is dropped) once the pool has shut down at process exit.
bool tryDispatchGlobal(Task task);
// Blocks until every task given to the global pool so far has finished (tests, shutdown).
void waitGlobalIdle();

// A serial queue on the global pool: its tasks run one at a time, in the order they were
// posted, each on some pool thread; waitGlobalIdle also waits for them. Destroy it only once
// it has no task left (process-wide queues are simply never destroyed).
class SerialQueue {
public:
    void async(Task task);  // any thread

private:
    void drain();
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool draining_ = false;
};

// Once-only creation, as dispatch_once: `fn` runs exactly once per flag.
using OnceFlag = std::once_flag;
template <typename F>
void dispatchOnce(OnceFlag& flag, F&& fn) { std::call_once(flag, std::forward<F>(fn)); }

}  // namespace plat
