#pragma once
// The kit's service: runs the kit's start-up and hands the platform calls to the downloadable
// component "XQAppPlatformKitDylib".
//
// Start-up (main thread, one chain of steps joined by the managers' callbacks): the
// game-package check with up to three immediate retries, the offer of a newer game package,
// the component set-up, the component check with up to three immediate retries after a
// malformed reply, then loading what is there, restoring the bundle's copy, a background
// update or a blocking update behind the progress panel, and the load. Every error that
// stops the start-up is an alert whose button quits (exit status 0). A follow-up step that
// replaces a manager never runs inside that manager's own callback: it goes to the main queue.
//
// Loading (loadDylib, main thread): the status overlay shows; on the global queue the
// executable is opened once, its bytes are checked against the copy's stored hash code through
// that descriptor and the same descriptor is loaded, the library's entry point registers its
// class, and instanceDylib asks the class for its instance and initialises it with the
// settings object; back on the main thread the overlay hides and the host's delegate hears
// xqDylibLoadSucceedCallBack, or a "加载资源失败" alert offers "确定", which quits. The
// instance becomes visible to the forwarders only once initSDKWithConfig: has returned, so no
// main-thread call reaches a component that is still initialising. isDylibLoaded turns YES as
// soon as the instance has been asked for, also when none came back.
//
// The service is held by a std::shared_ptr (the managers know it as a weak delegate).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ZKDylibManager.h"
#include "ZKGameIpaManager.h"
#include "ZKGlobalConfig.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/runtime/DynamicLibrary.h"
#include "platform/runtime/NotificationCenter.h"

// Method names sent to the component (part of the kit's interface).
extern const char* const ShareInstance;
extern const char* const InitSDKWithConfigSelector;
extern const char* const ShowSDKCenterByDylibSelector;
extern const char* const LoginByDylibSelector;
extern const char* const LogoutByDylibSelector;
extern const char* const GetLoginStateByDylibSelector;
extern const char* const AlixPayResultByDylibSelector;
extern const char* const ExchangeGoodsByDylibSelector;
extern const char* const ExchangeBollViewByDylibSelector;
extern const char* const ShowBollViewByDylibSelector;
extern const char* const GetDylibDigitVersionSelector;
extern const char* const PrivateDylibContextSelector;

class XQAppPlatformService;

// Observer of the component's updates. Every method is optional; main thread.
class XQAppPlatformServiceDelegate {
public:
    virtual ~XQAppPlatformServiceDelegate() = default;
    // After every answered component check (whatever follows) and every successful update.
    virtual void xqAppPlatformServiceDidUpdateDylibSuccess(XQAppPlatformService& service) { (void)service; }
    // After a failed component check that is not retried automatically, once its fallback began.
    virtual void xqAppPlatformServiceDidCheckDylibUpdateFailed(XQAppPlatformService& service) { (void)service; }
    // After every failed component update.
    virtual void xqAppPlatformServiceDidUpdateDylibFailed(XQAppPlatformService& service) { (void)service; }
};

class XQAppPlatformService : public ZKDylibManagerDelegate,
                             public XQGameIpaManagerDelegate,
                             public std::enable_shared_from_this<XQAppPlatformService> {
public:
    // Registers for the application's will-resign-active notification.
    XQAppPlatformService();
    ~XQAppPlatformService() override;
    XQAppPlatformService(const XQAppPlatformService&) = delete;
    XQAppPlatformService& operator=(const XQAppPlatformService&) = delete;

    // ---- start-up (main thread)

    // Begins the start-up: checkGameUpdate.
    virtual void setUpXQAppPlatformService();
    // Shows "检查游戏更新中..." and asks the game-package manager (made on first use).
    void checkGameUpdate();
    // Makes a new component manager (the previous one is released) and asks it to prepare the
    // Documents copy; `complete` runs on the main thread, its flag is not looked at here.
    void setupDylibWithComplete(std::function<void(bool)> complete);
    // Shows "正在检查更新资源" and asks the component manager for a newer component.
    void checkDylibUpdate();
    // Copies the bundle's component into Documents in the background, then loads.
    void restoreBundleDylib();
    // The update behind the progress panel (the screen stays awake meanwhile).
    void updateDylib();
    // The update the player does not see; the new copy waits for the next launch.
    void updateDylibInBackground();
    // Resumes the start-up once after the player accepted a game-package update that does not
    // force quitting; otherwise nothing.
    void applicationWillResignActive();

    // The offer of a newer game package (main thread). `cancelBlock` (may be empty) continues
    // the start-up when the player ignores the offer.
    void updateGame(const ZKGameInfoRef& info, std::function<void()> cancelBlock);

    // The in-app game-package download (main thread).
    void downloadGameUpdate(const ZKGameInfoRef& info);
    void cancelDownloadGameUpdate(const ZKGameInfoRef& info);
    void installGame(const ZKGameInfoRef& info);

    // ---- loading and forwarding

    // Loads the Documents copy of the component, the start-up's last step: starts the load and
    // returns at once (main thread).
    virtual void loadDylib();
    // Asks the component's class for its instance and initialises it (loading queue).
    bool instanceDylib();

    // Forwarders (main thread). A component that does not answer the method, or none at all,
    // gets nothing; callFuncFail: is logged and 0 answered where there is a result.
    void initSDKWithConfig(const std::shared_ptr<ZKGlobalConfig>& config);
    void showSDKCenterByDylib();
    void login();
    void logoutByDylib();
    std::int32_t getLoginStateByDylib();
    void alixPayResultByDylib(const std::optional<std::string>& url);
    void exchangeGoodsByDylib(std::int32_t amount, const std::optional<std::string>& billNo,
                              const std::optional<std::string>& billTitle, const std::optional<std::string>& roleId,
                              std::int32_t zoneId);
    void exchangeBollView(ZKPoint point);
    void showBollView(bool show);
    std::int32_t get_XQSDK_Dylib_Digit_Version();
    std::int32_t privateDylibContext();

    void callFuncFail(const std::string& method);

    // ---- the managers' callbacks (main thread)

    void xqGameIpaManagerDidCheckUpdate(ZKGameIpaManager& manager, const ZKGameInfoRef& info) override;
    void xqGameIpaManagerDidFailedCheckUpdate(ZKGameIpaManager& manager) override;
    void xqGameIpaManagerDidDownloadling(ZKGameIpaManager& manager, const ZKGameInfoRef& info,
                                         const ZKDownloadTaskRef& task) override;
    void xqGameIpaManagerDidDownloadlingFailed(ZKGameIpaManager& manager, const ZKGameInfoRef& info) override;
    void xqGameIpaManagerDidDownloadlingSuccess(ZKGameIpaManager& manager, const ZKGameInfoRef& info) override;

    void dylibManagerDidCheckUpdateSuccess(ZKDylibManager& manager, bool hasUpdate,
                                           const std::shared_ptr<ZKDylibInfo>& info) override;
    void dylibManagerDidCheckUpdateFailed(ZKDylibManager& manager, std::int64_t errorCode) override;
    void dylibManagerDownloading(ZKDylibManager& manager, const std::shared_ptr<ZKDylibInfo>& info,
                                 const ZKDownloadTaskRef& task) override;
    void dylibManagerWillReplaceDylib(ZKDylibManager& manager) override;
    void dylibManagerDidUpdateSuccess(ZKDylibManager& manager) override;
    void dylibManagerDidUpdateFailed(ZKDylibManager& manager) override;

    // ---- state

    std::weak_ptr<XQAppPlatformServiceDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<XQAppPlatformServiceDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<ZKDylibManager>& dylibManager() const { return dylibManager_; }
    ZKGameIpaManager* ipaManager() const { return ipaManager_.get(); }
    std::int32_t gameCheckUpdateTime() const { return gameCheckUpdateTime_; }
    std::int32_t dylibCheckUpdateTime() const { return dylibCheckUpdateTime_; }
    bool dylibUpdateHasChecked() const { return dylibUpdateHasChecked_; }
    bool gameBeginUpdate() const { return gameBeginUpdate_; }
    bool dylibBlockingUpdate() const { return dylibBlockingUpdate_; }
    bool isDylibLoaded() const { return isDylibLoaded_.load(std::memory_order_acquire); }
    void setIsDylibLoaded(bool loaded) { isDylibLoaded_.store(loaded, std::memory_order_release); }
    // The initialised instance, or null (before a load, or when the load found none).
    plat::rt::ObjectRef dylibKit() const;
    std::shared_ptr<plat::DynamicLibrary> libHandler() const;

protected:
    // The managers the start-up uses (tests give scripted ones).
    virtual std::shared_ptr<ZKDylibManager> newDylibManager();
    virtual std::unique_ptr<ZKGameIpaManager> newGameIpaManager();

private:
    // Step of the start-up after the component set-up: the check.
    void setupThenCheck();
    void showGameCheckErrorAlert(const std::string& message);
    void showUpdateFailedAlert();
    void showCheckFailedAlert();
    void ensureIpaManager();
    void notifyDelegate(void (XQAppPlatformServiceDelegate::*method)(XQAppPlatformService&));
    std::weak_ptr<XQAppPlatformService> weakSelf() { return weak_from_this(); }
    // Opens, checks and loads the Documents copy's executable and runs its entry point; then
    // instanceDylib. Loading queue.
    bool openAndInstance();
    // The main-thread end of a load: the overlay hides, then the success callback or the
    // failure alert.
    void finishLoad(bool succeeded);
    // Sends `method` with `inv` to `target` when it answers; else callFuncFail:. True when sent.
    bool forward(const plat::rt::ObjectRef& target, const char* method, plat::rt::Invocation& inv);
    bool forward(const char* method, plat::rt::Invocation& inv) { return forward(dylibKit(), method, inv); }
    std::int32_t forwardForInteger(const char* method);

    std::shared_ptr<ZKDylibManager> dylibManager_;
    std::unique_ptr<ZKGameIpaManager> ipaManager_;
    std::int32_t gameCheckUpdateTime_ = 0;
    std::int32_t dylibCheckUpdateTime_ = 0;
    bool dylibUpdateHasChecked_ = false;
    bool gameBeginUpdate_ = false;
    bool dylibBlockingUpdate_ = false;
    std::weak_ptr<XQAppPlatformServiceDelegate> delegate_;

    // The start-up was resumed after an accepted game-package update (it resumes once).
    bool resumedAfterGameUpdate_ = false;
    // The blocking update's progress panel is on screen (shown and not yet hidden by us).
    bool progressPanelShown_ = false;
    // The progress panel's fade-out after the archive came shows the loading overlay only
    // while the update has not ended: an update that ended first showed it itself, and the
    // load after it may already have hidden it again.
    bool overlayAfterProgressFade_ = false;
    plat::ObserverId resignActiveObserver_ = 0;

    // Written on the loading queue, read on the main thread.
    mutable std::mutex loadMutex_;  // guards libHandler_ and dylibKit_
    std::shared_ptr<plat::DynamicLibrary> libHandler_;
    plat::rt::ObjectRef dylibKit_;
    std::atomic<bool> isDylibLoaded_{false};
};
