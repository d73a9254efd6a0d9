/*
 * Sets thread names inside a short-lived thread and checks them there and in the caller, whose own
 * name must not change.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/Thread.h"

TEST(ThreadName, NamesTheCallingThreadOnlyAndCutsLongNames) {
    const std::string before = plat::currentThreadName();
    std::string named, cut;
    std::thread([&] {
        plat::setCurrentThreadName("ZKNetworkEngine");
        named = plat::currentThreadName();
        // 15 bytes are kept; "ZKNetworkEngine" has exactly 15 and fits.
        plat::setCurrentThreadName("a-name-longer-than-fifteen-bytes");
        cut = plat::currentThreadName();
    }).join();
    EXPECT_EQ(named, "ZKNetworkEngine");
    EXPECT_EQ(cut, "a-name-longer-t");
    EXPECT_EQ(plat::currentThreadName(), before) << "other threads keep their names";
}
