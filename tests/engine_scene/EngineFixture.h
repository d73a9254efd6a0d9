#pragma once
// Shared set-up for the engine tests: a manual clock, a fresh main run loop, a script engine
// stand-in that records what the engine asks of it, and a clean director after each test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestBase.h"
#include "cocos2d.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

namespace qtest {

using namespace cocos2d;

// Records every call the engine makes on the script engine into a log the test owns (the
// engine deletes its script engine on a restart).
class RecordingScriptEngine : public CCScriptEngineProtocol {
public:
    explicit RecordingScriptEngine(std::vector<std::string>* log) : log_(log) {}
    ~RecordingScriptEngine() override { log_->push_back("engine deleted"); }

    int executeSchedule(int nHandler, float dt, CCNode* pNode) override
    {
        (void)pNode;
        log_->push_back("schedule " + std::to_string(nHandler));
        lastDt = dt;
        if (onSchedule) onSchedule(nHandler);
        return 0;
    }
    void removeScriptHandler(int nHandler) override { log_->push_back("remove handler " + std::to_string(nHandler)); }
    int executeNodeEvent(CCNode* pNode, int nAction) override
    {
        static const char* const names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
        log_->push_back(std::string("node ") + std::to_string(pNode->getTag()) + " " + names[nAction]);
        return 0;
    }
    int executeNotificationEvent(CCNotificationCenter* center, const char* pszName) override
    {
        log_->push_back(std::string("notification ") + pszName + " handler " +
                        std::to_string(center->getObserverHandlerByName(pszName)));
        return 0;
    }

    std::function<void(int)> onSchedule;
    float lastDt = -1;

private:
    std::vector<std::string>* log_;
};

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
