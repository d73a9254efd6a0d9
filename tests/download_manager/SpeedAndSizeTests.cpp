// The speed rule, sizes and percent, driven by hand on the manual clock: the manager's progress
// receiver is called directly, as the request queue would call it.
#include "DownloadTestSupport.h"
#include "platform/net/HttpDownloadQueue.h"
#include "platform/runtime/TimeBase.h"

namespace {

// Calls the manager's progress receivers directly under a manual clock and checks the speed,
// sizes, percent and callbacks that result. The receivers get only a request, so the fixture links
// it to the task through the "task" entry of its user info. Task values change during the call,
// while delegate callbacks are posted and need the main run loop to be pumped. The last two tests
// use no fixture and check the starting values of a task and a manager's settings.
class SpeedTest : public DownloadTest {
protected:
    void SetUp() override {
        // The base goes first: it clears the installed clock and creates the delegate that the
        // manager is given below.
        DownloadTest::SetUp();
        plat::setClock(&clock);
        clock.advanceSeconds(100);
        manager = std::make_unique<ZKDownloadManager>();
        manager->setDelegate(delegate);
        task = std::make_shared<ZKDownloadTask>();
        request = plat::http::FileRequest::create("https://example.invalid/file");
        request->setUserInfo({{"task", task}});
    }
    void TearDown() override {
        // Cleared here as well, so that a test ending early cannot leave the time base unreadable
        // for the next one.
        plat::setTimeBaseUnreadableForTesting(false);
        manager.reset();
        // The clock is a member of this fixture, so it must be uninstalled before the fixture is
        // destroyed.
        plat::setClock(nullptr);
        DownloadTest::TearDown();
    }
    void report(std::int64_t bytes) { manager->requestDidReceiveBytes(*request, bytes); }

    plat::ManualClock clock;
    std::unique_ptr<ZKDownloadManager> manager;
    ZKDownloadTaskRef task;
    plat::http::FileRequestRef request;
};

// One report and the values expected right after it; an advance of 0 reports at the current clock
// time.
struct Step {
    double advance;          // seconds before the report
    std::int64_t bytes;      // the report's block
    std::int64_t speed;      // speed after it
    std::int64_t curSize;    // curSize after it
};

void runSteps(SpeedTest* t, const std::vector<Step>& steps, plat::ManualClock& clock, ZKDownloadTaskRef task,
              const std::function<void(std::int64_t)>& report) {
    (void)t;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        clock.advanceSeconds(steps[i].advance);
        report(steps[i].bytes);
        EXPECT_EQ(task->speed(), steps[i].speed) << "step " << i;
        EXPECT_EQ(task->curSize(), steps[i].curSize) << "step " << i;
    }
}

}  // namespace

TEST_F(SpeedTest, SpeedTable) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The first report sets the speed to its own size and opens a sample. In the second row the
    // next three reports add up to 12000 bytes, and the one at 1.0 s closes the sample: 12000 /
    // 1.0 = 12000, its own 4000 left out. In the last row 10 bytes over 0.5 + 2.5 = 3 s give 3.33,
    // stored as 3.
    const Case cases[] = {
        {"first report sets the speed, reports within a second keep it",
         {{0, 5000, 5000, 5000}, {0.5, 100, 5000, 5100}, {0.4, 100, 5000, 5200}}},
        {"4000 bytes every 0.25 s: the closing report counts the second's bytes before it",
         {{0, 4000, 4000, 4000},
          {0.25, 4000, 4000, 8000},
          {0.25, 4000, 4000, 12000},
          {0.25, 4000, 4000, 16000},
          {0.25, 4000, 12000, 20000},
          {0.25, 4000, 12000, 24000}}},
        {"nothing counted since the sample: this report over the elapsed time",
         {{0, 1000, 1000, 1000}, {2.0, 3000, 1500, 4000}}},
        {"the quotient is cut toward zero",
         {{0, 10, 10, 10}, {0.5, 10, 10, 20}, {2.5, 1, 3, 21}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh task makes each row begin with a first report again. The request must be pointed
        // at it, or the reports would still go to the previous row's task.
        task = std::make_shared<ZKDownloadTask>();
        request->setUserInfo({{"task", task}});
        runSteps(this, c.steps, clock, task, [this](std::int64_t n) { report(n); });
    }
}

TEST_F(SpeedTest, EveryReportReachesTheDelegateOnTheMainThread) {
    report(100);
    clock.advanceSeconds(0.1);
    report(100);
    EXPECT_TRUE(delegate->events.empty());  // posted, not run
    plat::RunLoop::main().runUntilIdle();
    // Both reports arrive within one second, so the speed is not recomputed for the second, yet it
    // still gets its own callback.
    ASSERT_EQ(delegate->count("data", task), 2);
    for (const auto& e : delegate->events) EXPECT_TRUE(e.onMainThread);
}

TEST_F(SpeedTest, UnreadableTimeBaseSkipsTheReport) {
    report(1000);  // the first report needs no time base
    plat::RunLoop::main().runUntilIdle();
    const std::int64_t sampleTime = task->lastReceiveDataTime();
    EXPECT_NE(sampleTime, 0);

    plat::setTimeBaseUnreadableForTesting(true);
    clock.advanceSeconds(2);
    // The expected size is accepted even while the time base is unreadable; the 15 percent at the
    // end depends on it.
    manager->requestIncrementDownloadSizeBy(*request, 10000);
    report(500);
    plat::RunLoop::main().runUntilIdle();
    // The skipped report leaves no trace: its 500 bytes are not added, the percent stays at 0
    // although a total is known, and no callback is posted.
    EXPECT_EQ(task->curSize(), 1000);
    EXPECT_EQ(task->speed(), 1000);
    EXPECT_EQ(task->percent(), 0.0);
    EXPECT_EQ(task->lastReceiveDataTime(), sampleTime);
    EXPECT_EQ(delegate->count("data", task), 1);

    plat::setTimeBaseUnreadableForTesting(false);
    report(500);
    // Only the readable reports count: 1000 + 500 = 1500, which is 15 percent of 10000. The sample
    // time did not move during the skipped report, so the elapsed time is still 2 s.
    EXPECT_EQ(task->curSize(), 1500);
    EXPECT_EQ(task->speed(), 250);  // 500 bytes over 2 s
    EXPECT_DOUBLE_EQ(task->percent(), 15.0);
}

TEST_F(SpeedTest, ExpectedSizeOnlyGrowsAndPercentFollowsIt) {
    report(500);
    EXPECT_EQ(task->percent(), 0.0);  // no expected size yet
    manager->requestIncrementDownloadSizeBy(*request, 2000);
    manager->requestIncrementDownloadSizeBy(*request, 1000);  // smaller: ignored
    // Despite its name the call passes a whole expected size, not an addition: 2000 then 1000
    // stays 2000, and a later 4000 gives 4000 rather than 7000.
    EXPECT_EQ(task->totalSize(), 2000);
    report(500);
    EXPECT_DOUBLE_EQ(task->percent(), 50.0);
    manager->requestIncrementDownloadSizeBy(*request, 4000);
    EXPECT_EQ(task->totalSize(), 4000);
}

TEST_F(SpeedTest, QueueStartdSetsStateOneAndSendsDidStart) {
    manager->queueStartd(*request);
    // The state is already set when the call returns, before the posted callback has run.
    EXPECT_EQ(task->state(), ZKDownloadTaskStateQueueStarted);
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->count("start", task), 1);
}

TEST(DownloadTaskTest, NewTaskHasZeroesAndNulls) {
    ZKDownloadTask t;
    EXPECT_EQ(t.tag(), 0);
    EXPECT_EQ(t.state(), 0);
    EXPECT_EQ(t.percent(), 0.0);
    EXPECT_EQ(t.totalSize(), 0);
    EXPECT_EQ(t.curSize(), 0);
    EXPECT_EQ(t.speed(), 0);
    EXPECT_EQ(t.lastReceiveDataTime(), 0);
    EXPECT_EQ(t.error(), nullptr);
    EXPECT_TRUE(t.info().empty());
    EXPECT_TRUE(t.urlStr().empty());
}

TEST(DownloadManagerSettingsTest, DefaultsAndLimits) {
    ZKDownloadManager m;
    EXPECT_EQ(m.maxTaskCount(), 5);
    EXPECT_EQ(m.retryCount(), 2);
    EXPECT_EQ(m.connectTimeout(), 20);
    EXPECT_EQ(m.maxTaskSpeed(), 0);
    EXPECT_EQ(m.networkQueue().maxConcurrentOperationCount(), 5);
    m.setMaxTaskCount(1);
    // A new task count reaches the existing queue at once.
    EXPECT_EQ(m.networkQueue().maxConcurrentOperationCount(), 1);
    EXPECT_FALSE(plat::http::shouldUpdateNetworkActivityIndicator());

    // The limit is process-wide: another manager reads it when its own is still 0.
    m.setMaxTaskSpeed(4096);
    ZKDownloadManager other;
    EXPECT_EQ(other.maxTaskSpeed(), 0);
    // This getter also stores the shared limit in the manager, which is why maxTaskSpeed() gives 0
    // before it and 4096 after it. Swapping these checks would break the test.
    EXPECT_EQ(other.getMaxTaskSpeed(), 4096);
    EXPECT_EQ(other.maxTaskSpeed(), 4096);
    // The limit outlives both managers, so it is set back to 0 for whatever runs next in the
    // process.
    m.setMaxTaskSpeed(0);
}
