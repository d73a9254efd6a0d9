// The director's frame loop driven by the application's frame timer: pause and resume,
// animation start and stop, the per-frame drain of the autorelease pool, and a restart
// requested from inside a script callback.
#include <unistd.h>

#include "EngineFixture.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"

using namespace cocos2d;
using namespace qtest;

namespace {

// Logs "launch" each time the application starts, which lets a test count relaunches. The
// projection and the 1/60 s interval are set here, so a restart that launches again also applies
// them again. The log is borrowed and must outlive the application.
class TestApplication : public CCApplication {
public:
    explicit TestApplication(std::vector<std::string>* log) : log_(log) {}
    bool applicationDidFinishLaunching() override
    {
        log_->push_back("launch");
        CCDirector* director = CCDirector::sharedDirector();
        director->setProjection(kCCDirectorProjection2D);
        director->setAnimationInterval(1.0 / 60);
        // Empty unless a test sets it. It runs after the director is configured, so it may start a
        // scene.
        if (onLaunch) onLaunch();
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    std::function<void()> onLaunch;

private:
    std::vector<std::string>* log_;
};

// Turns each scheduler update into a log line, so a test can check both how many arrived and what
// dt they carried.
class Counter : public CCObject {
public:
    explicit Counter(std::vector<std::string>* log) : log_(log) {}
    // Adding 0.5 before the cast rounds to whole milliseconds: 1/60 s is 16.67 ms and is logged as
    // 17.
    void update(float dt) override { log_->push_back("update " + std::to_string(static_cast<int>(dt * 1000 + 0.5f))); }
private:
    std::vector<std::string>* log_;
};

// Reports its destruction through a flag owned by the test, since the object itself cannot be
// asked once it is gone. The flag must outlive the object.
class Tracked : public CCObject {
public:
    explicit Tracked(bool* deleted) : deleted_(deleted) {}
    ~Tracked() override { *deleted_ = true; }
private:
    bool* deleted_;
};

class DirectorTest : public EngineTest {
protected:
    void TearDown() override
    {
        // Stays null in tests that never call countUpdates. The target is unscheduled before its
        // reference is dropped, so the scheduler has no entry left for it when it is released.
        if (counter) {
            CCDirector::sharedDirector()->getScheduler()->unscheduleAllForTarget(counter);
            counter->release();
        }
        // The base TearDown comes last, once the counter and the application made by this fixture
        // are gone.
        app.reset();
        EngineTest::TearDown();
    }
    void launch()
    {
        app = std::make_unique<TestApplication>(&log);
        app->run();
    }
    // The creating reference belongs to the fixture and is released in TearDown. Call this at most
    // once per test, because counter holds a single object.
    void countUpdates()
    {
        counter = new Counter(&log);
        CCDirector::sharedDirector()->getScheduler()->scheduleUpdateForTarget(counter, 0, false);
    }

    std::vector<std::string> log;
    std::vector<std::string> scriptLog;  // outlives the script engines made by a test
    std::unique_ptr<TestApplication> app;
    Counter* counter = nullptr;
};

}  // namespace

TEST_F(DirectorTest, RunLaunchesAndInstallsTheFrameTimer)
{
    launch();
    EXPECT_EQ(CCApplication::sharedApplication(), app.get());
    EXPECT_EQ(log, std::vector<std::string>{"launch"});
    EXPECT_TRUE(app->isMainLoopRunning());
    countUpdates();
    CCDirector* director = CCDirector::sharedDirector();
    // Later counts are compared with this baseline, so the test does not depend on frames drawn
    // before it.
    const unsigned int frames = director->getTotalFrames();
    frame();
    frame();
    EXPECT_EQ(director->getTotalFrames(), frames + 2);
    EXPECT_EQ(log, (std::vector<std::string>{"launch", "update 0", "update 17"})) << "the first frame has dt 0";
    // Half an interval: the timer is not due yet, so running the loop must not draw.
    clock.advanceSeconds(1.0 / 120);
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(director->getTotalFrames(), frames + 2) << "no frame before the interval is up";
}

TEST_F(DirectorTest, PauseStopsTheSchedulerButKeepsDrawingSlowly)
{
    launch();
    countUpdates();
    CCDirector* director = CCDirector::sharedDirector();
    // Uses up the first update, whose dt is 0, so that later updates carry a real interval.
    frame();
    log.clear();

    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    const unsigned int frames = director->getTotalFrames();
    // Moves the clock by 1/60 s, far less than the 0.25 s paused interval. The next step adds 0.25
    // s, which brings the total to about 0.267 s, enough for one frame.
    frame();
    EXPECT_EQ(director->getTotalFrames(), frames) << "paused frames come every quarter second";
    frame(0.25);
    EXPECT_EQ(director->getTotalFrames(), frames + 1);
    EXPECT_TRUE(log.empty()) << "nothing is scheduled while paused";

    // If this call saved the current interval again, resume would bring back 0.25 instead of 1/60.
    director->pause();  // a second pause keeps the interval to return to
    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    frame();
    // Had the paused time been passed on, dt would be about 0.283 s and the line would read 283
    // instead of 17.
    EXPECT_EQ(log, std::vector<std::string>{"update 17"}) << "time spent paused does not reach the scheduler";
}

TEST_F(DirectorTest, StopAndStartAnimation)
{
    launch();
    CCDirector* director = CCDirector::sharedDirector();
    frame();
    director->stopAnimation();
    EXPECT_FALSE(director->isAnimating());
    EXPECT_FALSE(app->isMainLoopRunning());
    EXPECT_LT(plat::RunLoop::main().nextTimerIn().count(), 0) << "no frame timer while stopped";
    const unsigned int frames = director->getTotalFrames();
    // The clock still advances and the run loop still runs, but without a timer the frame count
    // must stay put.
    frame();
    EXPECT_EQ(director->getTotalFrames(), frames);

    director->startAnimation();
    EXPECT_TRUE(director->isAnimating());
    EXPECT_TRUE(app->isMainLoopRunning());
    frame();
    EXPECT_EQ(director->getTotalFrames(), frames + 1);
}

TEST_F(DirectorTest, AutoreleasedObjectsLiveUntilTheEndOfTheFrame)
{
    launch();
    bool deleted = false;
    // Creates one autoreleased object from inside a frame and notes whether it survived the call.
    // The made flag limits this to the first update.
    struct Maker : CCObject {
        bool* deleted = nullptr;
        bool aliveAfterCreate = false;
        void update(float) override
        {
            if (!made) {
                made = true;
                (new Tracked(deleted))->autorelease();
                // Sampled here because the pool has been drained by the time frame() returns, when
                // the test could no longer tell a late deletion from an immediate one.
                aliveAfterCreate = !*deleted;
            }
        }
        bool made = false;
    };
    auto* maker = new Maker();
    maker->deleted = &deleted;
    CCDirector::sharedDirector()->getScheduler()->scheduleUpdateForTarget(maker, 0, false);
    frame();
    EXPECT_TRUE(maker->aliveAfterCreate);
    EXPECT_TRUE(deleted) << "drained at the end of the frame that made it";
    // The fixture knows nothing of this target, so the test unschedules it before giving up its
    // reference.
    CCDirector::sharedDirector()->getScheduler()->unscheduleUpdateForTarget(maker);
    maker->release();
}

TEST_F(DirectorTest, RestartRequestedInsideAScriptCallbackRunsAtTheStartOfTheNextFrame)
{
    CCDirector* director = CCDirector::sharedDirector();
    // Picks the function that the next installScript call schedules. The first call uses 7, which
    // requests the restart; the relaunch uses 8, which the callback ignores. With 7 again, the new
    // scripts would ask for another restart.
    int scriptHandler = 7;
    auto installScript = [&] {
        auto* engine = new RecordingScriptEngine(&scriptLog);
        engine->onSchedule = [&, engine](int handler) {
            (void)engine;
            if (handler == 7) {
                director->restartDirector();
                scriptLog.push_back("restart requested");
            }
        };
        CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
        director->getScheduler()->scheduleScriptFunc(static_cast<unsigned int>(scriptHandler), 0, false);
        scriptHandler = 8;  // the relaunched scripts schedule a harmless function
        CCScene* scene = CCScene::create();
        // The tag and the handler number make the scene recognisable in the script log, as "node
        // 1" and "remove handler 21".
        scene->setTag(1);
        scene->registerScriptHandler(21);
        director->runWithScene(scene);
    };
    launch();
    // The application does not exist before launch(), so its first launch runs without the hook.
    // The scripts are therefore installed by hand once, and the hook serves the relaunch.
    app->onLaunch = installScript;
    installScript();
    frame();  // the scene enters; the script timer starts counting
    frame();  // the script asks for a restart
    EXPECT_EQ(scriptLog.back(), "restart requested");
    EXPECT_TRUE(director->isRestartRequested());
    EXPECT_EQ(std::count(log.begin(), log.end(), "launch"), 1) << "nothing restarts inside the script call";

    // Leaves just the restart frame in the log, so the expected order can be compared from its
    // first entry.
    scriptLog.clear();
    frame();
    EXPECT_FALSE(director->isRestartRequested());
    EXPECT_EQ(std::count(log.begin(), log.end(), "launch"), 2);
    // The old scene left and was cleaned up while the old engine still ran; everything it
    // scheduled was dropped; then the engine went and the launch installed a new one.
    const std::vector<std::string> expectedStart = {
        "remove handler 7", "node 1 exitTransitionStart", "node 1 exit", "node 1 cleanup", "remove handler 21",
        "engine deleted",
    };
    // Stops the test on a short log, because the next line reads six entries from the start.
    ASSERT_GE(scriptLog.size(), expectedStart.size());
    EXPECT_EQ(std::vector<std::string>(scriptLog.begin(), scriptLog.begin() + 6), expectedStart);
    EXPECT_NE(CCScriptEngineManager::sharedManager()->getScriptEngine(), nullptr);
    EXPECT_EQ(std::count(scriptLog.begin(), scriptLog.end(), "schedule 7"), 0);
    EXPECT_NE(director->getRunningScene(), nullptr) << "the relaunched scripts run their own scene";
    EXPECT_FALSE(director->isPaused());
}

TEST_F(DirectorTest, RestartEmptiesTheSpriteFrameCache)
{
    // A relaunch after the game's files changed must load its sheets anew: frames cached by the
    // old scripts (holding the old textures) would otherwise keep their names.
    launch();
    // No texture is needed, as the test looks at the identity of the frame and its reference
    // count.
    CCSpriteFrame* old = CCSpriteFrame::createWithTexture(nullptr, CCRectMake(0, 0, 8, 8));
    // Keeps the frame alive after the cache drops it, so its count can still be read.
    old->retain();
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFrame(old, "hero.png");
    ASSERT_EQ(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("hero.png"), old);
    // Draining the pool takes the count from 3 to 2, leaving the test's reference and the cache's.
    frame();
    EXPECT_EQ(old->retainCount(), 2u);

    CCDirector::sharedDirector()->restartDirector();
    frame();
    EXPECT_EQ(std::count(log.begin(), log.end(), "launch"), 2);
    EXPECT_EQ(old->retainCount(), 1u) << "the cache let go of the old frame";
    EXPECT_EQ(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("hero.png"), nullptr);
    old->release();
}

TEST_F(DirectorTest, RestartForgetsTheFileLookupCache)
{
    TempFolder folder("engine_restart");
    const std::string root = folder.path();
    plat::setAppLocations({root + "/home", root + "/bundle", {}});
    ASSERT_TRUE(plat::fs::createDirectories(root + "/bundle").ok);
    ASSERT_TRUE(plat::fs::writeFileAtomic(root + "/bundle/data.txt", "x").ok);
    CCFileUtils::purgeFileUtils();  // take up the new bundle
    CCFileUtils* files = CCFileUtils::sharedFileUtils();
    // This lookup finds the file and fills the cache that the next steps rely on.
    EXPECT_EQ(files->fullPathForFilename("data.txt"), root + "/bundle/data.txt");
    ASSERT_TRUE(plat::fs::removeFile(root + "/bundle/data.txt").ok);
    EXPECT_EQ(files->fullPathForFilename("data.txt"), root + "/bundle/data.txt") << "answered from the cache";
    // Taken before the extra path is added, as the state the restart must return to.
    const std::vector<std::string> defaultPaths = files->getSearchPaths();
    files->addSearchPath((root + "/home/Documents/update").c_str());  // as the old scripts' hot update did

    launch();
    CCDirector::sharedDirector()->restartDirector();
    frame();
    EXPECT_EQ(std::count(log.begin(), log.end(), "launch"), 2);
    // The file is gone, so a fresh search finds nothing and hands back the bare name. A surviving
    // cache would still give the bundle path.
    EXPECT_EQ(CCFileUtils::sharedFileUtils()->fullPathForFilename("data.txt"), "data.txt");
    EXPECT_EQ(CCFileUtils::sharedFileUtils()->getSearchPaths(), defaultPaths)
        << "the relaunched scripts start from fresh file utilities";
    // Drops the utilities made against this test's folders, so the next user builds new ones.
    CCFileUtils::purgeFileUtils();
}
