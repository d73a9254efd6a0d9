/*
 * Checks the background pool, the way its tasks hand results to the main thread, and the once
 * flag. Tasks given to dispatchGlobal() run on pool threads; work they pass to dispatchMain()
 * waits until the test runs the main loop. State touched on the pool is atomic or locked, while
 * values used only on the main thread are plain.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "RuntimeFixture.h"

using namespace std::chrono_literals;
using plat::RunLoop;

using DispatchTest = ManualTimeTest;

TEST_F(DispatchTest, GlobalWorkHandsItsResultBackToTheMainThread) {
    std::atomic<bool> ranOffMain{false};
    bool resultOnMain = false;
    int result = 0;
    plat::dispatchGlobal([&] {
        ranOffMain = !RunLoop::isMainThread();
        const int computed = 6 * 7;
        plat::dispatchMain([&, computed] {
            resultOnMain = RunLoop::isMainThread();
            result = computed;
        });
    });
    // The loop waits for the pool's work rather than giving up while it is still running.
    EXPECT_TRUE(loop().runUntil([&] { return result != 0; }, 30s));
    EXPECT_TRUE(ranOffMain);
    EXPECT_TRUE(resultOnMain);
    EXPECT_EQ(result, 42);
}

TEST_F(DispatchTest, ManyTasksAllRunOnASmallPool) {
    constexpr int kTasks = 200;
    std::atomic<int> done{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    int onMain = 0;
    for (int i = 0; i < kTasks; ++i)
        plat::dispatchGlobal([&] {
            {
                std::lock_guard lock(m);
                threads.insert(std::this_thread::get_id());
            }
            ++done;
            plat::dispatchMain([&] { ++onMain; });
        });
    plat::waitGlobalIdle();
    EXPECT_EQ(done, kTasks);
    EXPECT_LE(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // waitGlobalIdle() covers only the pool; the 200 main thread tasks queued by then run here,
    // which is why onMain is checked afterwards.
    loop().runUntilIdle();
    EXPECT_EQ(onMain, kTasks);
}

TEST_F(DispatchTest, AThrowingTaskDoesNotStopThePool) {
    std::atomic<int> done{0};
    plat::dispatchGlobal([] { throw std::runtime_error("background failure"); });
    // Queued after the throwing task, so all eight finish only if the exception did not take the
    // pool down.
    for (int i = 0; i < 8; ++i) plat::dispatchGlobal([&] { ++done; });
    plat::waitGlobalIdle();
    EXPECT_EQ(done, 8);
}

TEST_F(DispatchTest, OnceRunsExactlyOnceAcrossThreads) {
    plat::OnceFlag flag;
    std::atomic<int> calls{0};
    for (int i = 0; i < 16; ++i) plat::dispatchGlobal([&] { plat::dispatchOnce(flag, [&] { ++calls; }); });
    plat::waitGlobalIdle();
    // A late call from the main thread, after sixteen on the pool, must find the flag already
    // used.
    plat::dispatchOnce(flag, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}
