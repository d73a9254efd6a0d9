/*
 * Checks the main run loop: tasks posted from any thread, one-shot and repeating timers, and the
 * ways of driving them. runOnce() makes one pass and returns how many callbacks it ran,
 * runUntilIdle() repeats until nothing is due, runUntil() also watches a condition, and run()
 * blocks until stop(). Most tests use the fixture's manual clock, where a timer becomes due only
 * after the test advances the time. Work added by a callback waits for the next pass, which keeps
 * a single pass finite.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeFixture.h"

using namespace std::chrono_literals;
using plat::RunLoop;

using RunLoopTest = ManualTimeTest;

TEST_F(RunLoopTest, TasksRunInOrderAndLaterPostsWaitForTheNextPass) {
    std::vector<std::string> seen;
    loop().post([&] {
        seen.push_back("a");
        loop().post([&] { seen.push_back("c"); });
    });
    loop().post([&] { seen.push_back("b"); });
    // The pass takes the two tasks queued when it began. "c" is posted while "a" runs, so it is
    // left for the next pass, after "b".
    EXPECT_EQ(loop().runOnce(), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(loop().runOnce(), 1u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(loop().runOnce(), 0u);
}

TEST_F(RunLoopTest, TaskPostedFromAWorkerRunsOnTheMainThread) {
    EXPECT_TRUE(RunLoop::isMainThread());
    bool workerWasMain = true;
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&] {
        workerWasMain = RunLoop::isMainThread();
        RunLoop::main().post([&] { ranOnMain = RunLoop::isMainThread(); });
    });
    // Joining first means the plain bool written by the worker can be read here without a race,
    // and the task is surely queued before the loop runs.
    worker.join();
    EXPECT_FALSE(workerWasMain);
    loop().runUntilIdle();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, PostsFromManyThreadsKeepEachThreadsOrder) {
    constexpr int kThreads = 4, kEach = 200;
    // The vectors need no lock: the workers only post, and every push_back runs on the main thread
    // once they have been joined. Order is promised within one worker's posts, not between
    // workers.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) RunLoop::main().post([&, t, i] { seen[t].push_back(i); });
        });
    for (auto& w : workers) w.join();
    loop().runUntilIdle();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceWhenDue) {
    int fired = 0;
    loop().addTimer(100ms, false, [&] { ++fired; });
    EXPECT_EQ(loop().nextTimerIn(), 100ms);
    loop().runUntilIdle();
    EXPECT_EQ(fired, 0);
    // 99 ms is one short of the due time; the next 1 ms reaches exactly 100 ms, and a timer fires
    // at its due time, not only after it.
    clock_.advance(99ms);
    loop().runUntilIdle();
    EXPECT_EQ(fired, 0);
    clock_.advance(1ms);
    loop().runUntilIdle();
    EXPECT_EQ(fired, 1);
    clock_.advance(1s);
    loop().runUntilIdle();
    EXPECT_EQ(fired, 1);
    // A negative duration means that no timer is waiting, so the one-shot timer has been dropped
    // after firing.
    EXPECT_LT(loop().nextTimerIn(), 0ns);
}

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerPeriodWithoutCatchingUp) {
    int fired = 0;
    loop().addTimer(10ms, true, [&] { ++fired; });
    struct Step { std::chrono::milliseconds advance; int expected; };
    const Step steps[] = {
        {5ms, 0},   // t=5: not yet
        {5ms, 1},   // t=10: first period
        {10ms, 2},  // t=20
        {35ms, 3},  // t=55: three periods passed, one firing only
        {4ms, 3},   // t=59: next boundary is 60, the cadence is kept
        {1ms, 4},   // t=60
    };
    for (const Step& s : steps) {
        clock_.advance(s.advance);
        loop().runUntilIdle();
        EXPECT_EQ(fired, s.expected) << "after advancing " << s.advance.count() << "ms";
    }
    clock_.advance(100ms);
    // From t=60 to t=160 ten boundaries pass, yet the pass runs one firing and the following pass
    // finds nothing due.
    EXPECT_EQ(loop().runOnce(), 1u);
    EXPECT_EQ(loop().runOnce(), 0u);
}

TEST_F(RunLoopTest, CancelledTimerNeverFires) {
    int fired = 0;
    const auto id = loop().addTimer(10ms, true, [&] { ++fired; });
    clock_.advance(50ms);  // due, but cancelled before the loop runs
    loop().cancelTimer(id);
    loop().runUntilIdle();
    EXPECT_EQ(fired, 0);
    loop().cancelTimer(id);        // twice is harmless
    loop().cancelTimer(123456);    // unknown id too
    EXPECT_LT(loop().nextTimerIn(), 0ns);
}

TEST_F(RunLoopTest, TimerCancelledByAnotherCallbackInTheSamePassDoesNotFire) {
    std::vector<std::string> seen;
    plat::TimerId second = 0;
    loop().addTimer(10ms, false, [&] {
        seen.push_back("first");
        loop().cancelTimer(second);
    });
    second = loop().addTimer(10ms, true, [&] { seen.push_back("second"); });
    clock_.advance(10ms);
    // Both timers are due in this pass. The first cancels the second before its turn, and the
    // cancelled one is not counted either, hence 1.
    EXPECT_EQ(loop().runOnce(), 1u);
    clock_.advance(1s);
    loop().runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

TEST_F(RunLoopTest, RepeatingTimerMayCancelItself) {
    int fired = 0;
    plat::TimerId id = 0;
    id = loop().addTimer(10ms, true, [&] {
        // The timer cancels itself while its own callback runs. It must not be scheduled again
        // afterwards, so the three remaining periods add nothing to the count of 2.
        if (++fired == 2) loop().cancelTimer(id);
    });
    for (int i = 0; i < 5; ++i) {
        clock_.advance(10ms);
        loop().runUntilIdle();
    }
    EXPECT_EQ(fired, 2);
}

TEST_F(RunLoopTest, TimerAddedByACallbackWaitsForItsOwnTime) {
    int inner = 0;
    loop().addTimer(0ms, false, [&] { loop().addTimer(0ms, false, [&] { ++inner; }); });
    EXPECT_EQ(loop().runOnce(), 1u);  // the new timer is not run in the same pass
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(loop().runOnce(), 1u);
    EXPECT_EQ(inner, 1);
}

TEST_F(RunLoopTest, RunUntilWithManualClockReturnsWhenIdle) {
    int hops = 0;
    std::function<void()> hop = [&] {
        // Each hop posts the next, which waits for another pass, so reaching 3 takes three passes
        // inside one runUntil() call.
        if (++hops < 3) loop().post(hop);
    };
    loop().post(hop);
    EXPECT_TRUE(loop().runUntil([&] { return hops == 3; }, 10s));

    // Nothing left to do and time does not move by itself: false at once, not after 10 s.
    loop().addTimer(1s, false, [] {});
    const auto before = clock_.now();
    EXPECT_FALSE(loop().runUntil([] { return false; }, 10s));
    EXPECT_EQ(clock_.now(), before);
}

TEST_F(RunLoopTest, RunUntilSeesTimersOnceTheClockMoves) {
    bool done = false;
    loop().addTimer(2s, false, [&] { done = true; });
    // A task advancing the clock stands in for time passing while the loop runs.
    loop().addTimer(1s, true, [&] { clock_.advance(1s); });
    // At t=1 s the repeating timer is due and its callback moves the clock to t=2 s. That makes
    // the other timer due, so runUntil() must look at the timers again after each pass.
    clock_.advance(1s);
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 5s));
}

TEST_F(RunLoopTest, TaskThatThrowsKeepsTheRestQueued) {
    std::vector<int> seen;
    loop().post([&] { seen.push_back(1); });
    loop().post([] { throw std::runtime_error("boom"); });
    loop().post([&] { seen.push_back(3); });
    // The exception leaves runOnce() after the throwing task has been taken from the queue. The
    // next run therefore goes on with 3 and does not throw again.
    EXPECT_THROW(loop().runOnce(), std::runtime_error);
    EXPECT_EQ(seen, std::vector<int>{1});
    loop().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST_F(RunLoopTest, RunBlocksUntilStoppedFromAnotherThread) {
    std::vector<int> seen;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) RunLoop::main().post([&, i] { seen.push_back(i); });
        // The stop is posted last from the same thread, so the three earlier tasks run before
        // run() returns. It works even if the worker posts before run() has started.
        RunLoop::main().post([] { RunLoop::main().stop(); });
    });
    loop().run();
    worker.join();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST_F(RunLoopTest, RunWakesForARealTimer) {
    // A null clock brings back the real one, so run() has to wait through three true 1 ms periods.
    plat::setClock(nullptr);
    int fired = 0;
    loop().addTimer(1ms, true, [&] {
        if (++fired == 3) loop().stop();
    });
    loop().run();
    EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, ManualClockRecordsSleepsAndKeepsWallTime) {
    plat::ManualClock c(1000.0);
    c.sleep(250ms);
    c.advanceSeconds(0.75);
    c.advance(-5s);  // never goes back
    // 250 ms slept plus 750 ms advanced gives 1 s, and the negative step is ignored. The wall time
    // moves along from its start: 1000 + 1 = 1001. Only the sleep is recorded, not the advances.
    EXPECT_EQ(c.now(), 1s);
    EXPECT_DOUBLE_EQ(c.wallSeconds(), 1001.0);
    EXPECT_EQ(c.sleeps(), std::vector<plat::Clock::Duration>{250ms});
    EXPECT_EQ(&plat::clock(), &clock_);
    plat::setClock(nullptr);
    EXPECT_NE(dynamic_cast<plat::RealClock*>(&plat::clock()), nullptr);
    EXPECT_GT(plat::clock().wallSeconds(), 1.6e9);
}
