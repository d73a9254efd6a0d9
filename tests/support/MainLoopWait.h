#pragma once
// Waiting for work that runs on other threads (the network, the global pool) by pumping the
// main run loop, bounded in real time.
#include <chrono>
#include <functional>

#include "platform/runtime/RunLoop.h"

namespace qtest {

// Pumps the main run loop until pred() holds, at most `seconds` of real time. A short
// repeating timer makes the loop look again at state that changes without posting to it.
inline bool pumpMainUntil(const std::function<bool()>& pred, double seconds)
{
    plat::RunLoop& loop = plat::RunLoop::main();
    plat::TimerId tick = loop.addTimer(std::chrono::milliseconds(5), true, [] {});
    bool ok = loop.runUntil(pred, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    loop.cancelTimer(tick);
    return ok;
}

}  // namespace qtest
