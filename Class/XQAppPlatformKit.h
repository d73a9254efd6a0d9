#pragma once
// The store platform kit's facade, the one class the host calls, and the interface through
// which the kit and its component report to the host.
//
// The facade writes the host's settings into the settings object (ZKGlobalConfig), starts the
// kit once per process, and hands login, log-off, login state, user centre, payment, the
// payment application's return URL and the floating button to the service, which forwards
// them to the downloadable component. It checks the arguments of a payment itself and, for
// four operations, whether the component is loaded yet. Main thread, except share and
// startXQSDK, which are safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "XQAppPlatformService.h"
#include "ZKGlobalConfig.h"
#include "platform/runtime/ClassRuntime.h"

// What the host implements. The kit and the component reach it through the class runtime by
// method name (the component holds only the settings object's `delegate`), so an instance
// carries the runtime class "XQAppPlatformKitDelegate", which answers all six methods by
// calling the virtual functions below. Every call arrives on the main thread.
class XQAppPlatformKitDelegate : public plat::rt::Object {
public:
    XQAppPlatformKitDelegate();

    // The component has been loaded and initialised (sent by the kit).
    virtual void xqDylibLoadSucceedCallBack() = 0;
    // A payment ended: 0 is success, other codes are the component's.
    virtual void xqPayResultCallBack(std::int32_t code) = 0;
    // A user logged in; the host confirms through `callBack` (empty when the component sent none).
    virtual void xqLoginSuccessCallBack(const std::optional<std::string>& token, std::function<void(bool)> callBack) = 0;
    virtual void xqCenterDidShowCallBack() = 0;
    virtual void xqCenterDidCloseCallBack() = 0;
    virtual void xqLogOffCallBack() = 0;

    // The runtime class of such delegates (registered on first use).
    static const plat::rt::Class* runtimeClass();
};

class XQAppPlatformKit {
public:
    // The one facade, made on the first call (exactly once, safe from any thread; never released).
    static XQAppPlatformKit& share();
    // The store endpoint (scheme and host) the kit's requests go to for this run, in place of
    // the build's; set it before the kit starts. Does not make the facade.
    static void setStoreEndpoint(std::string endpoint);

    // Stores the delegate, application identifier and key into the settings object, in this
    // order; no value is checked.
    void setupWithDelegate(plat::rt::ObjectRef delegate, std::int32_t appId, const std::optional<std::string>& appKey);
    // The first call in the process starts the kit (checkGameUpdate); later calls do nothing.
    void startXQSDK();
    // Starts the kit's start-up sequence (not guarded).
    void checkGameUpdate();

    void login();
    void logout();
    void showSDKCenter();
    std::int32_t loginState();
    void alixPayResult(const std::optional<std::string>& url);
    // Forwarded only when amount >= 1, the three texts are present (empty passes) and
    // zoneId >= 0; otherwise the console shows "必填参数出错" and nothing is sent.
    void exchangeGoods(std::int32_t amount, const std::optional<std::string>& billNo,
                       const std::optional<std::string>& billTitle, const std::optional<std::string>& roleId,
                       std::int32_t zoneId);

    // Settings: each stores the facade's copy and the settings object's property.
    void setRechargeAmount(std::int32_t amount);
    void setIsOpenNSlogData(bool open);
    void setOrientationMaskType(std::int32_t mask);
    // Also moves the component's floating button once the component is loaded.
    void setBuoyPosition(ZKPoint point);
    // Stores the boolean into the settings object only; shows or hides the component's
    // floating button once the component is loaded. A value that is no boolean or number reads
    // as NO.
    void privateShowBollView(const plat::Value& show);

    // Queries: the facade's own copies, never the settings object's.
    std::int32_t rechargeAmount() const;
    bool isOpenNSlogData() const;
    ZKPoint buoyPosition() const;

    std::optional<std::string> get_XQSDK_StaticLib_Version() const;
    std::int32_t get_XQSDK_StaticLib_Digit_Version() const;
    std::int32_t get_XQSDK_StaticLib_Support_Lowest_Dylib_Version() const;
    std::optional<std::string> get_XQSDK_Own_Dylib_Version() const;
    std::optional<std::string> get_XQSDK_Act_Dylib_Version() const;
    std::int32_t get_XQSDK_Act_Dylib_Digit_Version() const;
    // 0 until the component is loaded; then the component's answer.
    std::int32_t get_XQSDK_Dylib_Digit_Version();
    std::int32_t privateDylibContext();
    std::int32_t privateStaticContext() const { return 1; }

    const std::shared_ptr<XQAppPlatformService>& service() const { return service_; }

    // A facade of its own with its own service, for tests; share() is the process's one.
    explicit XQAppPlatformKit(std::shared_ptr<XQAppPlatformService> service);

private:
    std::shared_ptr<ZKGlobalConfig> config() const { return ZKGlobalConfig::share(); }
    template <typename T>
    void store(T& field, T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        field = value;
    }
    template <typename T>
    T load(const T& field) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return field;
    }

    std::shared_ptr<XQAppPlatformService> service_;
    std::once_flag started_;
    mutable std::mutex mutex_;  // guards the four copies below
    std::int32_t orientationMaskType_ = 0;
    bool isOpenNSlogData_ = false;
    std::int32_t rechargeAmount_ = 0;
    ZKPoint buoyPosition_;
};
