// The sample store component "XQAppPlatformKitDylib": a stand-in for the store's downloadable
// code, built as a shared library the kit loads at run time. It keeps a made-up account
// (a token per login, a balance of store currency) and answers the kit's calls by calling
// back the host's delegate, which it takes from the settings object it was given. Each call
// writes one log line; the application key is never logged.
//
// Variants for the kit's tests are built from this file with one of:
//   SAMPLE_COMPONENT_NO_CLASS      the entry point registers no class
//   SAMPLE_COMPONENT_NULL_SHARE    "share" answers null
//   SAMPLE_COMPONENT_LEAVE_OUT=".." the class does not answer that instance method
//   SAMPLE_COMPONENT_RAISES_IN_INIT "initSDKWithConfig:" raises
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "XQAppPlatformKitDylib.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/base/Log.h"

#ifndef SAMPLE_COMPONENT_DIGIT_VERSION
#define SAMPLE_COMPONENT_DIGIT_VERSION 0
#endif

namespace {

using plat::rt::Invocation;
using plat::rt::ObjectRef;
using plat::rt::Slot;

// Made-up pay result codes, as the store reports them.
constexpr std::int32_t kPaySucceeded = 0;
constexpr std::int32_t kPayMissingArgument = 1003;
constexpr std::int32_t kPayBalanceTooLow = 1004;
constexpr std::int32_t kPayFailed = 1009;
constexpr std::int32_t kPayNotLoggedIn = 999;
constexpr std::int32_t kStartingBalance = 1000;

void say(const std::string& text) { plat::platformLog("XQAppPlatformKitDylib " + text); }

class SampleComponent : public XQAppPlatformKitDylibInterface {
public:
    void initSDKWithConfig(const ObjectRef& config) override {
#ifdef SAMPLE_COMPONENT_RAISES_IN_INIT
        throw plat::rt::Exception("NSInternalInconsistencyException", "the sample refuses to start");
#endif
        std::lock_guard<std::mutex> lock(mutex_);
        config_ = config;
        Invocation appId;
        const bool answered = config && plat::rt::send(config.get(), "appId", appId);
        say("initSDKWithConfig: appId " +
            (answered ? std::to_string(appId.result.value.asInteger().value_or(0)) : std::string("(none)")));
    }

    void showSDKCenter() override {
        say("showSDKCenter");
        // The sample's user centre has nothing to show: it opens and closes at once.
        notify("xqCenterDidShowCallBack", {});
        notify("xqCenterDidCloseCallBack", {});
    }

    void login() override {
        std::string token;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            token = "sample-token-" + std::to_string(appIdLocked()) + "-" + std::to_string(++logins_);
            pendingToken_ = token;
        }
        say("login: token issued");  // the token is a credential: never logged
        // The host confirms the login through the completion; only then is the account logged in.
        auto confirm = std::make_shared<plat::rt::Block>([this, token](std::vector<Slot>& args) {
            const bool accepted = !args.empty() && args[0].value.asBool().value_or(false);
            std::lock_guard<std::mutex> lock(mutex_);
            if (accepted && pendingToken_ == token) {
                loggedIn_ = true;
                balance_ = kStartingBalance;
            }
            say(std::string("login confirmed: ") + (accepted ? "YES" : "NO"));
        });
        notify("xqLoginSuccessCallBack:callBack:", {Slot{plat::Value(token), nullptr}, Slot{plat::Value(), confirm}});
    }

    void logout() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loggedIn_ = false;
            pendingToken_.clear();
        }
        say("logout");
        notify("xqLogOffCallBack", {});
    }

    std::int32_t getLoginState() override {
        std::lock_guard<std::mutex> lock(mutex_);
        say(std::string("getLoginState: ") + (loggedIn_ ? "1" : "0"));
        return loggedIn_ ? 1 : 0;
    }

    void alixPayResult(const std::string& url) override {
        say("alixPayResult: " + url);
        // The payment application hands back "...code=<n>..."; anything else is a failure.
        std::int32_t code = kPayFailed;
        const auto at = url.find("code=");
        if (at != std::string::npos) {
            const std::string digits = url.substr(at + 5, url.find_first_not_of("0123456789", at + 5) - (at + 5));
            if (!digits.empty() && digits.size() < 6) code = static_cast<std::int32_t>(std::stoi(digits));
        }
        notify("xqPayResultCallBack:", {Slot{plat::Value(static_cast<std::int64_t>(code)), nullptr}});
    }

    void exchangeGoods(std::int32_t amount, const std::string& billNo, const std::string& billTitle,
                       const std::string& roleId, std::int32_t zoneId) override {
        std::int32_t code = kPaySucceeded;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!loggedIn_) code = kPayNotLoggedIn;
            else if (billNo.empty()) code = kPayMissingArgument;
            else if (amount > balance_) code = kPayBalanceTooLow;
            else balance_ -= amount;
        }
        say("exchangeGoods: " + std::to_string(amount) + " " + billNo + " " + billTitle + " " + roleId + " " +
            std::to_string(zoneId) + " -> " + std::to_string(code));
        notify("xqPayResultCallBack:", {Slot{plat::Value(static_cast<std::int64_t>(code)), nullptr}});
    }

    void exchangeBollView(double x, double y) override {
        say("exchangeBollView: " + std::to_string(static_cast<long>(x)) + "," + std::to_string(static_cast<long>(y)));
    }

    void showBollView(bool show) override { say(std::string("showBollView: ") + (show ? "YES" : "NO")); }

    std::int32_t getDylibDigitVersion() override {
        say("getDylibDigitVersion");
        return SAMPLE_COMPONENT_DIGIT_VERSION;
    }

    std::int32_t privateDylibContext() override {
        say("privateDylibContext");
        return 2;
    }

private:
    std::int64_t appIdLocked() const {
        Invocation inv;
        if (!config_ || !plat::rt::send(config_.get(), "appId", inv)) return 0;
        return inv.result.value.asInteger().value_or(0);
    }

    // Sends `method` to the host's delegate, which the settings object holds.
    void notify(const std::string& method, std::vector<Slot> args) {
        ObjectRef delegate;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Invocation get;
            if (config_ && plat::rt::send(config_.get(), "delegate", get)) delegate = get.result.object;
        }
        Invocation inv;
        inv.args = std::move(args);
        if (!delegate || !plat::rt::send(delegate.get(), method, inv)) say("no delegate answers " + method);
    }

    std::mutex mutex_;
    ObjectRef config_;
    bool loggedIn_ = false;
    std::string pendingToken_;
    std::int32_t balance_ = 0;
    int logins_ = 0;
};

[[maybe_unused]] std::shared_ptr<XQAppPlatformKitDylibInterface> shared() {
#ifdef SAMPLE_COMPONENT_NULL_SHARE
    return nullptr;
#else
    static const auto instance = std::make_shared<SampleComponent>();
    return instance;
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int XQAppPlatformKitDylibEntry(const XQDylibHostContext* host) {
    if (!host || host->version != 1 || !host->registerClass) return 1;
    say("entry");
#ifndef SAMPLE_COMPONENT_NO_CLASS
    std::vector<std::string> leaveOut;
#ifdef SAMPLE_COMPONENT_LEAVE_OUT
    leaveOut.push_back(SAMPLE_COMPONENT_LEAVE_OUT);
#endif
    xqDylibBindInterface(host->registerClass(kXQDylibClassName, ""), shared, leaveOut);
#endif
    return 0;
}
