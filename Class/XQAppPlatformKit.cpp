/*
 * Joins the host and the kit in both directions. Calls to the host arrive by method name, and the
 * handlers registered here unpack the runtime arguments and call the delegate's virtual functions.
 * Calls from the host go through the facade, which writes settings to the shared settings object
 * and passes operations to the service. Nothing here makes startXQSDK wait for setupWithDelegate,
 * so the host orders those two calls itself.
 */
#include "XQAppPlatformKit.h"

#include <utility>

#include "ZKSourcesManager.h"
#include "ZKStaticNetService.h"
#include "ZKUtil.h"
#include "platform/base/Log.h"

// ---- the delegate's runtime class

XQAppPlatformKitDelegate::XQAppPlatformKitDelegate() { cls = runtimeClass(); }

const plat::rt::Class* XQAppPlatformKitDelegate::runtimeClass() {
    using plat::rt::Invocation;
    using plat::rt::Object;
    // The initialiser runs once even when several threads call, so no caller gets the class before
    // its six methods are added.
    static const plat::rt::Class* cls = [] {
        plat::rt::Class& c = plat::rt::registerClass("XQAppPlatformKitDelegate");
        // The cast is unchecked: these methods may be invoked only on objects that really derive
        // from XQAppPlatformKitDelegate.
        auto self = [](Object* o) { return static_cast<XQAppPlatformKitDelegate*>(o); };
        // The second string has one letter per colon in the method name: none here, "i" for the
        // payment code, "@@" for token and block.
        c.addInstanceMethod("xqDylibLoadSucceedCallBack", {'v', ""},
                            [self](Object* o, Invocation&) { self(o)->xqDylibLoadSucceedCallBack(); });
        c.addInstanceMethod("xqPayResultCallBack:", {'v', "i"}, [self](Object* o, Invocation& inv) {
            auto code = inv.args.empty() ? std::nullopt : inv.args[0].value.asInteger();
            self(o)->xqPayResultCallBack(static_cast<std::int32_t>(code.value_or(0)));
        });
        c.addInstanceMethod("xqLoginSuccessCallBack:callBack:", {'v', "@@"}, [self](Object* o, Invocation& inv) {
            std::optional<std::string> token;
            // With no argument, or one that is not text, the token stays absent rather than
            // becoming an empty string.
            if (const std::string* t = inv.args.empty() ? nullptr : inv.args[0].value.asText()) token = *t;
            std::function<void(bool)> callBack;
            // The completion is the component's block: calling it hands the answer back.
            if (inv.args.size() > 1) {
                if (auto block = std::dynamic_pointer_cast<plat::rt::Block>(inv.args[1].object)) {
                    // The lambda shares ownership of the block, so the host may keep callBack and
                    // answer after this invocation has returned. An argument that is no block
                    // leaves callBack empty, and calling it then would throw.
                    callBack = [block](bool accepted) { block->invoke({plat::rt::Slot{plat::Value(accepted), nullptr}}); };
                }
            }
            self(o)->xqLoginSuccessCallBack(token, std::move(callBack));
        });
        c.addInstanceMethod("xqCenterDidShowCallBack", {'v', ""},
                            [self](Object* o, Invocation&) { self(o)->xqCenterDidShowCallBack(); });
        c.addInstanceMethod("xqCenterDidCloseCallBack", {'v', ""},
                            [self](Object* o, Invocation&) { self(o)->xqCenterDidCloseCallBack(); });
        c.addInstanceMethod("xqLogOffCallBack", {'v', ""}, [self](Object* o, Invocation&) { self(o)->xqLogOffCallBack(); });
        return &c;
    }();
    return cls;
}

// ---- the facade

void XQAppPlatformKit::setStoreEndpoint(std::string endpoint) {
    ZKStaticNetService::share().setEndpoint(std::move(endpoint));
}

XQAppPlatformKit& XQAppPlatformKit::share() {
    static XQAppPlatformKit* facade = new XQAppPlatformKit(std::make_shared<XQAppPlatformService>());
    return *facade;
}

// service_ must not be null: the two setters below already ask it whether the component is loaded.
XQAppPlatformKit::XQAppPlatformKit(std::shared_ptr<XQAppPlatformService> service) : service_(std::move(service)) {
    ZKSourcesManager::setIsIphone(ZKUtil::isIPhone());
    // Before any component can be loaded these only store.
    setBuoyPosition({30, 30});
    privateShowBollView(plat::Value(true));
}

void XQAppPlatformKit::setupWithDelegate(plat::rt::ObjectRef delegate, std::int32_t appId,
                                         const std::optional<std::string>& appKey) {
    auto c = config();
    c->setDelegate(std::move(delegate));
    c->setAppId(appId);
    c->setAppKey(appKey);
}

void XQAppPlatformKit::startXQSDK() {
    // Concurrent callers wait until the first start returns; if it throws, the next call tries
    // again. A direct checkGameUpdate leaves the flag unset, so a later startXQSDK still runs the
    // sequence.
    std::call_once(started_, [this] { checkGameUpdate(); });
}

void XQAppPlatformKit::checkGameUpdate() { service_->setUpXQAppPlatformService(); }

void XQAppPlatformKit::login() { service_->login(); }
void XQAppPlatformKit::logout() { service_->logoutByDylib(); }
void XQAppPlatformKit::showSDKCenter() { service_->showSDKCenterByDylib(); }
std::int32_t XQAppPlatformKit::loginState() { return service_->getLoginStateByDylib(); }
void XQAppPlatformKit::alixPayResult(const std::optional<std::string>& url) { service_->alixPayResultByDylib(url); }

void XQAppPlatformKit::exchangeGoods(std::int32_t amount, const std::optional<std::string>& billNo,
                                     const std::optional<std::string>& billTitle,
                                     const std::optional<std::string>& roleId, std::int32_t zoneId) {
    // Amount 1 with zone 0 passes; amount 0 or zone -1 is refused. A refusal is only logged, and
    // the delegate gets no payment result from here.
    if (amount < 1 || !billNo || !billTitle || !roleId || zoneId < 0) {
        plat::platformLog("必填参数出错");
        return;
    }
    service_->exchangeGoodsByDylib(amount, billNo, billTitle, roleId, zoneId);
}

void XQAppPlatformKit::setRechargeAmount(std::int32_t amount) {
    // The lock covers only the copy and is released before the settings object is called.
    store(rechargeAmount_, amount);
    config()->setRechargeAmount(amount);
}

void XQAppPlatformKit::setIsOpenNSlogData(bool open) {
    store(isOpenNSlogData_, open);
    config()->setIsOpenNSlogData(open);
}

void XQAppPlatformKit::setOrientationMaskType(std::int32_t mask) {
    store(orientationMaskType_, mask);
    config()->setOrientationMaskType(mask);
}

void XQAppPlatformKit::setBuoyPosition(ZKPoint point) {
    store(buoyPosition_, point);
    config()->setBuoyPosition(point);
    // Both stores come first and are unconditional, so a position set before loading is kept.
    if (service_->isDylibLoaded()) service_->exchangeBollView(point);
}

void XQAppPlatformKit::privateShowBollView(const plat::Value& show) {
    bool value = show.asBool().value_or(false);
    // A number decides over the boolean reading: 0 hides the button, 2 shows it.
    if (auto n = show.asNumber()) value = *n != 0;
    config()->setIsShowBuoyView(value);
    if (service_->isDylibLoaded()) service_->showBollView(value);
}

std::int32_t XQAppPlatformKit::rechargeAmount() const { return load(rechargeAmount_); }
bool XQAppPlatformKit::isOpenNSlogData() const { return load(isOpenNSlogData_); }
ZKPoint XQAppPlatformKit::buoyPosition() const { return load(buoyPosition_); }

std::optional<std::string> XQAppPlatformKit::get_XQSDK_StaticLib_Version() const { return config()->staticLibVersion(); }
std::int32_t XQAppPlatformKit::get_XQSDK_StaticLib_Digit_Version() const { return config()->staticLibDigitVersion(); }
std::int32_t XQAppPlatformKit::get_XQSDK_StaticLib_Support_Lowest_Dylib_Version() const {
    return config()->staticLibSuportLowestDylibVersion();
}
std::optional<std::string> XQAppPlatformKit::get_XQSDK_Own_Dylib_Version() const { return config()->bundleDylibVersion(); }
std::optional<std::string> XQAppPlatformKit::get_XQSDK_Act_Dylib_Version() const { return config()->docDylibVersion(); }
std::int32_t XQAppPlatformKit::get_XQSDK_Act_Dylib_Digit_Version() const { return config()->docDylibDigitVersion(); }

std::int32_t XQAppPlatformKit::get_XQSDK_Dylib_Digit_Version() {
    // Asks the component itself, unlike get_XQSDK_Act_Dylib_Digit_Version, which reads the
    // settings object and needs nothing loaded.
    return service_->isDylibLoaded() ? service_->get_XQSDK_Dylib_Digit_Version() : 0;
}

std::int32_t XQAppPlatformKit::privateDylibContext() {
    return service_->isDylibLoaded() ? service_->privateDylibContext() : 0;
}
