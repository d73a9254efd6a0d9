#pragma once
// Shared set-up for the engine tests: a manual clock, a fresh main run loop, a script engine
// stand-in that records what the engine asks of it, and a clean director after each test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestBase.h"
#include "RecordingScriptEngine.h"
#include "cocos2d.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

namespace qtest {

using namespace cocos2d;

class EngineTest : public qtest::EngineTestBase {
protected:
    // Advances the clock by one interval and runs what the main run loop has due.
    void frame(double seconds = 1.0 / 60)
    {
        clock.advanceSeconds(seconds);
        plat::RunLoop::main().runOnce();
    }
};

}  // namespace qtest
