#pragma once
// The base of the engine test fixtures: a manual clock and a fresh main run loop for each
// test; after it, the autorelease pool drained, the director ended over a frame, the script
// engine removed, and the run loop and the clock put back.
#include <gtest/gtest.h>

#include "CCAutoreleasePool.h"
#include "EngineShutdown.h"
#include "platform/base/Clock.h"
#include "platform/runtime/RunLoop.h"

namespace qtest {

class EngineTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
    }

    void TearDown() override
    {
        cocos2d::CCPoolManager::sharedPoolManager()->pop();
        beforeEngineEnds();
        endDirectorAndScriptEngine();
        cocos2d::CCPoolManager::sharedPoolManager()->pop();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
    }

    // What a fixture clears while the engine still runs, once the test's objects are released.
    virtual void beforeEngineEnds() {}

    plat::ManualClock clock;
};

}  // namespace qtest
