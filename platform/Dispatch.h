#pragma once
// Dispatch queues: the main queue posts to the main run loop; the global queue is a small
// thread pool for background work, which hands results back with dispatchMain.
#include <functional>
#include <mutex>

#include "platform/RunLoop.h"

namespace plat {

// Runs `task` on the main thread (through RunLoop::main().post). Any thread.
void dispatchMain(Task task);
// Runs `task` on a thread of the global pool. Any thread.
void dispatchGlobal(Task task);
// Blocks until every task given to the global pool so far has finished (tests, shutdown).
void waitGlobalIdle();

// Once-only creation, as dispatch_once: `fn` runs exactly once per flag.
using OnceFlag = std::once_flag;
template <typename F>
void dispatchOnce(OnceFlag& flag, F&& fn) { std::call_once(flag, std::forward<F>(fn)); }

}  // namespace plat
