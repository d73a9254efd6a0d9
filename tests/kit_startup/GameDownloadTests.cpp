// The in-app game-package download: progress to the message panel, the retry alert and its
// buttons, the install once complete, and the cancel that loads the component.
#include "StartupFixture.h"

#include "ZKAppPlatformStaticKitUtil.h"

namespace {

// The record has just the force flag and an address, which is all these tests need. The flag
// decides what the left button of the failure alert does.
ZKGameInfoRef package(bool forced) {
    auto info = std::make_shared<ZKGameInfoDM>();
    info->setIsUpdateForce(forced);
    info->setIpaUrl(std::string("https://dl.store.invalid/q.ipa"));
    return info;
}

TEST_F(StartupTest, GameDownloadReportsProgressAndInstallsWhenComplete) {
    auto info = package(false);
    service->downloadGameUpdate(info);
    EXPECT_EQ(take(), (Events{"ipa.download"}));
    auto task = std::make_shared<ZKDownloadTask>();
    task->setTotalSize(9000);
    task->setCurSize(3000);
    task->setSpeed(1500);
    // The scripted manager only logs the request, so the test plays the manager and calls the
    // service itself. The panel gets total, current and speed in that order: 9000, 3000, 1500.
    service->xqGameIpaManagerDidDownloadling(service->ipa(), info, task);
    EXPECT_EQ(take(), (Events{"setDownloadSizes 9000 3000 1500 -104"}));
    // Set by hand, so that the check after the success proves the callback switched the idle timer
    // back on.
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(true);
    service->xqGameIpaManagerDidDownloadlingSuccess(service->ipa(), info);
    EXPECT_EQ(take(), (Events{"hideDownloadPanel", "ipa.install"}));
    EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
}

TEST_F(StartupTest, GameDownloadFailureButtons) {
    struct Case {
        bool forced;
        // Buttons count from 0 in the order of the alert text: 0 is quit or cancel, 1 is retry.
        // Only the forced case with 0 quits, with status 0.
        std::size_t press;
        Events after;
        std::vector<int> quits;
    };
    const Case cases[] = {
        {true, 0, {"hideDownloadPanel"}, {0}},
        {true, 1, {"hideDownloadPanel", "ipa.download"}, {}},
        {false, 0, {"hideDownloadPanel"}, {}},  // "取消" leaves the start-up where it is
        {false, 1, {"hideDownloadPanel", "ipa.download"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? "forced" : "not forced") + " press " + std::to_string(c.press));
        // All cases share one fixture, so each needs its own service and an empty quit list.
        service = std::make_shared<TestService>(events);
        quits.clear();
        auto info = package(c.forced);
        service->downloadGameUpdate(info);
        take();
        ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(true);
        service->xqGameIpaManagerDidDownloadlingFailed(service->ipa(), info);
        EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
        EXPECT_EQ(take(), (Events{"hideDownloadPanel"}));
        EXPECT_EQ(alert(), std::string("游戏更新失败|是否重试下载?|") + (c.forced ? "退出" : "取消") + ",重试");
        press(c.press);
        EXPECT_EQ(take(), c.after);
        EXPECT_EQ(quits, c.quits);
        EXPECT_EQ(alert(), "");
    }
}

TEST_F(StartupTest, CancellingTheGameDownloadLoadsTheComponent) {
    auto info = package(false);
    service->downloadGameUpdate(info);
    // The running download is cancelled before the component loads; the expected order holds both
    // steps.
    service->cancelDownloadGameUpdate(info);
    EXPECT_EQ(take(), (Events{"ipa.download", "ipa.cancel", "load"}));
}

}  // namespace
