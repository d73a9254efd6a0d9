#pragma once
// The engine's side of scripting: the script engine interface the engine calls into, the
// manager that holds the installed engine, and the handler entries that tie a script function
// (an integer handler id owned by the script engine) to an engine object.
// Everything here is main-thread only.
#include "CCObject.h"

namespace cocos2d {

class CCTimer;
class CCNode;
class CCNotificationCenter;

enum ccScriptType {
    kScriptTypeNone = 0,
    kScriptTypeLua,
    kScriptTypeJavascript
};

// A script function registered with the engine. The entry owns the handler: destroying it
// asks the installed script engine to remove the handler (nothing when no engine is left).
class CCScriptHandlerEntry : public CCObject {
public:
    static CCScriptHandlerEntry* create(int nHandler);  // autoreleased
    ~CCScriptHandlerEntry() override;

    int getHandler() { return m_nHandler; }
    int getEntryId() { return m_nEntryId; }  // unique per process, from 1

protected:
    explicit CCScriptHandlerEntry(int nHandler);
    int m_nHandler;
    int m_nEntryId;
};

// A script function scheduled on the scheduler. init creates the scheduler's CCTimer with
// CCTimer::initWithScriptHandler(handler, interval); the scheduler drives getTimer()->update(dt)
// and the timer calls the script engine's executeSchedule(handler, elapsed).
// The entry holds the only reference to its timer.
class CCSchedulerScriptHandlerEntry : public CCScriptHandlerEntry {
public:
    // interval in seconds (0: every frame); autoreleased; NULL when the timer cannot be made.
    static CCSchedulerScriptHandlerEntry* create(int nHandler, float fInterval, bool bPaused);
    ~CCSchedulerScriptHandlerEntry() override;

    CCTimer* getTimer() { return m_pTimer; }
    bool isPaused() { return m_bPaused; }
    void markedForDeletion() { m_bMarkedForDeletion = true; }
    bool isMarkedForDeletion() { return m_bMarkedForDeletion; }

private:
    explicit CCSchedulerScriptHandlerEntry(int nHandler);
    bool init(float fInterval, bool bPaused);

    CCTimer* m_pTimer;
    bool m_bPaused;
    bool m_bMarkedForDeletion;
};

// What the engine calls on the installed script engine. Every execute call answers the
// script function's result as an integer (a number, or 1/0 for a boolean), 0 when it returned
// nothing, was missing or failed; a script failure is logged by the script engine and never
// thrown. The defaults do nothing, so a stand-in engine in a test overrides only what it
// records.
class CCScriptEngineProtocol {
public:
    virtual ~CCScriptEngineProtocol() {}

    virtual ccScriptType getScriptType() { return kScriptTypeNone; }

    // An engine object is going away: forget any script-side state tied to it.
    virtual void removeScriptObjectByCCObject(CCObject* pObj) { (void)pObj; }
    // Releases a script function handler; 0 is no handler.
    virtual void removeScriptHandler(int nHandler) { (void)nHandler; }
    // A new handler id for the same function (the old id stays valid); -1 when unknown.
    virtual int reallocateScriptHandler(int nHandler) { (void)nHandler; return -1; }

    // Runs a script text.
    virtual int executeString(const char* codes) { (void)codes; return 0; }
    // Runs a script file found through the file utilities.
    virtual int executeScriptFile(const char* filename) { (void)filename; return 0; }
    // Calls a global script function with no arguments; a missing global is a skip.
    virtual int executeGlobalFunction(const char* functionName) { (void)functionName; return 0; }

    // The node's script handler with its event ("enter", "exit", ...; nAction is the
    // engine's node event code).
    virtual int executeNodeEvent(CCNode* pNode, int nAction) { (void)pNode; (void)nAction; return 0; }
    // Script observers registered with the notification centre under pszName.
    virtual int executeNotificationEvent(CCNotificationCenter* pNotificationCenter, const char* pszName)
    { (void)pNotificationCenter; (void)pszName; return 0; }
    // A scheduled script function: called with the elapsed time in seconds (and the node
    // when the schedule belongs to one).
    virtual int executeSchedule(int nHandler, float dt, CCNode* pNode = nullptr)
    { (void)nHandler; (void)dt; (void)pNode; return 0; }
    // A handler called with an event name and the object that raised it, pushed as
    // pEventSourceClassName (or as "CCObject" when that is NULL).
    virtual int executeEvent(int nHandler, const char* pEventName, CCObject* pEventSource = nullptr,
                             const char* pEventSourceClassName = nullptr)
    { (void)nHandler; (void)pEventName; (void)pEventSource; (void)pEventSourceClassName; return 0; }

    // An engine assertion failed with msg: true when the script engine took it (it raised a
    // script error inside the running script call), false to let the engine log it.
    virtual bool handleAssert(const char* msg) { (void)msg; return false; }
};

// Holds the one installed script engine.
class CCScriptEngineManager {
public:
    static CCScriptEngineManager* sharedManager();
    // Deletes the manager and the engine it holds.
    static void purgeSharedManager();

    CCScriptEngineProtocol* getScriptEngine() { return m_pScriptEngine; }  // NULL when none
    // Installs pScriptEngine, deleting the one installed before (unless it is the same).
    void setScriptEngine(CCScriptEngineProtocol* pScriptEngine);
    // Deletes the installed engine. A Lua engine closes its Lua state: never call this from
    // inside a script call (the director's restart does it at the start of a frame).
    void removeScriptEngine();

    ~CCScriptEngineManager() { removeScriptEngine(); }

private:
    CCScriptEngineManager() : m_pScriptEngine(nullptr) {}
    static CCScriptEngineManager*& instanceSlot()
    {
        static CCScriptEngineManager* s_instance = nullptr;
        return s_instance;
    }
    CCScriptEngineProtocol* m_pScriptEngine;
};

inline CCScriptEngineManager* CCScriptEngineManager::sharedManager()
{
    CCScriptEngineManager*& slot = instanceSlot();
    if (!slot) slot = new CCScriptEngineManager();
    return slot;
}

inline void CCScriptEngineManager::purgeSharedManager()
{
    CCScriptEngineManager*& slot = instanceSlot();
    delete slot;
    slot = nullptr;
}

inline void CCScriptEngineManager::setScriptEngine(CCScriptEngineProtocol* pScriptEngine)
{
    if (pScriptEngine == m_pScriptEngine) return;
    removeScriptEngine();
    m_pScriptEngine = pScriptEngine;
}

inline void CCScriptEngineManager::removeScriptEngine()
{
    // Cleared first so that code run by the engine's destructor sees no engine.
    CCScriptEngineProtocol* engine = m_pScriptEngine;
    m_pScriptEngine = nullptr;
    delete engine;
}

}  // namespace cocos2d
