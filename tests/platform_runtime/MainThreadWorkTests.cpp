// What the main thread is busy with: marks nest, the innermost shows, and a mark made on
// another thread (a download on a worker) does not hide the main thread's.
#include <future>
#include <thread>

#include "RuntimeFixture.h"
#include "platform/runtime/MainThreadWork.h"

using plat::MainThreadWork;

using MainThreadWorkTest = ManualTimeTest;

TEST_F(MainThreadWorkTest, TheInnermostMarkOfTheMainThreadShows)
{
    EXPECT_EQ(MainThreadWork::current(), nullptr);
    {
        const MainThreadWork script("running a script");
        EXPECT_STREQ(MainThreadWork::current(), "running a script");
        {
            const MainThreadWork download("downloading a file");
            EXPECT_STREQ(MainThreadWork::current(), "downloading a file");
            std::promise<void> marked;
            std::promise<void> seen;
            std::thread worker([&] {
                const MainThreadWork elsewhere("loading a file");
                marked.set_value();
                seen.get_future().wait();
            });
            marked.get_future().wait();
            EXPECT_STREQ(MainThreadWork::current(), "downloading a file");
            seen.set_value();
            worker.join();
        }
        EXPECT_STREQ(MainThreadWork::current(), "running a script");
    }
    EXPECT_EQ(MainThreadWork::current(), nullptr);
}
