/*
 * Calls back targets and script functions as frame time passes. update() takes the frame's seconds
 * and serves three groups in turn: per-frame update() targets in priority order, selector timers
 * target by target, then script functions. The callbacks may schedule or unschedule while these
 * loops run, so removals are deferred by marks, or the loop indices are stepped back, and new
 * update targets wait in a pending list until the loops are done. A scheduled target is retained
 * once for its selectors and once for its update entry, and released when that record goes.
 * CCTimer does the counting for a single selector or script handler.
 */
#include "CCScheduler.h"

#include <algorithm>

#include "CCDirector.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

// CCTimer

CCTimer::CCTimer()
    : m_pTarget(NULL), m_fElapsed(-1), m_bRunForever(false), m_bUseDelay(false), m_uTimesExecuted(0),
      m_uRepeat(0), m_fDelay(0.0f), m_fInterval(0.0f), m_pfnSelector(NULL), m_nScriptHandler(0), m_pScheduler(NULL)
{
}

CCTimer* CCTimer::timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector)
{
    return timerWithTarget(pTarget, pfnSelector, 0.0f);
}

// The timer is autoreleased, so a caller that wants it past the next drain of the pool has to
// retain it.
CCTimer* CCTimer::timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds)
{
    CCTimer* t = new CCTimer();
    t->initWithTarget(pTarget, pfnSelector, fSeconds, kCCRepeatForever, 0.0f);
    t->autorelease();
    return t;
}

CCTimer* CCTimer::timerWithScriptHandler(int nHandler, float fSeconds)
{
    CCTimer* t = new CCTimer();
    t->initWithScriptHandler(nHandler, fSeconds);
    t->autorelease();
    return t;
}

bool CCTimer::initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector)
{
    return initWithTarget(pTarget, pfnSelector, 0, kCCRepeatForever, 0.0f);
}

bool CCTimer::initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds, unsigned int nRepeat,
                             float fDelay)
{
    // The target is stored without a retain. For scheduled selectors the TimerTarget record holds
    // the reference that keeps this pointer valid.
    m_pTarget = pTarget;
    m_pfnSelector = pfnSelector;
    // -1 marks a timer that has not started; the first update() turns it into 0.
    m_fElapsed = -1;
    m_fInterval = fSeconds;
    m_fDelay = fDelay;
    m_bUseDelay = fDelay > 0.0f;
    m_uRepeat = nRepeat;
    m_bRunForever = nRepeat == kCCRepeatForever;
    return true;
}

bool CCTimer::initWithScriptHandler(int nHandler, float fSeconds)
{
    m_nScriptHandler = nHandler;
    m_fElapsed = -1;
    m_fInterval = fSeconds;
    m_bRunForever = true;
    m_uRepeat = kCCRepeatForever;
    return true;
}

// Passes on the seconds really counted since the last call, not the nominal interval. A script
// handler of 0 means there is none.
void CCTimer::fire(float elapsed)
{
    if (m_pTarget && m_pfnSelector) (m_pTarget->*m_pfnSelector)(elapsed);
    if (m_nScriptHandler) {
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
            engine->executeSchedule(m_nScriptHandler, elapsed);
    }
}

void CCTimer::update(float dt)
{
    // The first update only starts the clock and its dt is dropped. With interval 0.5 and dt 0.2
    // the updates count 0, 0.2, 0.4, 0.6, so the fourth one fires.
    if (m_fElapsed == -1) {
        m_fElapsed = 0;
        m_uTimesExecuted = 0;
        return;
    }
    m_fElapsed += dt;
    if (m_bRunForever && !m_bUseDelay) {
        if (m_fElapsed >= m_fInterval) {
            // The count is reset before the call and the excess over the interval is not carried
            // over: firing at 0.6 for an interval of 0.5 starts again from 0, not 0.1.
            const float elapsed = m_fElapsed;
            m_fElapsed = 0;
            fire(elapsed);
        }
        return;
    }
    if (m_bUseDelay) {
        if (m_fElapsed >= m_fDelay) {
            const float elapsed = m_fElapsed;
            // Unlike an interval, the delay carries its excess over: a delay of 1.0 reached at 1.1
            // leaves 0.1, which counts towards the first interval. The call ending the delay
            // counts as the first execution.
            m_fElapsed = m_fElapsed - m_fDelay;
            m_uTimesExecuted += 1;
            m_bUseDelay = false;
            fire(elapsed);
        }
    } else if (m_fElapsed >= m_fInterval) {
        const float elapsed = m_fElapsed;
        m_fElapsed = 0;
        m_uTimesExecuted += 1;
        fire(elapsed);
    }
    // m_uRepeat counts the calls after the first, so a repeat of 2 fires three times and stops
    // when m_uTimesExecuted is 3. Script timers run forever and never end here.
    if (!m_bRunForever && m_uTimesExecuted > m_uRepeat && m_pTarget && m_pfnSelector) {
        // The selector has run its course. (fire() may have unscheduled it already.)
        CCScheduler* scheduler = m_pScheduler ? m_pScheduler : CCDirector::sharedDirector()->getScheduler();
        scheduler->unscheduleSelector(m_pfnSelector, m_pTarget);
    }
}

// CCScheduler

CCScheduler::CCScheduler()
    : m_fTimeScale(1.0f), m_currentTargetIndex(0), m_pCurrentTarget(NULL), m_bCurrentTargetSalvaged(false),
      m_bUpdateHashLocked(false), m_bInTimerLoop(false)
{
}

CCScheduler::~CCScheduler()
{
    unscheduleAll();
    purgeDeletedUpdateEntries();
}

void CCScheduler::scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, bool bPaused)
{
    scheduleSelector(pfnSelector, pTarget, fInterval, kCCRepeatForever, 0.0f, bPaused);
}

// Pausing is kept per target, not per selector, so a new selector for a known target must be given
// the pause state the target already has.
void CCScheduler::scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, unsigned int repeat,
                                   float delay, bool bPaused)
{
    CCAssert(pfnSelector, "Argument selector must be non-NULL");
    CCAssert(pTarget, "Argument target must be non-NULL");
    if (!pfnSelector || !pTarget) return;

    TimerTarget* element;
    auto it = m_timerIndex.find(pTarget);
    if (it == m_timerIndex.end()) {
        element = new TimerTarget();
        element->target = pTarget;
        element->paused = bPaused;
        // One retain per target record, however many selectors it holds; removeTimerTarget() gives
        // it back.
        pTarget->retain();
        m_timerTargets.push_back(element);
        m_timerIndex.emplace(pTarget, element);
    } else {
        element = it->second;
        CCAssert(element->paused == bPaused, "");
    }
    for (CCTimer* timer : element->timers) {
        if (timer->getSelector() == pfnSelector) {
            CCLog("CCScheduler#scheduleSelector. Selector already scheduled. Updating interval from: %.4f to %.4f",
                  timer->getInterval(), fInterval);
            // Only the interval changes. The repeat count, the delay and the time already counted
            // stay as they were.
            timer->setInterval(fInterval);
            return;
        }
    }
    // The reference from new belongs to element->timers and is released when the timer leaves that
    // list.
    CCTimer* timer = new CCTimer();
    timer->initWithTarget(pTarget, pfnSelector, fInterval, repeat, delay);
    // Lets a timer that has used up its repeats unschedule itself from the scheduler that holds
    // it, instead of falling back to the director's.
    timer->m_pScheduler = this;
    element->timers.push_back(timer);
}

void CCScheduler::unscheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget)
{
    if (!pfnSelector || !pTarget) return;
    auto it = m_timerIndex.find(pTarget);
    if (it == m_timerIndex.end()) return;
    TimerTarget* element = it->second;
    for (size_t i = 0; i < element->timers.size(); ++i) {
        CCTimer* timer = element->timers[i];
        if (timer->getSelector() != pfnSelector) continue;
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            // It is running right now: keep it alive until its call returns.
            timer->retain();
            element->currentTimerSalvaged = true;
        }
        // Example: timers A, B, C with B running at index 1. Erasing A moves C to index 1, the
        // loop index drops to 0, and the increment reaches C; without the step C would miss this
        // frame.
        element->timers.erase(element->timers.begin() + static_cast<std::ptrdiff_t>(i));
        // While this target's timers run, step the loop index back over the hole (it may wrap
        // below 0; the loop's increment brings it back).
        if (element->currentTimer && i <= element->timerIndex) --element->timerIndex;
        timer->release();
        // The record of the target being run must outlive the loop in update(), which still reads
        // it, so it is only flagged here and removed there. Another target's record can go at
        // once.
        if (element->timers.empty()) {
            if (m_pCurrentTarget == element) m_bCurrentTargetSalvaged = true;
            else removeTimerTarget(element);
        }
        return;
    }
}

// Must not be called for the record whose timers are running, since it deletes the record.
void CCScheduler::removeTimerTarget(TimerTarget* element)
{
    auto pos = std::find(m_timerTargets.begin(), m_timerTargets.end(), element);
    if (pos != m_timerTargets.end()) {
        const size_t idx = static_cast<size_t>(pos - m_timerTargets.begin());
        m_timerTargets.erase(pos);
        // While the targets' selectors run, step the loop index back over the hole.
        if (m_bInTimerLoop && idx <= m_currentTargetIndex) --m_currentTargetIndex;
    }
    m_timerIndex.erase(element->target);
    for (CCTimer* t : element->timers) t->release();
    CCObject* target = element->target;
    delete element;
    // Released last because this may destroy the target; by then neither the list nor the index
    // refers to it.
    target->release();
}

// Lower priority values run first, and equal ones in the order they were added: adding 0 to
// priorities 0, 0, 5 puts the new entry third. The index learns of the entry at once, so a pending
// target can already be found, paused or unscheduled.
void CCScheduler::addUpdateEntry(CCObject* target, int priority, bool paused)
{
    UpdateEntry* entry = new UpdateEntry{target, priority, paused, false};
    target->retain();
    m_updateIndex.emplace(target, entry);
    if (m_bUpdateHashLocked) {
        // Inserting into m_updates now could shift entries under the running loop. The entry joins
        // the order at the end of update() and gets its first call in the next frame.
        m_pendingUpdates.push_back(entry);
        return;
    }
    // After every entry of the same or lower priority.
    auto pos = std::upper_bound(m_updates.begin(), m_updates.end(), priority,
                                [](int p, const UpdateEntry* e) { return p < e->priority; });
    m_updates.insert(pos, entry);
}

void CCScheduler::scheduleUpdateForTarget(CCObject* pTarget, int nPriority, bool bPaused)
{
    if (!pTarget) return;
    auto it = m_updateIndex.find(pTarget);
    if (it != m_updateIndex.end()) {
        // Scheduled again before its removal took effect: it stays, with its old priority.
        CCAssert(it->second->markedForDeletion, "CCScheduler: You can't re-schedule an 'update' selector'. Unschedule it first");
        // The paused flag is kept as well; nPriority and bPaused have no effect on an entry that
        // already exists.
        it->second->markedForDeletion = false;
        return;
    }
    addUpdateEntry(pTarget, nPriority, bPaused);
}

// Looks in both lists because an entry may still be pending. It erases at once, so it is for use
// outside the loops of update().
void CCScheduler::removeUpdateEntry(UpdateEntry* entry)
{
    m_updateIndex.erase(entry->target);
    auto pos = std::find(m_updates.begin(), m_updates.end(), entry);
    if (pos != m_updates.end()) m_updates.erase(pos);
    auto pending = std::find(m_pendingUpdates.begin(), m_pendingUpdates.end(), entry);
    if (pending != m_pendingUpdates.end()) m_pendingUpdates.erase(pending);
    CCObject* target = entry->target;
    delete entry;
    target->release();
}

void CCScheduler::unscheduleUpdateForTarget(const CCObject* pTarget)
{
    if (!pTarget) return;
    auto it = m_updateIndex.find(pTarget);
    if (it == m_updateIndex.end()) return;
    // A marked entry is skipped by the rest of the frame's loop but keeps its target retained
    // until update() purges it.
    if (m_bUpdateHashLocked) it->second->markedForDeletion = true;
    else removeUpdateEntry(it->second);
}

void CCScheduler::unscheduleAllForTarget(CCObject* pTarget)
{
    if (!pTarget) return;
    pTarget->retain();  // the last release below must not pull the target away from us
    auto it = m_timerIndex.find(pTarget);
    if (it != m_timerIndex.end()) {
        TimerTarget* element = it->second;
        // The caller may be the very timer being run. The extra reference keeps it alive until its
        // call returns, and update() releases it.
        if (element->currentTimer && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }
        for (CCTimer* t : element->timers) t->release();
        element->timers.clear();
        // The loop's increment wraps SIZE_MAX to 0, so the loop ends on the empty list, or starts
        // at the front if the callback schedules new selectors before it returns.
        element->timerIndex = SIZE_MAX;
        if (m_pCurrentTarget == element) m_bCurrentTargetSalvaged = true;
        else removeTimerTarget(element);
    }
    unscheduleUpdateForTarget(pTarget);
    pTarget->release();
}

void CCScheduler::unscheduleAll(void)
{
    unscheduleAllWithMinPriority(kCCPrioritySystem);
}

// The priority is compared for update entries only; selectors and script functions have none and
// are dropped whatever nMinPriority is.
void CCScheduler::unscheduleAllWithMinPriority(int nMinPriority)
{
    // Iterates over a copy, since unscheduleAllForTarget() erases from m_timerTargets as it goes.
    std::vector<TimerTarget*> targets = m_timerTargets;
    for (TimerTarget* element : targets) {
        if (m_timerIndex.count(element->target)) unscheduleAllForTarget(element->target);
    }
    std::vector<UpdateEntry*> updates = m_updates;
    updates.insert(updates.end(), m_pendingUpdates.begin(), m_pendingUpdates.end());
    for (UpdateEntry* entry : updates) {
        if (entry->priority >= nMinPriority) unscheduleUpdateForTarget(entry->target);
    }
    // The script loop in update() walks m_scriptEntries by index, so during a frame entries are
    // only marked and that loop destroys them.
    if (m_bUpdateHashLocked) {
        for (ScriptEntry* e : m_scriptEntries) e->markedForDeletion = true;
    } else {
        std::vector<ScriptEntry*> entries;
        entries.swap(m_scriptEntries);
        for (ScriptEntry* e : entries) destroyScriptEntry(e);
    }
}

// The entry must already be out of m_scriptEntries, because it is deleted here.
void CCScheduler::destroyScriptEntry(ScriptEntry* entry)
{
    entry->timer->release();
    // The entry owns the script function handler.
    if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
        engine->removeScriptHandler(entry->handler);
    delete entry;
}

unsigned int CCScheduler::scheduleScriptFunc(unsigned int nHandler, float fInterval, bool bPaused)
{
    // Shared by all schedulers, so ids do not repeat between them. The first id handed out is 1.
    static unsigned int s_lastEntryId = 0;
    CCTimer* timer = new CCTimer();
    timer->initWithScriptHandler(static_cast<int>(nHandler), fInterval);
    ScriptEntry* entry = new ScriptEntry{++s_lastEntryId, static_cast<int>(nHandler), timer, bPaused, false};
    m_scriptEntries.push_back(entry);
    return entry->id;
}

// Only marks the entry, so a script function can unschedule itself while it runs. The timer and
// the handler stay until the script loop of update() next reaches the entry; an unknown id changes
// nothing.
void CCScheduler::unscheduleScriptEntry(unsigned int uScheduleScriptEntryID)
{
    for (ScriptEntry* e : m_scriptEntries) {
        if (e->id == uScheduleScriptEntryID) {
            e->markedForDeletion = true;
            break;
        }
    }
}

// A paused timer receives no dt, so it resumes with the time it had counted. Script functions are
// not tied to a target and are not affected.
void CCScheduler::pauseTarget(CCObject* pTarget)
{
    if (!pTarget) return;
    auto t = m_timerIndex.find(pTarget);
    if (t != m_timerIndex.end()) t->second->paused = true;
    auto u = m_updateIndex.find(pTarget);
    if (u != m_updateIndex.end()) u->second->paused = true;
}

void CCScheduler::resumeTarget(CCObject* pTarget)
{
    if (!pTarget) return;
    auto t = m_timerIndex.find(pTarget);
    if (t != m_timerIndex.end()) t->second->paused = false;
    auto u = m_updateIndex.find(pTarget);
    if (u != m_updateIndex.end()) u->second->paused = false;
}

// The selector record is asked first and the update entry only when there is none. A target with
// neither counts as not paused.
bool CCScheduler::isTargetPaused(CCObject* pTarget)
{
    auto t = m_timerIndex.find(pTarget);
    if (t != m_timerIndex.end()) return t->second->paused;
    auto u = m_updateIndex.find(pTarget);
    if (u != m_updateIndex.end()) return u->second->paused;
    return false;
}

// Covers selectors only; a target scheduled just for update() gives false.
bool CCScheduler::isScheduled(SEL_SCHEDULE pfnSelector, CCObject* pTarget)
{
    auto t = m_timerIndex.find(pTarget);
    if (t == m_timerIndex.end()) return false;
    for (CCTimer* timer : t->second->timers) {
        if (timer->getSelector() == pfnSelector) return true;
    }
    return false;
}

void CCScheduler::purgeDeletedUpdateEntries()
{
    // Collected first because removeUpdateEntry() erases from m_updates, which would upset the
    // loop above it.
    std::vector<UpdateEntry*> doomed;
    for (UpdateEntry* e : m_updates) {
        if (e->markedForDeletion) doomed.push_back(e);
    }
    for (UpdateEntry* e : doomed) removeUpdateEntry(e);
    // Entries added during the frame join their place in the order now.
    std::vector<UpdateEntry*> pending;
    pending.swap(m_pendingUpdates);
    for (UpdateEntry* e : pending) {
        // Added and unscheduled within the same frame: it never reached m_updates, so only the
        // index entry and the retain have to be undone.
        if (e->markedForDeletion) {
            m_updateIndex.erase(e->target);
            CCObject* target = e->target;
            delete e;
            target->release();
            continue;
        }
        auto pos = std::upper_bound(m_updates.begin(), m_updates.end(), e->priority,
                                    [](int p, const UpdateEntry* x) { return p < x->priority; });
        m_updates.insert(pos, e);
    }
}

void CCScheduler::update(float dt)
{
    // A flag, not a mutex. Until it is cleared, update entries are marked or queued rather than
    // erased or inserted, and unscheduling everything only marks script entries.
    m_bUpdateHashLocked = true;
    // The scaled time reaches all three groups: at a scale of 0.5 a frame of 0.02 seconds counts
    // as 0.01.
    if (m_fTimeScale != 1.0f) dt *= m_fTimeScale;

    // Update targets, by priority. Entries are only marked while the loop runs.
    for (size_t i = 0; i < m_updates.size(); ++i) {
        UpdateEntry* e = m_updates[i];
        if (!e->paused && !e->markedForDeletion) e->target->update(dt);
    }

    // Selectors, target by target. Removal during the loop adjusts the indices.
    m_bInTimerLoop = true;
    for (m_currentTargetIndex = 0; m_currentTargetIndex < m_timerTargets.size(); ++m_currentTargetIndex) {
        TimerTarget* element = m_timerTargets[m_currentTargetIndex];
        m_pCurrentTarget = element;
        m_bCurrentTargetSalvaged = false;
        if (!element->paused) {
            // The size is read again on each pass because callbacks may add or remove timers. One
            // added to this target now is reached in the same frame, but that first update only
            // starts its clock.
            for (element->timerIndex = 0; element->timerIndex < element->timers.size(); ++element->timerIndex) {
                element->currentTimer = element->timers[element->timerIndex];
                element->currentTimerSalvaged = false;
                element->currentTimer->update(dt);
                // Balances the retain made when the timer was unscheduled during its own call;
                // this may destroy it.
                if (element->currentTimerSalvaged) element->currentTimer->release();
                element->currentTimer = NULL;
            }
        }
        m_pCurrentTarget = NULL;
        // Checks for emptiness again because the callback may have scheduled a new selector after
        // removing the last one; the record then stays.
        if (m_bCurrentTargetSalvaged && element->timers.empty()) {
            m_bCurrentTargetSalvaged = false;
            removeTimerTarget(element);  // also steps m_currentTargetIndex back
        }
    }
    m_pCurrentTarget = NULL;
    m_bInTimerLoop = false;

    // Script functions, newest first; an entry marked for deletion leaves here.
    for (size_t i = m_scriptEntries.size(); i-- > 0;) {
        if (i >= m_scriptEntries.size()) continue;
        ScriptEntry* e = m_scriptEntries[i];
        // With entries 0, 1, 2 visited as 2, 1, 0, an entry 0 marked by 2 leaves in this pass,
        // while an entry 2 marked by 0 waits for the next update().
        if (e->markedForDeletion) {
            m_scriptEntries.erase(m_scriptEntries.begin() + static_cast<std::ptrdiff_t>(i));
            destroyScriptEntry(e);
        } else if (!e->paused) {
            e->timer->update(dt);
        }
    }

    // Cleared before the purge, whose erasing and inserting is only allowed once the loops are
    // over.
    m_bUpdateHashLocked = false;
    purgeDeletedUpdateEntries();
}

NS_CC_END
