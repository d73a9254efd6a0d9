// Quitting: the process ends at once with the status asked for, after the log is out, even
// from inside a button's handler.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ui/Application.h"
#include "platform/base/Log.h"

namespace {

TEST(QuitDeathTest, EndsTheProcessAtOnceWithStatusZeroAfterTheLog) {
    EXPECT_EXIT(
        {
            plat::platformLog("last line before quitting");
            std::fputs("buffered output", stdout);  // still in stdout's buffer when the quit comes
            struct Noisy {
                ~Noisy() { std::fputs("a destructor ran", stderr); }
            } noisy;
            plat::exitProcessNow(0);
        },
        ::testing::ExitedWithCode(0), "last line before quitting\nApplication: the process ends now with status 0");
}

TEST(QuitDeathTest, NoDestructorRunsUnderTheQuittingFrame) {
    EXPECT_EXIT(
        {
            struct Noisy {
                ~Noisy() { std::fputs("a destructor ran\n", stderr); std::fflush(stderr); std::abort(); }
            } noisy;
            plat::exitProcessNow(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Quit, TestsCanWatchAQuitWithoutEndingTheRun) {
    int status = -1;
    auto previous = plat::setExitHookForTesting([&](int s) { status = s; });
    plat::exitProcessNow(0);
    EXPECT_EQ(status, 0);
    plat::setExitHookForTesting(previous);
}

}  // namespace
