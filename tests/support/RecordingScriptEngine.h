#pragma once
// A script engine stand-in that records every call the engine makes on it into a log the test
// owns (the engine deletes its script engine on a restart, the log outlives it), one event a
// call: "run <code>", "schedule <handler>", "remove handler <handler>", "node <tag> <event>",
// "notification <name> handler <handler>", and "engine deleted".
#include <functional>
#include <string>
#include <vector>

#include "cocos2d.h"

namespace qtest {

class RecordingScriptEngine : public cocos2d::CCScriptEngineProtocol {
public:
    explicit RecordingScriptEngine(std::vector<std::string>* log) : log_(log) {}
    ~RecordingScriptEngine() override { log_->push_back("engine deleted"); }

    int executeString(const char* codes) override
    {
        log_->push_back(std::string("run ") + codes);
        if (onExecute) onExecute(codes);
        return 0;
    }
    int executeSchedule(int nHandler, float dt, cocos2d::CCNode* pNode) override
    {
        (void)pNode;
        log_->push_back("schedule " + std::to_string(nHandler));
        lastDt = dt;
        if (onSchedule) onSchedule(nHandler);
        return 0;
    }
    void removeScriptHandler(int nHandler) override { log_->push_back("remove handler " + std::to_string(nHandler)); }
    int executeNodeEvent(cocos2d::CCNode* pNode, int nAction) override
    {
        static const char* const names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
        log_->push_back(std::string("node ") + std::to_string(pNode->getTag()) + " " + names[nAction]);
        return 0;
    }
    int executeNotificationEvent(cocos2d::CCNotificationCenter* center, const char* pszName) override
    {
        log_->push_back(std::string("notification ") + pszName + " handler " +
                        std::to_string(center->getObserverHandlerByName(pszName)));
        return 0;
    }

    std::function<void(const std::string&)> onExecute;
    std::function<void(int)> onSchedule;
    float lastDt = -1;

private:
    std::vector<std::string>* log_;
};

// The code of the "run <code>" events in `log`, in order.
inline std::vector<std::string> scriptsRun(const std::vector<std::string>& log)
{
    std::vector<std::string> codes;
    for (const std::string& event : log) {
        if (event.rfind("run ", 0) == 0) codes.push_back(event.substr(4));
    }
    return codes;
}

}  // namespace qtest
