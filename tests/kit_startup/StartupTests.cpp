// The kit's start-up chain driven step by step: the game-package check and its statuses, the
// bounded retries, the component check and its fallbacks, the choice after an answered check,
// the blocking and the background update, and the resume after an accepted game update.
#include "StartupFixture.h"

#include <cstdint>

#include "ZKAppPlatformStaticKitUtil.h"
#include "ZKProgressView.h"

namespace {

const std::string kLoading = "showStatus 玩命加载中，即将进入游戏";
const std::string kGameCheck = "showStatus 检查游戏更新中...";
const std::string kDylibCheck = "showStatus 正在检查更新资源";

// Carries nothing but the status, which is enough for each answer that does not offer a package.
ZKGameInfoRef reply(std::int64_t status) {
    auto info = std::make_shared<ZKGameInfoDM>();
    info->setUpdateStatus(status);
    return info;
}

std::shared_ptr<ZKDylibInfo> offer(std::optional<std::string> version, bool forced = false) {
    auto info = std::make_shared<ZKDylibInfo>();
    info->setVersion(std::move(version));
    info->setIsForced(forced);
    return info;
}

// Keeps a list of its own, apart from the service's events. Tests can check what the observer was
// told, but not how those calls interleave with the panel and manager calls.
class CountingObserver : public XQAppPlatformServiceDelegate {
public:
    void xqAppPlatformServiceDidUpdateDylibSuccess(XQAppPlatformService&) override { events.push_back("observer.success"); }
    void xqAppPlatformServiceDidCheckDylibUpdateFailed(XQAppPlatformService&) override { events.push_back("observer.checkFailed"); }
    void xqAppPlatformServiceDidUpdateDylibFailed(XQAppPlatformService&) override { events.push_back("observer.updateFailed"); }
    Events events;
};

TEST_F(StartupTest, GameCheckStatusesGoOnOrStopWithTheirText) {
    struct Case {
        std::int64_t status;
        const char* message;  // nullptr: the start-up goes on to the component set-up
    };
    // 1 and the tested values from 1001 up go on; 2 to 8, 1000 and the negative ones stop. A
    // status of 2^32 + 1500 has 1500 in its low 32 bits and goes on. 2^32 + 3 stops as 3 does, but
    // shows the unknown-error text instead of 3's own, so the text is not chosen from the low bits
    // alone.
    const Case cases[] = {
        {1, nullptr},
        {1001, nullptr},
        {1500, nullptr},
        {32767, nullptr},
        {(std::int64_t(1) << 32) + 1500, nullptr},  // only the low 32 bits count
        {2, "游戏BundleId不正确，请联系运营"},
        {3, "后台配置不存在此App，请联系运营"},
        {4, "资源库中尚未同步此App，请联系运营！"},
        {5, "请求参数错误！"},
        {6, "App不存在或资源尚未同步成功，请联系运营！"},
        {7, "无效的Appkey，请重新配置游戏信息！"},
        {8, "未知错误，请联系运营！"},
        {1000, "未知错误，请联系运营！"},
        {-1, "未知错误，请联系运营！"},
        {-32768, "未知错误，请联系运营！"},
        {(std::int64_t(1) << 32) + 3, "未知错误，请联系运营！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        service = std::make_shared<TestService>(events);
        quits.clear();
        service->setUpXQAppPlatformService();
        EXPECT_EQ(take(), (Events{kGameCheck, "ipa.check"}));
        service->xqGameIpaManagerDidCheckUpdate(service->ipa(), reply(c.status));
        if (!c.message) {
            EXPECT_EQ(take(), (Events{kLoading, "dylib.setup"}));
            EXPECT_EQ(alert(), "");
            // A status that goes on leaves no alert to press, so the remaining checks do not
            // apply.
            continue;
        }
        EXPECT_EQ(take(), (Events{"hideStatus animated"}));
        EXPECT_EQ(alert(), std::string("温馨提示|") + c.message + "|确定");
        // Showing the text does not quit by itself; the process ends only when the player
        // confirms.
        EXPECT_TRUE(quits.empty());
        press(0);
        EXPECT_EQ(quits, (std::vector<int>{0}));
        EXPECT_EQ(alert(), "");
        take();
    }
}

TEST_F(StartupTest, FourFailedGameChecksThenTheSetUpWithoutAlert) {
    service->setUpXQAppPlatformService();
    // The start sends the first request and failures one to three each send another, which makes
    // four requests. The fourth failure sends none and goes on to the set-up, so an unreachable
    // server cannot block the start.
    for (int i = 0; i < 4; ++i) service->xqGameIpaManagerDidFailedCheckUpdate(service->ipa());
    EXPECT_EQ(take(), (Events{kGameCheck, "ipa.check", kGameCheck, "ipa.check", kGameCheck, "ipa.check", kGameCheck,
                              "ipa.check", kLoading, "dylib.setup"}));
    EXPECT_EQ(alert(), "");
    EXPECT_TRUE(quits.empty());
}

TEST_F(StartupTest, AnAnsweredGameCheckResetsTheRetryCount) {
    service->setUpXQAppPlatformService();
    service->xqGameIpaManagerDidFailedCheckUpdate(service->ipa());
    service->xqGameIpaManagerDidFailedCheckUpdate(service->ipa());
    // Two failures were counted. Without the reset by the answer below, a later check would have
    // one retry left instead of three.
    EXPECT_EQ(service->gameCheckUpdateTime(), 2);
    service->xqGameIpaManagerDidCheckUpdate(service->ipa(), reply(1));
    EXPECT_EQ(service->gameCheckUpdateTime(), 0);
    take();
    // A new check (the facade may start one) gets its three retries again.
    service->checkGameUpdate();
    // The first pair in the expected list comes from the direct call above, the other three from
    // these failures. The next failure finds the retries used up and moves on.
    for (int i = 0; i < 3; ++i) service->xqGameIpaManagerDidFailedCheckUpdate(service->ipa());
    EXPECT_EQ(take(), (Events{kGameCheck, "ipa.check", kGameCheck, "ipa.check", kGameCheck, "ipa.check", kGameCheck,
                              "ipa.check"}));
    service->xqGameIpaManagerDidFailedCheckUpdate(service->ipa());
    EXPECT_EQ(take(), (Events{kLoading, "dylib.setup"}));
}

TEST_F(StartupTest, SetUpThenComponentCheck) {
    startToSetup();
    take();
    // The flag turns true when the component check is sent, not when the set-up begins.
    EXPECT_FALSE(service->dylibUpdateHasChecked());
    service->dylib().finishSetup(false);  // the flag is not looked at
    EXPECT_EQ(take(), (Events{kDylibCheck, "dylib.check"}));
    EXPECT_TRUE(service->dylibUpdateHasChecked());
}

TEST_F(StartupTest, ComponentCheckFailuresWith999AreRetriedThreeTimes) {
    struct Case {
        bool existsInDoc;
        Events after;
        const char* alert;
    };
    // What follows the last retry depends on the Documents copy. If it exists it is loaded and the
    // player sees no alert. If not, there is nothing to fall back on, so an alert offers to quit
    // or retry. The observer hears of the failed check in both cases.
    const Case cases[] = {
        {true, {"load", "observer.checkFailed"}, ""},
        {false, {"hideStatus animated", "observer.checkFailed"}, "检查更新失败|检查更新失败，服务器呵呵了!|退出,重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existsInDoc ? "Documents copy present" : "no Documents copy");
        service = std::make_shared<TestService>(events);
        auto observer = std::make_shared<CountingObserver>();
        service->setDelegate(observer);
        // Must come before startToCheck(), since the manager copies the script when it is made.
        service->script.existsInDoc = c.existsInDoc;
        startToCheck();
        // The first request was already sent in startToCheck() and its events dropped, so three
        // failures show exactly the three retries. The fourth failure below ends them.
        for (int i = 0; i < 3; ++i) service->dylibManagerDidCheckUpdateFailed(service->dylib(), 999);
        EXPECT_EQ(take(), (Events{kDylibCheck, "dylib.check", kDylibCheck, "dylib.check", kDylibCheck, "dylib.check"}));
        service->dylibManagerDidCheckUpdateFailed(service->dylib(), 999);
        Events got = take();
        // The observer's events are appended after the service's own, so one comparison covers
        // both lists. Their order relative to each other is not tested.
        got.insert(got.end(), observer->events.begin(), observer->events.end());
        EXPECT_EQ(got, c.after);
        EXPECT_EQ(alert(), c.alert);
        if (c.existsInDoc) continue;
        // "重试": one request; a further 999 shows the alert again at once.
        press(1);
        EXPECT_EQ(take(), (Events{kDylibCheck, "dylib.check"}));
        service->dylibManagerDidCheckUpdateFailed(service->dylib(), 999);
        EXPECT_EQ(take(), (Events{"hideStatus animated"}));
        // The alert's retry does not refill the automatic retries: one failure is enough to bring
        // the alert back.
        EXPECT_EQ(alert(), c.alert);
        press(0);
        EXPECT_EQ(quits, (std::vector<int>{0}));
    }
}

TEST_F(StartupTest, OtherCheckFailuresAreNotRetried) {
    // Code 999 is the one that is retried. With these two codes a single failure goes straight to
    // the Documents copy, without another request.
    for (std::int64_t code : {std::int64_t(-1), std::int64_t(404)}) {
        SCOPED_TRACE(code);
        service = std::make_shared<TestService>(events);
        service->script.existsInDoc = true;
        startToCheck();
        service->dylibManagerDidCheckUpdateFailed(service->dylib(), code);
        EXPECT_EQ(take(), (Events{"load"}));
    }
}

TEST_F(StartupTest, AnAnsweredCheckResetsTheComponentRetryCount) {
    startToCheck();
    service->dylibManagerDidCheckUpdateFailed(service->dylib(), 999);
    EXPECT_EQ(service->dylibCheckUpdateTime(), 1);
    // The answer says there is no update, so no version record comes with it.
    service->dylibManagerDidCheckUpdateSuccess(service->dylib(), false, nullptr);
    EXPECT_EQ(service->dylibCheckUpdateTime(), 0);
    // One retry for the 999, then the load once the check is answered.
    EXPECT_EQ(take(), (Events{kDylibCheck, "dylib.check", "load"}));
}

TEST_F(StartupTest, AnsweredCheckChoosesBetweenLoadRestoreBackgroundAndBlockingUpdate) {
    // Labels for the four outcomes. They are used only inside this test to pick the expected
    // events below.
    const std::string blocking = "blocking", background = "background", load = "load", restore = "restore";
    struct Case {
        const char* what;
        std::optional<std::string> offered, doc, bundle;
        bool forced, verifies;
        std::string expected;
    };
    // First the offer is compared with the Documents version. If it is not below it, or Documents
    // has no version, the update runs in the background when the copy verifies and the offer is
    // not forced; otherwise it blocks. If it is below, an offer above the bundle blocks, as in the
    // second row: versions compare part by part, so 1.9 is below 1.10 yet above 1.8. An offer not
    // above the bundle loads the Documents copy if that has the bundle's version and verifies, and
    // restores the bundle copy otherwise.
    const Case cases[] = {
        {"same version, verified, not forced", "2.0.1", "2.0.1", "1.0", false, true, background},
        {"1.10 is above 1.9, which is above 1.8", "1.9", "1.10", "1.8", false, true, blocking},
        {"offer below Documents, Documents differs from bundle", "1.8", "1.10", "1.8", false, true, restore},
        {"offer below Documents and bundle, Documents is the bundle's", "1.8", "1.10", "1.10", false, true, load},
        {"offer below both, Documents does not verify", "1.8", "1.10", "1.10", false, false, restore},
        {"all equal, verified", "1.8", "1.8", "1.8", false, true, background},
        {"newer, verified, not forced", "2.0", "1.9", "1.9", false, true, background},
        {"newer, forced", "2.0", "1.9", "1.9", true, true, blocking},
        {"same version, forced", "1.8", "1.8", "1.8", true, true, blocking},
        {"newer, Documents does not verify", "2.0", "1.9", "1.9", false, false, blocking},
        {"no Documents version: not below it", "1.0", std::nullopt, "1.0", false, false, blocking},
        {"no Documents version, verified", "1.0", std::nullopt, "1.0", false, true, background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service = std::make_shared<TestService>(events);
        service->script = DylibScript{c.doc, c.bundle, c.verifies, true, true};
        startToCheck();
        service->dylibManagerDidCheckUpdateSuccess(service->dylib(), true, offer(c.offered, c.forced));
        // The order matters: the restore copies on a background queue and then hands back to the
        // main loop. Running the loop first would miss the load that follows the copy.
        plat::waitGlobalIdle();
        loop().runUntilIdle();
        Events got = take();
        if (c.expected == blocking) {
            // There is no load in this list, because a blocking update holds the start-up until
            // the new component is in place.
            EXPECT_EQ(got, (Events{"hideStatus animated", "showProgress", "setProgressMsg 正在同步资源，请稍后...", "dylib.update"}));
            EXPECT_TRUE(service->dylibBlockingUpdate());
        } else if (c.expected == background) {
            // The update is requested first and the load follows at once, so the game starts with
            // the present copy while the download runs.
            EXPECT_EQ(got, (Events{"hideStatus animated", "dylib.update", "load"}));
            EXPECT_FALSE(service->dylibBlockingUpdate());
        } else if (c.expected == restore) {
            // The loading text stays up during the copy, and the load comes after it.
            EXPECT_EQ(got, (Events{kLoading, "load"}));
            EXPECT_EQ(service->dylib().copies.load(), 1);
        } else {
            EXPECT_EQ(got, (Events{"load"}));
        }
        if (c.expected != restore) {
            // Besides the restore, no outcome may overwrite the Documents copy with the bundle's.
            EXPECT_EQ(service->dylib().copies.load(), 0);
        }
    }
}

TEST_F(StartupTest, NoUpdateLoadsAndTellsTheObserver) {
    auto observer = std::make_shared<CountingObserver>();
    service->setDelegate(observer);
    startToCheck();
    service->dylibManagerDidCheckUpdateSuccess(service->dylib(), false, nullptr);
    EXPECT_EQ(take(), (Events{"load"}));
    // The observer is told of success for an answered check too, even when there was nothing to
    // update.
    EXPECT_EQ(observer->events, (Events{"observer.success"}));
}

TEST_F(StartupTest, RestoringTheBundleCopyReloadsTheSettingsOrRemovesAFailedCopy) {
    // A successful copy: the settings get the bundle's version and hash code.
    service->script = DylibScript{"1.10", "1.8", true, true, true};
    startToCheck();
    config->setDocDylibVersion(std::string("1.10"));
    // The offer 1.8 is below the Documents version 1.10 and equal to the bundle's 1.8, so this
    // answer leads to the restore.
    service->dylibManagerDidCheckUpdateSuccess(service->dylib(), true, offer("1.8"));
    plat::waitGlobalIdle();
    loop().runUntilIdle();
    EXPECT_EQ(take(), (Events{kLoading, "load"}));

    // A failed copy: the Documents component folder is removed, and the load follows anyway.
    service = std::make_shared<TestService>(events);
    // The last flag makes the copy fail; the versions are the same as above, so the same restore
    // is chosen.
    service->script = DylibScript{"1.10", "1.8", true, true, false};
    const std::string folder = sandbox.documents() + "/XQAppPlatformKitDylib.framework";
    // Puts a component file into the folder, so its absence at the end shows that the service
    // removed the folder with its content.
    writeText(folder + "/XQAppPlatformKitDylib.xq", "old");
    startToCheck();
    service->dylibManagerDidCheckUpdateSuccess(service->dylib(), true, offer("1.8"));
    plat::waitGlobalIdle();
    loop().runUntilIdle();
    EXPECT_EQ(take(), (Events{kLoading, "load"}));
    EXPECT_FALSE(plat::fs::exists(folder));
}

ZKDownloadTaskRef progressTask() {
    auto task = std::make_shared<ZKDownloadTask>();
    task->setTotalSize(4000000);
    task->setCurSize(1000000);
    task->setSpeed(250000);
    // The percentage is set separately from the sizes. It agrees with them here: 1000000 of
    // 4000000 is 25.
    task->setPercent(25);
    return task;
}

// Runs the start-up to a forced component update, which is blocking; returns the observer.
std::shared_ptr<CountingObserver> startBlockingUpdate(StartupTest& t, TestService& service) {
    auto observer = std::make_shared<CountingObserver>();
    service.setDelegate(observer);
    // The Documents copy verifies and the offer 2.0 is newer, which alone would give a background
    // update. The forced flag passed below is what makes it blocking.
    service.script = DylibScript{"1.0", "1.0", true, true, true};
    t.startToCheck();
    service.dylibManagerDidCheckUpdateSuccess(service.dylib(), true, offer("2.0", true));
    // The screen must stay on and the panel must be up while the update blocks. The callers rely
    // on both when they later check that these states end.
    EXPECT_TRUE(plat::Application::shared().idleTimerDisabled());
    EXPECT_TRUE(ZKProgressView::shown());
    t.take();
    // The observer has already received one success, from the answered check. Callers count it in
    // their expected lists.
    return observer;
}

TEST_F(StartupTest, BlockingUpdateShowsProgressThenSetsUpAgainOnTheMainQueueAndLoads) {
    auto observer = startBlockingUpdate(*this, *service);
    // The sizes reach the panel before the percentage, each through a call of its own.
    service->dylibManagerDownloading(service->dylib(), nullptr, progressTask());
    EXPECT_EQ(take(), (Events{"setProgressSizes 4000000 1000000 250000 -104", "setProgressValue 25"}));

    service->dylibManagerWillReplaceDylib(service->dylib());
    EXPECT_EQ(take(), (Events{"hideProgress animated with completion"}));
    // The fade runs on the manual clock, so without these steps its completion would not run and
    // the loading text would not appear.
    advanceInSteps(1.0);  // the panel fades out, then the overlay comes
    EXPECT_EQ(take(), (Events{kLoading}));
    EXPECT_FALSE(ZKProgressView::shown());

    auto* updated = service->dylibManager().get();
    service->dylibManagerDidUpdateSuccess(service->dylib());
    EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
    // The settings are read back from the manager's Documents copy, not from the offer. The script
    // still answers 1.0, so that is stored although 2.0 was offered. The code {1, 2} is likewise
    // that of the Documents copy.
    EXPECT_EQ(config->docDylibVersion(), std::optional<std::string>("1.0"));
    EXPECT_EQ(config->docDylibHashCode(), std::optional<plat::Data>(plat::Data{1, 2}));
    // The new set-up replaces the manager that called: it waits for the main queue.
    EXPECT_EQ(take(), (Events{kLoading}));
    // The manager is still inside its own callback at this point, so replacing it now would pull
    // it away from the running call.
    EXPECT_EQ(service->dylibManager().get(), updated);
    loop().runUntilIdle();
    EXPECT_EQ(take(), (Events{"dylib.setup"}));
    EXPECT_NE(service->dylibManager().get(), updated);
    service->dylib().finishSetup();
    // This second set-up ends in the load and not in another check, unlike the first one; checking
    // again would start the round anew.
    EXPECT_EQ(take(), (Events{"load"}));
    // One success for the answered check and one for the finished update.
    EXPECT_EQ(observer->events, (Events{"observer.success", "observer.success"}));
}

// The update ends and the component loads while the progress panel still fades out: the end
// of the fade does not bring the loading overlay back over the game.
TEST_F(StartupTest, AnUpdateThatEndsDuringTheProgressFadeLeavesNoOverlayBehind) {
    startBlockingUpdate(*this, *service);
    service->dylibManagerWillReplaceDylib(service->dylib());
    EXPECT_EQ(take(), (Events{"hideProgress animated with completion"}));
    // Comes without a clock step after the previous call, so the panel is still fading when the
    // update ends.
    service->dylibManagerDidUpdateSuccess(service->dylib());
    loop().runUntilIdle();
    service->dylib().finishSetup();
    // The loading text appears once, from the finished update. It is not shown by the fade, whose
    // completion is still to come.
    EXPECT_EQ(take(), (Events{kLoading, "dylib.setup", "load"}));
    advanceInSteps(1.0);  // the fade ends
    // The completion runs now and must see that the component has already loaded, or the overlay
    // would cover the game with nothing left to hide it.
    EXPECT_EQ(take(), (Events{}));
}

TEST_F(StartupTest, BlockingUpdateFailureOffersRetryAndQuit) {
    auto observer = startBlockingUpdate(*this, *service);
    // Fails while the panel shows: the panel goes first, then the alert.
    service->dylibManagerDidUpdateFailed(service->dylib());
    EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
    EXPECT_EQ(take(), (Events{"hideProgress animated with completion"}));
    // The clock is not moved here, so the alert does not depend on steps of the fade: the panel is
    // already gone when the alert stands.
    EXPECT_EQ(alert(), "更新失败|资源加载失败,是否重试!|退出,重试");
    EXPECT_FALSE(ZKProgressView::shown());
    EXPECT_EQ(observer->events, (Events{"observer.success", "observer.updateFailed"}));
    press(1);
    // Retrying starts the same blocking update again, panel first, without a new check. The idle
    // timer is switched off again as well.
    EXPECT_EQ(take(), (Events{"hideStatus animated", "showProgress", "setProgressMsg 正在同步资源，请稍后...", "dylib.update"}));
    EXPECT_TRUE(plat::Application::shared().idleTimerDisabled());

    // Fails after the panel was hidden for the replacement (a wrong archive): the alert at once.
    service->dylibManagerWillReplaceDylib(service->dylib());
    advanceInSteps(1.0);
    take();
    service->dylibManagerDidUpdateFailed(service->dylib());
    // No second hide is asked for, because the panel went away before the replacement began.
    EXPECT_EQ(take(), (Events{}));
    EXPECT_EQ(alert(), "更新失败|资源加载失败,是否重试!|退出,重试");
    EXPECT_TRUE(quits.empty());
    press(0);
    EXPECT_EQ(quits, (std::vector<int>{0}));
}

TEST_F(StartupTest, BackgroundUpdateIsSilent) {
    auto observer = std::make_shared<CountingObserver>();
    service->setDelegate(observer);
    // The offer equals the Documents version 2.0 and that copy verifies, so it is neither below it
    // nor blocking.
    service->script = DylibScript{"2.0", "1.0", true, true, true};
    startToCheck();
    // Set by hand, so the check after the answer shows that a background update switches the idle
    // timer back on. The failure case below does the same.
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(true);
    service->dylibManagerDidCheckUpdateSuccess(service->dylib(), true, offer("2.0"));
    EXPECT_EQ(take(), (Events{"hideStatus animated", "dylib.update", "load"}));
    EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
    // Progress and replacement are not shown.
    service->dylibManagerDownloading(service->dylib(), nullptr, progressTask());
    service->dylibManagerWillReplaceDylib(service->dylib());
    EXPECT_EQ(take(), (Events{}));
    // Success: only the settings; the new copy waits for the next launch.
    service->dylibManagerDidUpdateSuccess(service->dylib());
    // Would run a second set-up if one had been queued, as happens after a blocking update. The
    // empty list shows that none was.
    loop().runUntilIdle();
    EXPECT_EQ(take(), (Events{}));
    EXPECT_EQ(config->docDylibVersion(), std::optional<std::string>("2.0"));
    // Failure: nothing the player sees.
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(true);
    service->dylibManagerDidUpdateFailed(service->dylib());
    EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
    EXPECT_EQ(take(), (Events{}));
    EXPECT_EQ(alert(), "");
    // Silent for the player, not for the observer: it hears of the answered check, the success and
    // the failure.
    EXPECT_EQ(observer->events, (Events{"observer.success", "observer.success", "observer.updateFailed"}));
    EXPECT_EQ(service->dylibManagersMade, 1);
}

ZKGameInfoRef gameOffer(bool forced) {
    auto info = std::make_shared<ZKGameInfoDM>();
    // Status 0 is the answer that brings up the offer. The other statuses in these tests go on or
    // show an error text.
    info->setUpdateStatus(0);
    // Matches the identifier in the settings, so the alert shows this record's own description.
    info->setBundleId(std::string("com.quellan.game"));
    info->setUpdateDesc(std::string("新版本"));
    info->setIsUpdateForce(forced);
    info->setIpaUrl(std::string("https://dl.store.invalid/q.ipa"));
    return info;
}

// Delivers the event as if the player had left the application, without suspending it.
void resignActive() { plat::Application::shared().deliver(plat::AppEvent::ResignActive); }

TEST_F(StartupTest, ResignActiveResumesOnlyOnceAfterAnAcceptedUpdate) {
    plat::Application::shared().setOpenableSchemes({"xqhelperNS"});
    service->setUpXQAppPlatformService();
    resignActive();  // during the game-package check: nothing
    service->xqGameIpaManagerDidCheckUpdate(service->ipa(), gameOffer(false));
    EXPECT_EQ(alert(), "温馨提示|新版本| 忽略 , 更新 ,高速下载更新");
    resignActive();  // before the player answered: nothing
    // This one list covers both resigns above. No loading text and no set-up in it means that
    // neither had an effect.
    EXPECT_EQ(take(), (Events{kGameCheck, "ipa.check", "hideStatus animated"}));

    press(2);  // the companion installer
    // The acceptance is noted at the press. It is the condition that lets the next resign resume
    // the start-up.
    EXPECT_TRUE(service->gameBeginUpdate());
    EXPECT_EQ(plat::Application::shared().openedURLs(),
              (std::vector<std::string>{"xqhelperNS://duzuz?b=com.quellan.game&d=1&m=103"}));
    // Opening a companion does not suspend the application, so nothing goes on until the test
    // delivers the resign itself.
    EXPECT_EQ(take(), (Events{}));
    resignActive();
    EXPECT_EQ(take(), (Events{kLoading, "dylib.setup"}));
    resignActive();  // again while the set-up runs: no second set-up
    // The acceptance is used up by the first resume. Were it not, leaving the application again
    // would make a second manager and repeat the set-up.
    EXPECT_EQ(take(), (Events{}));
    EXPECT_EQ(service->dylibManagersMade, 1);
    service->dylib().finishSetup();
    EXPECT_EQ(take(), (Events{kDylibCheck, "dylib.check"}));
    resignActive();
    // Also after the component check was sent, a resign changes nothing.
    EXPECT_EQ(take(), (Events{}));
}

TEST_F(StartupTest, TheInstallLinkSuspendsTheApplicationAndTheStartUpGoesOn) {
    service->setUpXQAppPlatformService();
    service->xqGameIpaManagerDidCheckUpdate(service->ipa(), gameOffer(false));
    EXPECT_EQ(alert(), "温馨提示|新版本| 忽略 ,更新");
    take();
    // On Wi-Fi no network question comes between, so this press opens the link directly.
    press(1);
    EXPECT_EQ(plat::Application::shared().suspendCount(), 1);
    // The expected address is built from a second record with the same values, since it depends on
    // the content and not on the object.
    EXPECT_EQ(plat::Application::shared().openedURLs(),
              (std::vector<std::string>{ZKGameIpaManager::createServerPlistURL(*gameOffer(false))}));
    // The resign-active of the suspension arrived after the acceptance was noted.
    EXPECT_EQ(take(), (Events{kLoading, "dylib.setup"}));
    EXPECT_TRUE(quits.empty());
}

TEST_F(StartupTest, IgnoringTheOfferGoesOnWithTheSetUp) {
    service->setUpXQAppPlatformService();
    service->xqGameIpaManagerDidCheckUpdate(service->ipa(), gameOffer(false));
    take();
    press(0);
    // Ignoring goes on at once, without waiting for a resign, and leaves the update flag unset so
    // that later resigns do not resume anything.
    EXPECT_EQ(take(), (Events{kLoading, "dylib.setup"}));
    EXPECT_FALSE(service->gameBeginUpdate());
    service->dylib().finishSetup();
    // From here the chain is the usual one: an ignored offer does not skip the component check.
    EXPECT_EQ(take(), (Events{kDylibCheck, "dylib.check"}));
}

}  // namespace
