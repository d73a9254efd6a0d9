/*
 * Turns the engine's script callbacks into calls on one CCLuaStack, which owns the Lua state. The
 * event methods look up or receive a handler id, where 0 means no script listens, push their
 * arguments and then call executeFunctionByHandler, which puts the function beneath them and
 * leaves none of it on the stack. A numeric or boolean script result comes back as an int; a
 * failed call gives 0.
 */
#include "CCLuaEngine.h"

#include "CCNode.h"
#include "CCNotificationCenter.h"

namespace cocos2d {

CCLuaEngine* CCLuaEngine::m_defaultEngine = nullptr;

CCLuaEngine* CCLuaEngine::defaultEngine()
{
    if (!m_defaultEngine) {
        auto* engine = new CCLuaEngine();
        // An engine that fails here is not kept, so the next call tries again from scratch.
        if (!engine->init()) {
            delete engine;
            return nullptr;
        }
        m_defaultEngine = engine;
    }
    return m_defaultEngine;
}

CCLuaEngine::~CCLuaEngine()
{
    if (m_defaultEngine == this) m_defaultEngine = nullptr;
    // The pointer stays set while the state closes, so a removeScriptHandler call arriving then
    // still reaches the stack, which ignores it once closing. After a failed init() it is already
    // null.
    if (m_stack) m_stack->release();
    m_stack = nullptr;
}

bool CCLuaEngine::init()
{
    // Not autoreleased: the engine holds the only reference, so deleting it closes the state
    // at once (a director restart relies on that).
    m_stack = new CCLuaStack();
    if (!m_stack->init()) {
        m_stack->release();
        m_stack = nullptr;
        return false;
    }
    return true;
}

void CCLuaEngine::removeScriptObjectByCCObject(CCObject* pObj)
{
    m_stack->removeScriptObjectByCCObject(pObj);
}

void CCLuaEngine::removeScriptHandler(int nHandler)
{
    m_stack->removeScriptHandler(nHandler);
}

int CCLuaEngine::reallocateScriptHandler(int nHandler)
{
    return m_stack->reallocateScriptHandler(nHandler);
}

int CCLuaEngine::executeString(const char* codes)
{
    return m_stack->executeString(codes);
}

int CCLuaEngine::executeScriptFile(const char* filename)
{
    return m_stack->executeScriptFile(filename);
}

int CCLuaEngine::executeGlobalFunction(const char* functionName)
{
    return m_stack->executeGlobalFunction(functionName);
}

int CCLuaEngine::executeNodeEvent(CCNode* pNode, int nAction)
{
    if (!pNode) return 0;
    const int nHandler = pNode->getScriptHandler();
    if (!nHandler) return 0;
    const char* event = nullptr;
    switch (nAction) {
    case kCCNodeOnEnter: event = "enter"; break;
    case kCCNodeOnExit: event = "exit"; break;
    case kCCNodeOnEnterTransitionDidFinish: event = "enterTransitionFinish"; break;
    case kCCNodeOnExitTransitionDidStart: event = "exitTransitionStart"; break;
    case kCCNodeOnCleanup: event = "cleanup"; break;
    // Returns before anything is pushed, so an unlisted action leaves the Lua stack as it was.
    default: return 0;
    }
    m_stack->pushString(event);
    return m_stack->executeFunctionByHandler(nHandler, 1);
}

int CCLuaEngine::executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName)
{
    if (!pNotificationCenter || !pszName) return 0;
    const int nHandler = pNotificationCenter->getObserverHandlerByName(pszName);
    if (!nHandler) return 0;
    m_stack->pushString(pszName);
    return m_stack->executeFunctionByHandler(nHandler, 1);
}

int CCLuaEngine::executeSchedule(int nHandler, float dt, CCNode* pNode)
{
    (void)pNode;
    if (!nHandler) return 0;
    m_stack->pushFloat(dt);
    return m_stack->executeFunctionByHandler(nHandler, 1);
}

int CCLuaEngine::executeEvent(int nHandler, const char* pEventName, CCObject* pEventSource,
                              const char* pEventSourceClassName)
{
    if (!nHandler) return 0;
    m_stack->pushString(pEventName);
    if (pEventSource) {
        m_stack->pushCCObject(pEventSource, pEventSourceClassName ? pEventSourceClassName : "CCObject");
    }
    // The count must match the pushes: name and source make 2, the name alone makes 1. A null name
    // still counts, because lua_pushstring pushes nil for it.
    return m_stack->executeFunctionByHandler(nHandler, pEventSource ? 2 : 1);
}

bool CCLuaEngine::handleAssert(const char* msg)
{
    return m_stack->handleAssert(msg);
}

}  // namespace cocos2d
