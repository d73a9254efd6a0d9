/*
 * Manages the lifetime of script handlers through the objects that own them. Construction gives an
 * entry its id, and destruction returns the handler to the installed engine. The scheduled variant
 * adds a timer built on the same handler.
 */
#include "CCScriptSupport.h"

#include "CCScheduler.h"

namespace cocos2d {

// ---- CCScriptHandlerEntry

CCScriptHandlerEntry::CCScriptHandlerEntry(int nHandler) : m_nHandler(nHandler)
{
    static int s_lastEntryId = 0;
    // Incremented before use, so the first entry gets 1. Ids are not handed out again when entries
    // die.
    m_nEntryId = ++s_lastEntryId;
}

CCScriptHandlerEntry* CCScriptHandlerEntry::create(int nHandler)
{
    auto* entry = new CCScriptHandlerEntry(nHandler);
    entry->autorelease();
    return entry;
}

CCScriptHandlerEntry::~CCScriptHandlerEntry()
{
    // Handler 0 means there is nothing to give back, which create below uses to destroy an entry
    // without touching the script function.
    if (m_nHandler != 0) {
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
            engine->removeScriptHandler(m_nHandler);
        m_nHandler = 0;
    }
}

// ---- CCSchedulerScriptHandlerEntry

CCSchedulerScriptHandlerEntry::CCSchedulerScriptHandlerEntry(int nHandler)
    : CCScriptHandlerEntry(nHandler), m_pTimer(nullptr), m_bPaused(false), m_bMarkedForDeletion(false)
{
}

CCSchedulerScriptHandlerEntry* CCSchedulerScriptHandlerEntry::create(int nHandler, float fInterval, bool bPaused)
{
    auto* entry = new CCSchedulerScriptHandlerEntry(nHandler);
    if (!entry->init(fInterval, bPaused)) {
        entry->m_nHandler = 0;  // the caller still owns its handler
        delete entry;
        return nullptr;
    }
    entry->autorelease();
    return entry;
}

bool CCSchedulerScriptHandlerEntry::init(float fInterval, bool bPaused)
{
    m_pTimer = new CCTimer();
    // On failure the timer stays in m_pTimer, and the destructor that create triggers releases it.
    if (!m_pTimer->initWithScriptHandler(m_nHandler, fInterval)) return false;
    m_bPaused = bPaused;
    return true;
}

CCSchedulerScriptHandlerEntry::~CCSchedulerScriptHandlerEntry()
{
    // Runs before the base destructor, so the timer is let go while its handler is still
    // registered.
    if (m_pTimer) m_pTimer->release();
    m_pTimer = nullptr;
}

}  // namespace cocos2d
