// The scheduler: update order by priority, selectors with interval, repeat and delay, script
// functions, and (un)scheduling from inside callbacks.
#include <memory>

#include "EngineFixture.h"

using namespace cocos2d;
using namespace qtest;

namespace {

// An object whose update() and selectors record into a shared log.
class Recorder : public CCObject {
public:
    Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void update(float dt) override
    {
        (void)dt;
        // Logged before the hook runs, so the entry is there even when the hook unschedules this
        // object.
        log_->push_back(name_);
        if (onUpdate) onUpdate();
    }
    void tick(float dt)
    {
        // Adding 0.5 rounds to the nearest millisecond. A float sum that lands just under 0.1 s
        // would otherwise be cut to 99 instead of 100.
        log_->push_back(name_ + " tick " + std::to_string(static_cast<int>(dt * 1000 + 0.5f)));
        if (onTick) onTick();
    }
    void other(float) { log_->push_back(name_ + " other"); }

    // Hooks that act on the scheduler in the middle of a callback. An empty one is skipped, so a
    // test can set it to nullptr to switch it off.
    std::function<void()> onUpdate;
    std::function<void()> onTick;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

class SchedulerTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A scheduler of the test's own, driven by direct update() calls, so neither the director
        // nor the clock affects the steps.
        scheduler = new CCScheduler();
    }
    void TearDown() override
    {
        // The scheduler goes first and lets go of its targets; the recorders then lose the
        // reference taken at their creation.
        scheduler->release();
        for (Recorder* r : recorders) r->release();
        EngineTest::TearDown();
    }
    Recorder* recorder(const std::string& name)
    {
        // The list owns the creation reference, so tests must not release a recorder. A retain
        // count of 1 therefore means that the scheduler holds it no longer.
        recorders.push_back(new Recorder(&log, name));
        return recorders.back();
    }

    CCScheduler* scheduler = nullptr;
    std::vector<Recorder*> recorders;
    std::vector<std::string> log;
    std::vector<std::string> scriptLog;  // outlives the script engine
};

}  // namespace

TEST_F(SchedulerTest, UpdateTargetsRunByPriorityThenOrderOfScheduling)
{
    scheduler->scheduleUpdateForTarget(recorder("p5"), 5, false);
    scheduler->scheduleUpdateForTarget(recorder("p0a"), 0, false);
    scheduler->scheduleUpdateForTarget(recorder("m3"), -3, false);
    scheduler->scheduleUpdateForTarget(recorder("p0b"), 0, false);
    // The last argument schedules the target paused: it has a place between p0b and p5 but is not
    // called.
    scheduler->scheduleUpdateForTarget(recorder("paused"), 1, true);
    scheduler->update(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"m3", "p0a", "p0b", "p5"}));
}

TEST_F(SchedulerTest, TargetUnscheduledInsideACallbackIsNotCalledAgain)
{
    Recorder* first = recorder("first");
    Recorder* second = recorder("second");
    Recorder* self = recorder("self");
    scheduler->scheduleUpdateForTarget(first, -1, false);
    scheduler->scheduleUpdateForTarget(self, 0, false);
    scheduler->scheduleUpdateForTarget(second, 1, false);
    // `second` is removed in the same pass, before its turn, while `self` removes the entry that
    // is being run. The second update shows that both are really gone.
    first->onUpdate = [&] { scheduler->unscheduleUpdateForTarget(second); };
    self->onUpdate = [&] { scheduler->unscheduleUpdateForTarget(self); };

    scheduler->update(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self"})) << "second was removed before its turn";
    log.clear();
    scheduler->update(0.016f);
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_EQ(second->retainCount(), 1u) << "the scheduler let go of its targets";
    EXPECT_EQ(self->retainCount(), 1u);
}

TEST_F(SchedulerTest, TargetScheduledDuringUpdateStartsNextFrame)
{
    Recorder* first = recorder("first");
    Recorder* late = recorder("late");
    // Priority -10 comes before `first`, but the pass has already gone beyond that place, so
    // `late` has to wait for the next update and then runs ahead of `first`.
    first->onUpdate = [&] { scheduler->scheduleUpdateForTarget(late, -10, false); };
    scheduler->scheduleUpdateForTarget(first, 0, false);
    scheduler->update(0.016f);
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    log.clear();
    // Switched off so that the second update does not schedule `late` again.
    first->onUpdate = nullptr;
    scheduler->update(0.016f);
    EXPECT_EQ(log, (std::vector<std::string>{"late", "first"}));
}

TEST_F(SchedulerTest, SelectorIntervalRepeatAndDelay)
{
    struct Case {
        const char* name;
        float interval;
        // Counts the runs after the first one: 2 gives three calls and 0 gives one.
        unsigned int repeat;
        float delay;
        std::vector<std::string> expected;  // over frames of 0.25 s after the first update
    };
    // The number logged is the time gathered since the last call. With a 0.5 s interval, frames of
    // 0.25 s call on the second and fourth frame, each with 500. With a 0.25 s delay and two
    // repeats, the first three frames call and the fourth is silent.
    const std::vector<Case> cases = {
        {"every frame", 0.0f, kCCRepeatForever, 0.0f, {"r tick 250", "r tick 250", "r tick 250", "r tick 250"}},
        {"every half second", 0.5f, kCCRepeatForever, 0.0f, {"r tick 500", "r tick 500"}},
        {"once after a delay", 0.0f, 0, 0.5f, {"r tick 500"}},
        {"twice more after a delay", 0.25f, 2, 0.25f, {"r tick 250", "r tick 250", "r tick 250"}},
    };
    for (const Case& c : cases) {
        log.clear();
        Recorder* r = recorder("r");
        scheduler->scheduleSelector(schedule_selector(Recorder::tick), r, c.interval, c.repeat, c.delay, false);
        scheduler->update(0.25f);  // the first update only starts counting
        for (int i = 0; i < 4; ++i) scheduler->update(0.25f);
        EXPECT_EQ(log, c.expected) << c.name;
        // Every case uses the name "r", so a selector left running would add its lines to the next
        // case's log.
        scheduler->unscheduleAllForTarget(r);
    }
}

TEST_F(SchedulerTest, SelectorUnschedulingItselfAndALaterTarget)
{
    Recorder* a = recorder("a");
    Recorder* b = recorder("b");
    scheduler->scheduleSelector(schedule_selector(Recorder::tick), a, 0, false);
    scheduler->scheduleSelector(schedule_selector(Recorder::other), a, 0, false);
    scheduler->scheduleSelector(schedule_selector(Recorder::tick), b, 0, false);
    // The first selector removes its own timer while the timers of `a` are being walked. The walk
    // must still reach `other`, and must skip `b`, whose turn has not come.
    a->onTick = [&] {
        scheduler->unscheduleSelector(schedule_selector(Recorder::tick), a);
        scheduler->unscheduleAllForTarget(b);
    };
    // Starts the counting and calls nothing; the lines checked below come from the second update.
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a tick 100", "a other"}));
    log.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"a other"});
    EXPECT_FALSE(scheduler->isScheduled(schedule_selector(Recorder::tick), a));
    EXPECT_EQ(b->retainCount(), 1u);
}

TEST_F(SchedulerTest, ScriptFunctionsRunNewestFirstAndLeaveWhenUnscheduled)
{
    auto* engine = new RecordingScriptEngine(&scriptLog);
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    const unsigned int first = scheduler->scheduleScriptFunc(11, 0, false);
    const unsigned int second = scheduler->scheduleScriptFunc(12, 0, false);
    EXPECT_NE(first, second);
    engine->onSchedule = [&](int handler) {
        // The entry is removed while its own handler is running. The handler itself is let go at
        // the following update, which is why "remove handler 12" opens the next log.
        if (handler == 12) scheduler->unscheduleScriptEntry(second);
    };
    scheduler->update(0.1f);  // starts counting
    scheduler->update(0.1f);
    EXPECT_EQ(scriptLog, (std::vector<std::string>{"schedule 12", "schedule 11"}));
    scriptLog.clear();
    scheduler->update(0.1f);
    EXPECT_EQ(scriptLog, (std::vector<std::string>{"remove handler 12", "schedule 11"}));
    EXPECT_FLOAT_EQ(engine->lastDt, 0.1f);
}

TEST_F(SchedulerTest, UnscheduleAllFromInsideACallback)
{
    Recorder* a = recorder("a");
    Recorder* b = recorder("b");
    scheduler->scheduleUpdateForTarget(a, 0, false);
    scheduler->scheduleUpdateForTarget(b, 1, false);
    scheduler->scheduleSelector(schedule_selector(Recorder::tick), b, 0, false);
    // Cancels everything during the first target's turn: the update and the tick of `b`, and `a`
    // itself. The second update would log again if any of them had stayed.
    a->onUpdate = [&] { scheduler->unscheduleAll(); };
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_EQ(a->retainCount(), 1u);
    EXPECT_EQ(b->retainCount(), 1u);
}
