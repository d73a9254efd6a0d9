// One send followed by the cancel of what it scheduled, with a list of N notifications
// already scheduled: the cost per pair should not grow with N (compare N = 100 with
// N = 20000 in the same run).
#include <benchmark/benchmark.h>

#include "LocalNotificationIOS.h"
#include "platform/services/LocalNotifications.h"
#include "platform/base/Log.h"

using cocos2d::extension::LocalNotificationIOS;

namespace {

void BM_SendAndCancel(benchmark::State& state)
{
    plat::LogCapture quiet;  // keeps the log lines off the console
    plat::InMemoryLocalNotifications service;
    plat::setLocalNotifications(&service);
    LocalNotificationIOS notifications;
    const int listed = static_cast<int>(state.range(0));
    for (int id = 0; id < listed; ++id) notifications.send(60, "reminder", 0, id, 0, 0);
    for (auto _ : state) {
        notifications.send(60, "extra", 0, -1, 0, 0);
        notifications.cancel(0, -1);
        quiet.clear();
    }
    plat::setLocalNotifications(nullptr);
}

}  // namespace

BENCHMARK(BM_SendAndCancel)->Arg(100)->Arg(20000);
BENCHMARK_MAIN();
