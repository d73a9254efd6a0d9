// The in-app game-package download: progress to the download message panel, a retry alert on
// failure, the install link once the package is complete.
#include "XQAppPlatformService.h"
#include "ZKAlertPresenter.h"
#include "ZKAppPlatformStaticKitUtil.h"
#include "ZKKitPanels.h"
#include "platform/ui/Application.h"

// Drives the game-package download from start to install, passing the same info along at each
// step. Starting it creates the manager if needed; the manager then reports back through the
// callbacks below. Progress goes to the panel, failure offers a retry that comes back to this
// method, and success goes on to installGame.
void XQAppPlatformService::downloadGameUpdate(const ZKGameInfoRef& info) {
    ensureIpaManager();
    ipaManager_->downloadGameIpa(info);
}

// Loads the component even when no manager exists, so cancelling here lets the start-up continue.
void XQAppPlatformService::cancelDownloadGameUpdate(const ZKGameInfoRef& info) {
    if (ipaManager_) ipaManager_->cancelDownload(info);
    loadDylib();
}

// Does not create a manager; without one, or without info, nothing happens.
void XQAppPlatformService::installGame(const ZKGameInfoRef& info) {
    if (ipaManager_ && info) ipaManager_->installGameUpdateIpa(*info);
}

void XQAppPlatformService::xqGameIpaManagerDidDownloadling(ZKGameIpaManager&, const ZKGameInfoRef&,
                                                           const ZKDownloadTaskRef& task) {
    if (!task) return;
    ZKKitPanels::current().setDownloadSizes(task->totalSize(), task->curSize(), task->speed(), kZKDownloadRunning);
}

void XQAppPlatformService::xqGameIpaManagerDidDownloadlingFailed(ZKGameIpaManager&, const ZKGameInfoRef& info) {
    ZKKitPanels::current().hideDownloadPanel();
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(false);
    // Missing info counts as not forced, so the first button then reads "取消" and does not quit.
    const bool forced = info && info->isUpdateForce();
    ZKShowAlert({"游戏更新失败", std::string("是否重试下载?"), {forced ? "退出" : "取消", "重试"}, 0,
                 [weak = weakSelf(), info, forced](long index) {
                     ZKKitPanels::current().hideDownloadPanel();
                     if (index == 0) {
                         // "取消" leaves the start-up where it is.
                         if (forced) plat::exitProcessNow(0);
                         return;
                     }
                     if (auto self = weak.lock()) self->downloadGameUpdate(info);
                 }});
}

void XQAppPlatformService::xqGameIpaManagerDidDownloadlingSuccess(ZKGameIpaManager&, const ZKGameInfoRef& info) {
    ZKKitPanels::current().hideDownloadPanel();
    ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(false);
    installGame(info);
}
