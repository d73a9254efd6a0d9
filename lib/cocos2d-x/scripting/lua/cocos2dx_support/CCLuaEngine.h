#pragma once
// The Lua script engine: the engine's script interface over one CCLuaStack. Main thread only.
#include "CCLuaStack.h"
#include "CCScriptSupport.h"

namespace cocos2d {

class CCLuaEngine : public CCScriptEngineProtocol {
public:
    // The shared engine, created with a fresh stack on first use (and again after the last
    // one was deleted, as on a director restart).
    static CCLuaEngine* defaultEngine();
    // Closes the Lua state. Uninstall it with CCScriptEngineManager::removeScriptEngine,
    // never from inside a script call.
    ~CCLuaEngine() override;

    CCLuaStack* getLuaStack() { return m_stack; }

    void addSearchPath(const char* path) { m_stack->addSearchPath(path); }
    void addLuaLoader(lua_CFunction func) { m_stack->addLuaLoader(func); }

    ccScriptType getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByCCObject(CCObject* pObj) override;
    void removeScriptHandler(int nHandler) override;
    int reallocateScriptHandler(int nHandler) override;
    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    int executeNodeEvent(CCNode* pNode, int nAction) override;
    int executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName) override;
    int executeSchedule(int nHandler, float dt, CCNode* pNode = nullptr) override;
    int executeEvent(int nHandler, const char* pEventName, CCObject* pEventSource = nullptr,
                     const char* pEventSourceClassName = nullptr) override;
    bool handleAssert(const char* msg) override;

private:
    CCLuaEngine() : m_stack(nullptr) {}
    bool init();

    static CCLuaEngine* m_defaultEngine;
    CCLuaStack* m_stack;
};

}  // namespace cocos2d
