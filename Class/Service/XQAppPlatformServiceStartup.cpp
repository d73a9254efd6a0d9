// The service's start-up chain: game-package check, component set-up and check, the choice
// between loading, restoring, a background and a blocking update, and the resume after an
// accepted game-package update.
#include <cstdint>

#include "XQAppPlatformService.h"
#include "ZKAlertPresenter.h"
#include "ZKAppPlatformStaticKitUtil.h"
#include "ZKKitPanels.h"
#include "platform/ui/Application.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"

namespace {

// Shown each time the chain gets past a question and heads for loading: no game update, an ignored
// offer, a restore, or an update being put in place.
const char kLoadingText[] = "玩命加载中，即将进入游戏";
const char kGameCheckText[] = "检查游戏更新中...";
const char kDylibCheckText[] = "正在检查更新资源";
const char kSyncText[] = "正在同步资源，请稍后...";

// Messages of the game-package check's statuses 2 to 7.
const char* const kGameStatusMessages[] = {
    "游戏BundleId不正确，请联系运营",
    "后台配置不存在此App，请联系运营",
    "资源库中尚未同步此App，请联系运营！",
    "请求参数错误！",
    "App不存在或资源尚未同步成功，请联系运营！",
    "无效的Appkey，请重新配置游戏信息！",
};
const char kUnknownStatusMessage[] = "未知错误，请联系运营！";

// Retries of a failed game-package check, and of a component check answered with 999.
constexpr std::int32_t kMaxRetries = 3;
constexpr std::int64_t kProtocolFailure = 999;

void quit() { plat::exitProcessNow(0); }

}  // namespace

// The observer holds a plain this, because a weak reference to the object cannot be had inside its
// own constructor. The destructor must therefore remove the observer, or a later resign-active
// would call into a dead service.
XQAppPlatformService::XQAppPlatformService() {
    resignActiveObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kApplicationWillResignActiveNotification,
        [this](const plat::Notification&) { applicationWillResignActive(); });
}

XQAppPlatformService::~XQAppPlatformService() {
    plat::NotificationCenter::defaultCenter().removeObserver(resignActiveObserver_);
}

std::shared_ptr<ZKDylibManager> XQAppPlatformService::newDylibManager() { return std::make_shared<ZKDylibManager>(); }

std::unique_ptr<ZKGameIpaManager> XQAppPlatformService::newGameIpaManager() {
    return std::make_unique<ZKGameIpaManager>();
}

// The delegate is held weakly: when it is gone the call is dropped silently and the start-up goes
// on without it.
void XQAppPlatformService::notifyDelegate(void (XQAppPlatformServiceDelegate::*method)(XQAppPlatformService&)) {
    if (auto d = delegate_.lock()) ((*d).*method)(*this);
}

void XQAppPlatformService::setUpXQAppPlatformService() { checkGameUpdate(); }

// One manager serves the first check and its retries. The delegate is set here because both
// answers of the check come back through it.
void XQAppPlatformService::ensureIpaManager() {
    if (ipaManager_) return;
    ipaManager_ = newGameIpaManager();
    ipaManager_->setDelegate(weakSelf());
}

// ---- game-package check

void XQAppPlatformService::checkGameUpdate() {
    plat::platformLog("-[XQAppPlatformService checkGameUpdate]");
    ZKKitPanels::current().showStatus(kGameCheckText);
    ensureIpaManager();
    ipaManager_->checkGameUpdate();
}

// Sorts the server's answer into three ways on: status 0 offers the new package, a "nothing to do"
// status moves to the component set-up, and the rest end in an alert that quits. For example 1 and
// 1001 go on, 4 shows the third message of the table, and 8 and 1000 show the unknown-error text.
void XQAppPlatformService::xqGameIpaManagerDidCheckUpdate(ZKGameIpaManager&, const ZKGameInfoRef& info) {
    plat::platformLog("-[XQAppPlatformService xqGameIpaManager:didCheckUpdate:]");
    // An answer of whatever kind ends the run of failures, so a later check has its full number of
    // retries again.
    gameCheckUpdateTime_ = 0;
    if (!info) {
        showGameCheckErrorAlert(kUnknownStatusMessage);
        return;
    }
    const std::int64_t status = info->updateStatus();
    if (status == 0) {
        // The block runs when the player ignores an offer that is not forced, or when the
        // companion installer does not open. After an accepted offer the chain rests until
        // applicationWillResignActive picks it up.
        updateGame(info, [weak = weakSelf()] {
            if (auto self = weak.lock()) {
                ZKKitPanels::current().showStatus(kLoadingText);
                self->setupThenCheck();
            }
        });
        return;
    }
    // Above 1000 the server means "nothing to do" as well; only the low 32 bits count.
    const bool noUpdate = status == 1 || ((status < 0 || status > 7) &&
                                          static_cast<std::int32_t>(static_cast<std::uint32_t>(status)) > 1000);
    if (noUpdate) {
        ZKKitPanels::current().showStatus(kLoadingText);
        setupThenCheck();
        return;
    }
    // The table starts at status 2, hence the offset: 2 reads entry 0 and 7 reads entry 5, the
    // last one. The range test is what keeps the index inside it.
    if (status >= 2 && status <= 7) showGameCheckErrorAlert(kGameStatusMessages[status - 2]);
    else showGameCheckErrorAlert(kUnknownStatusMessage);
}

// An end of the chain: the alert has one button, and pressing it exits the application.
void XQAppPlatformService::showGameCheckErrorAlert(const std::string& message) {
    ZKKitPanels::current().hideStatus(true, {});
    ZKShowAlert({"温馨提示", message, {"确定"}, 0, [](long) { quit(); }});
}

// The counter runs from 0 to 3, which makes three retries after the first failure, four checks in
// all. After that a failed check does not block the player: the chain goes on as if there were no
// newer package.
void XQAppPlatformService::xqGameIpaManagerDidFailedCheckUpdate(ZKGameIpaManager&) {
    plat::platformLog("-[XQAppPlatformService xqGameIpaManagerDidFailedCheckUpdate:]");
    if (gameCheckUpdateTime_ < kMaxRetries) {
        ++gameCheckUpdateTime_;
        checkGameUpdate();
        return;
    }
    ZKKitPanels::current().showStatus(kLoadingText);
    setupThenCheck();
}

// ---- component set-up and check

void XQAppPlatformService::setupDylibWithComplete(std::function<void(bool)> complete) {
    // Every set-up starts with a fresh manager, and the former one loses the service's reference
    // here. The delegate is set before the set-up starts, so no callback can be missed.
    dylibManager_ = newDylibManager();
    dylibManager_->setDelegate(weakSelf());
    dylibManager_->setupDylibWithCompleteBlock(std::move(complete));
}

// The set-up's result is ignored on purpose of the flow: the component check follows success and
// failure alike.
void XQAppPlatformService::setupThenCheck() {
    setupDylibWithComplete([weak = weakSelf()](bool) {
        if (auto self = weak.lock()) self->checkDylibUpdate();
    });
}

void XQAppPlatformService::checkDylibUpdate() {
    ZKKitPanels::current().showStatus(kDylibCheckText);
    if (dylibManager_) dylibManager_->checkDylibUpdate();
    // From here on a resign-active no longer starts the set-up, since the chain has already
    // reached the check by itself.
    dylibUpdateHasChecked_ = true;
}

// Chooses by comparing the offer with the Documents and bundle copies. Take an offer of 2: with
// Documents 3 and bundle 1 it is fetched while the player waits, although it is the lower version.
// With Documents 3 and bundle 2 the bundle's copy is restored. With Documents 1, intact and the
// offer not forced, the old copy loads at once and the new one downloads behind it. With a forced
// offer or a damaged copy the player waits for the download.
void XQAppPlatformService::dylibManagerDidCheckUpdateSuccess(ZKDylibManager& manager, bool hasUpdate,
                                                             const std::shared_ptr<ZKDylibInfo>& info) {
    dylibCheckUpdateTime_ = 0;
    if (!hasUpdate || !info) {
        loadDylib();
    } else {
        const auto offered = info->version();
        const auto docVersion = manager.getDocDylibVersion();
        const auto bundleVersion = manager.getBundleDylibVersion();
        // A Documents copy without a version counts as below every offer.
        if (ZKCompareDylibVersions(offered, docVersion) < 0) {
            if (ZKCompareDylibVersions(offered, bundleVersion) > 0) updateDylib();
            else if (manager.vedifyDocDylib() && docVersion == bundleVersion) loadDylib();
            else restoreBundleDylib();
        } else if (!info->isForced() && manager.vedifyDocDylib()) {
            // The download starts first because it also hides the status panel and clears the
            // blocking flag. loadDylib then goes on with the copy already in Documents.
            updateDylibInBackground();
            loadDylib();
        } else {
            updateDylib();
        }
    }
    notifyDelegate(&XQAppPlatformServiceDelegate::xqAppPlatformServiceDidUpdateDylibSuccess);
}

// Only code 999 is retried, up to three times; other codes are final at once. A final failure
// still starts the game when Documents holds a component, and only without one does the player see
// the alert.
void XQAppPlatformService::dylibManagerDidCheckUpdateFailed(ZKDylibManager& manager, std::int64_t errorCode) {
    if (errorCode == kProtocolFailure && dylibCheckUpdateTime_ < kMaxRetries) {
        ++dylibCheckUpdateTime_;
        checkDylibUpdate();
        return;
    }
    if (manager.checkDylibExistInDoc()) loadDylib();
    else showCheckFailedAlert();
    notifyDelegate(&XQAppPlatformServiceDelegate::xqAppPlatformServiceDidCheckDylibUpdateFailed);
}

void XQAppPlatformService::showCheckFailedAlert() {
    ZKKitPanels::current().hideStatus(true, {});
    ZKShowAlert({"检查更新失败", "检查更新失败，服务器呵呵了!", {"退出", "重试"}, 0, [weak = weakSelf()](long index) {
                     if (index == 0) return quit();
                     // Retrying repeats the check alone, on the manager that is already set up.
                     if (auto self = weak.lock()) self->checkDylibUpdate();
                 }});
}

// ---- restoring the bundle's copy

void XQAppPlatformService::restoreBundleDylib() {
    ZKKitPanels::current().showStatus(kLoadingText);
    auto manager = dylibManager_;
    if (!manager) return loadDylib();
    // The work holds the service and the manager strongly, so both outlive the copying even if the
    // service takes a new manager meanwhile.
    ZKDylibManager::dispatchComponentFileWork([self = shared_from_this(), manager] {
        const auto version = manager->getBundleDylibVersion();
        const auto code = manager->getBundleDylibCode();
        const bool copied = manager->copyDylibFromBundleToDoc();
        // The code and version are recorded only after the files are in place, so the records
        // never describe a copy that failed. A failed copy may have left part of its files, so the
        // whole Documents folder goes.
        if (copied) {
            manager->updateDocDylibCode(code);
            manager->updateDocDylibVersion(version);
        } else {
            (void)plat::fs::removeTree(ZKDylibManager::docDylibFolderPath());
        }
        // The settings are reloaded before loadDylib runs, so that it finds the restored copy's
        // values. Loading follows a failed copy too.
        plat::dispatchMain([self, copied] {
            if (copied) {
                if (auto config = ZKGlobalConfig::share()) config->reloadDylibInfo();
            }
            self->loadDylib();
        });
    });
}

// ---- updates

void XQAppPlatformService::updateDylib() {
    // The flag is set before the download starts, because the manager's callbacks read it to
    // decide whether to touch the panels.
    dylibBlockingUpdate_ = true;
    // Keeps the screen from locking while the player watches the download. Both end callbacks,
    // success and failure, turn the idle timer on again.
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(true);
    auto& panels = ZKKitPanels::current();
    panels.hideStatus(true, {});
    panels.showProgress();
    progressPanelShown_ = true;
    panels.setProgressMsg(kSyncText);
    if (dylibManager_) dylibManager_->updateLastVersionDylib();
}

void XQAppPlatformService::updateDylibInBackground() {
    // With the flag down, the callbacks for progress, replacement and failure leave the panels
    // alone, so the running game is not disturbed.
    dylibBlockingUpdate_ = false;
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(false);
    ZKKitPanels::current().hideStatus(true, {});
    if (dylibManager_) dylibManager_->updateLastVersionDylib();
}

void XQAppPlatformService::dylibManagerDownloading(ZKDylibManager&, const std::shared_ptr<ZKDylibInfo>&,
                                                   const ZKDownloadTaskRef& task) {
    if (!dylibBlockingUpdate_ || !task) return;
    auto& panels = ZKKitPanels::current();
    panels.setProgressSizes(task->totalSize(), task->curSize(), task->speed(), kZKDownloadRunning);
    panels.setProgressValue(task->percent());
}

void XQAppPlatformService::dylibManagerWillReplaceDylib(ZKDylibManager&) {
    if (!dylibBlockingUpdate_) return;
    // Cleared at once, not when the fade ends, so that a failure during the replacement goes
    // straight to its alert instead of hiding the panel a second time.
    progressPanelShown_ = false;
    overlayAfterProgressFade_ = true;
    ZKKitPanels::current().hideProgress(true, [weak = weakSelf()] {
        auto self = weak.lock();
        // Success and failure both clear the mark. A fade that ends after either of them therefore
        // cannot put the loading text over what they have shown.
        if (!self || !self->overlayAfterProgressFade_) return;
        self->overlayAfterProgressFade_ = false;
        ZKKitPanels::current().showStatus(kLoadingText);
    });
}

void XQAppPlatformService::dylibManagerDidUpdateSuccess(ZKDylibManager& manager) {
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(false);
    overlayAfterProgressFade_ = false;
    // The new Documents copy's values reach the settings through the manager, as after a set-up.
    manager.updateDocDylibVersion(manager.getDocDylibVersion());
    manager.updateDocDylibCode(manager.getDocDylibCode());
    // Only a blocking update goes on to load. In the background case the check has already called
    // loadDylib.
    if (dylibBlockingUpdate_) {
        ZKKitPanels::current().showStatus(kLoadingText);
        // The set-up replaces this manager: not from inside its own callback.
        plat::dispatchMain([weak = weakSelf()] {
            auto self = weak.lock();
            if (!self) return;
            self->setupDylibWithComplete([weak](bool) {
                if (auto s = weak.lock()) s->loadDylib();
            });
        });
    }
    notifyDelegate(&XQAppPlatformServiceDelegate::xqAppPlatformServiceDidUpdateDylibSuccess);
}

void XQAppPlatformService::dylibManagerDidUpdateFailed(ZKDylibManager&) {
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(false);
    overlayAfterProgressFade_ = false;
    if (dylibBlockingUpdate_) {
        // While the progress panel is still up, the alert waits for its fade to end; otherwise it
        // appears at once. A failed background update shows nothing and is reported to the
        // delegate only.
        if (progressPanelShown_) {
            progressPanelShown_ = false;
            ZKKitPanels::current().hideProgress(true, [weak = weakSelf()] {
                if (auto self = weak.lock()) self->showUpdateFailedAlert();
            });
        } else {
            showUpdateFailedAlert();
        }
    }
    notifyDelegate(&XQAppPlatformServiceDelegate::xqAppPlatformServiceDidUpdateDylibFailed);
}

void XQAppPlatformService::showUpdateFailedAlert() {
    ZKShowAlert({"更新失败", "资源加载失败,是否重试!", {"退出", "重试"}, 0, [weak = weakSelf()](long index) {
                     if (index == 0) return quit();
                     // Retrying always takes the blocking path and does not ask the server for a
                     // new check.
                     if (auto self = weak.lock()) self->updateDylib();
                 }});
}

// ---- resuming after an accepted game-package update

void XQAppPlatformService::applicationWillResignActive() {
    // Resign-active also comes for other reasons, such as an incoming call. It counts here only
    // after the player accepted a package update and before a component check has started.
    if (dylibUpdateHasChecked_ || !gameBeginUpdate_ || resumedAfterGameUpdate_) return;
    // Once: a second resign-active while the set-up runs must not start another one.
    resumedAfterGameUpdate_ = true;
    ZKKitPanels::current().showStatus(kLoadingText);
    setupThenCheck();
}
