#pragma once
// The scheduler: per-frame update targets ordered by priority (lower first), selectors with
// an interval, repeat count and delay, and script functions. The director drives update(dt)
// once per frame while it is not paused. Scheduling or unscheduling from inside a callback
// is safe: an unscheduled callback is not called again, even later in the same frame; an
// update target added during update() starts with the next frame.
// Main thread only.
#include <climits>
#include <unordered_map>
#include <vector>

#include "CCObject.h"

NS_CC_BEGIN

enum {
    kCCRepeatForever = UINT_MAX - 1,  // a selector's repeat count meaning "no end"
    kCCPrioritySystem = INT_MIN,
    kCCPriorityNonSystemMin = kCCPrioritySystem + 1,
};

// One scheduled callback: a selector on a target, or a script function.
class CCScheduler;

class CCTimer : public CCObject {
public:
    CCTimer();

    static CCTimer* timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector);
    static CCTimer* timerWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds);
    static CCTimer* timerWithScriptHandler(int nHandler, float fSeconds);

    bool initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector);
    // seconds: the interval (0: every frame); nRepeat: times after the first call
    // (kCCRepeatForever: no end); fDelay: seconds before the first call.
    bool initWithTarget(CCObject* pTarget, SEL_SCHEDULE pfnSelector, float fSeconds, unsigned int nRepeat, float fDelay);
    // A script function called through the script engine's executeSchedule, forever.
    bool initWithScriptHandler(int nHandler, float fSeconds);

    float getInterval() const { return m_fInterval; }
    void setInterval(float fInterval) { m_fInterval = fInterval; }
    SEL_SCHEDULE getSelector() const { return m_pfnSelector; }
    int getScriptHandler() const { return m_nScriptHandler; }

    // Advances by dt seconds and calls back when due. The first update only starts counting.
    void update(float dt) override;

private:
    void fire(float elapsed);

    CCObject* m_pTarget;
    float m_fElapsed;
    bool m_bRunForever;
    bool m_bUseDelay;
    unsigned int m_uTimesExecuted;
    unsigned int m_uRepeat;
    float m_fDelay;
    float m_fInterval;
    SEL_SCHEDULE m_pfnSelector;
    int m_nScriptHandler;
    CCScheduler* m_pScheduler;  // the scheduler running this timer (not retained)

    friend class CCScheduler;
};

class CCScheduler : public CCObject {
public:
    CCScheduler();
    ~CCScheduler() override;

    float getTimeScale() { return m_fTimeScale; }
    // Scales every dt passed to callbacks (1: normal speed).
    void setTimeScale(float fTimeScale) { m_fTimeScale = fTimeScale; }

    // One frame: update targets by priority, then selectors by target, then script functions.
    void update(float dt) override;

    // Schedules a selector; when it is already scheduled for the target only its interval
    // changes. The target is retained until it is unscheduled.
    void scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, unsigned int repeat,
                          float delay, bool bPaused);
    void scheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget, float fInterval, bool bPaused);
    // Calls pTarget->update(dt) every frame; lower priorities first. A target has at most
    // one update entry. The target is retained until it is unscheduled.
    void scheduleUpdateForTarget(CCObject* pTarget, int nPriority, bool bPaused);

    void unscheduleSelector(SEL_SCHEDULE pfnSelector, CCObject* pTarget);
    void unscheduleUpdateForTarget(const CCObject* pTarget);
    void unscheduleAllForTarget(CCObject* pTarget);
    // Everything: selectors, update targets and script functions.
    void unscheduleAll(void);
    // Selectors of every target, update targets of priority >= nMinPriority, script functions.
    void unscheduleAllWithMinPriority(int nMinPriority);

    // A script function every fInterval seconds; answers its entry id (from 1).
    unsigned int scheduleScriptFunc(unsigned int nHandler, float fInterval, bool bPaused);
    void unscheduleScriptEntry(unsigned int uScheduleScriptEntryID);

    void pauseTarget(CCObject* pTarget);
    void resumeTarget(CCObject* pTarget);
    bool isTargetPaused(CCObject* pTarget);
    bool isScheduled(SEL_SCHEDULE pfnSelector, CCObject* pTarget);

private:
    struct UpdateEntry {
        CCObject* target;
        int priority;
        bool paused;
        bool markedForDeletion;
    };
    struct TimerTarget {
        CCObject* target;
        std::vector<CCTimer*> timers;
        size_t timerIndex = 0;
        CCTimer* currentTimer = nullptr;
        bool currentTimerSalvaged = false;
        bool paused = false;
    };
    struct ScriptEntry {
        unsigned int id;
        int handler;
        CCTimer* timer;
        bool paused;
        bool markedForDeletion;
    };

    void addUpdateEntry(CCObject* target, int priority, bool paused);
    void removeUpdateEntry(UpdateEntry* entry);
    void removeTimerTarget(TimerTarget* element);
    void purgeDeletedUpdateEntries();
    static void destroyScriptEntry(ScriptEntry* entry);

    float m_fTimeScale;
    // Update entries in call order (priority, then order of scheduling).
    std::vector<UpdateEntry*> m_updates;
    std::unordered_map<const CCObject*, UpdateEntry*> m_updateIndex;
    std::vector<UpdateEntry*> m_pendingUpdates;  // added while update() runs
    // Selector targets in order of first scheduling.
    std::vector<TimerTarget*> m_timerTargets;
    std::unordered_map<const CCObject*, TimerTarget*> m_timerIndex;
    size_t m_currentTargetIndex;
    TimerTarget* m_pCurrentTarget;
    bool m_bCurrentTargetSalvaged;
    std::vector<ScriptEntry*> m_scriptEntries;
    bool m_bUpdateHashLocked;
    bool m_bInTimerLoop;
};

NS_CC_END
