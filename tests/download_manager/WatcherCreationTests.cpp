// The network-type watcher made by several threads at once: in a program of its own, so that
// this test makes the process's one watcher rather than finding it made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Gate.h"
#include "ZKReachabilityManager.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/net/Reachability.h"

TEST(WatcherCreation, ThreadsAskingAtOnceShareOneWatcherReadOnce) {
    std::atomic<int> reads{0};
    std::atomic<bool> wifi{true};
    plat::setNetInterfaceSourceForTesting([&] {
        ++reads;
        plat::NetInterface i;
        i.name = wifi ? "wlan0" : "wwan0";
        i.devtype = wifi ? "wlan" : "wwan";
        i.up = true;
        i.hasAddress = true;
        return std::vector<plat::NetInterface>{i};
    });

    qtest::Gate start;
    constexpr int kThreads = 8;
    std::vector<ZKReachabilityManager*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.wait();
            got[t] = &ZKReachabilityManager::share();
        });
    }
    start.open();
    for (std::thread& t : threads) t.join();

    for (ZKReachabilityManager* watcher : got) EXPECT_EQ(watcher, got[0]);
    EXPECT_EQ(reads.load(), 1) << "one watcher, one reading at its creation";
    EXPECT_EQ(got[0]->reachabilityType(), 1);

    // One observer: a change notification makes one reading.
    wifi = false;
    plat::NotificationCenter::defaultCenter().post(plat::kReachabilityChangedNotification);
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(got[0]->reachabilityType(), 2);
    plat::setNetInterfaceSourceForTesting(nullptr);
}
