// The component's loading and the forwarders.
#include "XQAppPlatformService.h"

#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "XQAppPlatformKitDylib.h"
#include "ZKAlertPresenter.h"
#include "ZKDylibManager.h"
#include "ZKFileUtil.h"
#include "ZKKitPanels.h"
#include "ZKPrintLog.h"
#include "platform/ui/Application.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/ReadableFile.h"
#include "platform/runtime/RunLoop.h"

// Loads the component on a background queue, then relays the kit's calls to the one instance it
// yields. loadDylib starts the chain: openAndInstance opens, checks and maps the executable,
// instanceDylib obtains and initialises the instance, and finishLoad reports the outcome on the
// main thread. Each forwarder packs its arguments into an Invocation and passes it to forward,
// which sends it by method name to the current instance. The library handle and the instance cross
// between the two threads, so both are read and written under loadMutex_.
const char* const ShareInstance = "share";
const char* const InitSDKWithConfigSelector = "initSDKWithConfig:";
const char* const ShowSDKCenterByDylibSelector = "showSDKCenter";
const char* const LoginByDylibSelector = "login";
const char* const LogoutByDylibSelector = "logout";
const char* const GetLoginStateByDylibSelector = "getLoginState";
const char* const AlixPayResultByDylibSelector = "alixPayResult:";
const char* const ExchangeGoodsByDylibSelector = "exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:";
const char* const ExchangeBollViewByDylibSelector = "exchangeBollView:";
const char* const ShowBollViewByDylibSelector = "showBollView:";
const char* const GetDylibDigitVersionSelector = "getDylibDigitVersion";
const char* const PrivateDylibContextSelector = "privateDylibContext";

namespace {

using plat::rt::Invocation;
using plat::rt::Slot;

constexpr std::int32_t kModuleAll = -1;
constexpr std::int32_t kModuleUser = 1;
constexpr std::int32_t kModuleLoading = 2048;
constexpr std::int32_t kLevelDebug = 1;
constexpr std::int32_t kLevelError = 8;

// A loaded component's code stays mapped for the life of the process: the class runtime
// keeps its methods, whoever loaded it.
void keepOpenForProcess(const std::shared_ptr<plat::DynamicLibrary>& library) {
    // Both objects are heap-allocated and never deleted, so no static destructor at exit can drop
    // the last reference and unmap code that is still in use.
    static std::mutex* mutex = new std::mutex;
    static auto* libraries = new std::vector<std::shared_ptr<plat::DynamicLibrary>>;
    std::lock_guard<std::mutex> lock(*mutex);
    libraries->push_back(library);
}

std::string currentThreadDescription() {
    std::ostringstream out;
    out << "<Thread: " << std::this_thread::get_id() << ">{main = " << (plat::RunLoop::isMainThread() ? "YES" : "NO")
        << "}";
    return out.str();
}

plat::rt::Class& registerComponentClass(const std::string& name, const std::string& superclass) {
    return plat::rt::registerClass(name, superclass);
}

// Absent text still fills a slot, with an empty Value, so the arguments after it keep their
// positions.
Slot textSlot(const std::optional<std::string>& text) { return Slot{text ? plat::Value(*text) : plat::Value(), nullptr}; }
Slot integerSlot(std::int32_t n) { return Slot{plat::Value(static_cast<std::int64_t>(n)), nullptr}; }

}  // namespace

// shared_from_this needs the service to be owned by a shared_ptr already. The strong reference
// travels through both queue hops, so the service outlives the load even if its owner lets go
// meanwhile.
void XQAppPlatformService::loadDylib() {
    ZKKitPanels::current().showStatus("玩命加载中，即将进入游戏");
    auto self = shared_from_this();
    plat::dispatchGlobal([self] {
        plat::platformLog("begin:" + currentThreadDescription());
        bool succeeded = false;
        try {
            succeeded = self->openAndInstance();
        } catch (const std::exception& e) {
            // A component that raises while it registers or initialises is not used; the
            // player still gets the failure alert instead of an overlay that never goes.
            plat::platformLog(std::string("component raised while loading: ") + e.what());
        }
        // Posted after a raised exception too, with succeeded still false, so the overlay is taken
        // down on either outcome.
        plat::dispatchMain([self, succeeded] { self->finishLoad(succeeded); });
    });
}

bool XQAppPlatformService::openAndInstance() {
    const std::string path = ZKDylibManager::docDylibExecutablePath();
    if (!plat::fs::exists(path)) {
        ZKPLog(kModuleLoading, kLevelError, "错误==动态库打开错误了");
        return false;
    }
    // Opened once: the bytes checked are the bytes loaded, whatever happens to the path.
    auto file = plat::fs::ReadableFile::open(path);
    if (!file) {
        plat::platformLog("dlopen failer error:" + file.error());
        return false;
    }
    const std::optional<plat::Data> code = ZKDylibManager().getDocDylibCode();
    // A copy without a stored hash code is treated like a mismatch: nothing is loaded unchecked.
    if (!code || !ZKFileUtil::verifyHashCodeForFile(*file, *code)) {
        ZKPLog(kModuleLoading, kLevelError, "错误==动态库校验失败:%s", path.c_str());
        return false;
    }
    auto library = plat::DynamicLibrary::open(*file);
    if (!library) {
        plat::platformLog("dlopen failer error:" + library.error());
        return false;
    }
    // Kept before the entry point runs, because classes it registers may outlive a refusal or an
    // exception, and a later load overwrites libHandler_.
    keepOpenForProcess(*library);
    {
        // The lock ends with this block. instanceDylib takes the same non-recursive mutex further
        // down, so holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(loadMutex_);
        libHandler_ = *library;
    }
    // The library's entry point registers its class in this process's class runtime.
    if (auto entry = reinterpret_cast<XQAppPlatformKitDylibEntryFn>((*library)->symbol(kXQDylibEntrySymbol))) {
        XQDylibHostContext host;
        host.registerClass = registerComponentClass;
        // Zero means accepted. Any other value ends the load before the instance is asked for, so
        // isDylibLoaded is left as it was.
        if (int refused = entry(&host); refused != 0) {
            plat::platformLog("component entry point refused: " + std::to_string(refused));
            return false;
        }
    } else {
        plat::platformLog("component entry point missing: " + (*library)->lastError());
    }
    return instanceDylib();
}

bool XQAppPlatformService::instanceDylib() {
    Invocation share;
    plat::rt::ObjectRef instance;
    // When the class does not answer, instance stays null and the code below logs "(null)" and
    // returns false.
    if (plat::rt::sendClass(kXQDylibClassName, ShareInstance, share)) instance = share.result.object;
    if (instance) {
        std::ostringstream described;
        described << "<" << (instance->cls ? instance->cls->name() : std::string("?")) << ": " << instance.get() << ">";
        ZKPLog(kModuleUser, kLevelDebug, "初始化动态库结束:%s", described.str().c_str());
    } else {
        ZKPLog(kModuleUser, kLevelDebug, "初始化动态库结束:%s", "(null)");
    }
    // The flag alone does not prove that there is an instance; a non-null dylibKit() does.
    setIsDylibLoaded(true);
    if (!instance) return false;
    // Initialised here, off the main thread, and only then handed to the forwarders.
    Invocation init;
    init.args.push_back(Slot{plat::Value(), ZKGlobalConfig::share()});
    // The instance is passed explicitly because dylibKit_ has not been set yet, so the
    // two-argument overload would not reach it. The result is ignored: a component that lacks this
    // method gets a log line and is still published.
    forward(instance, InitSDKWithConfigSelector, init);
    // Locked only after the component's initialiser has returned, so a component that calls back
    // into dylibKit() meanwhile does not deadlock.
    std::lock_guard<std::mutex> lock(loadMutex_);
    dylibKit_ = std::move(instance);
    return true;
}

void XQAppPlatformService::finishLoad(bool succeeded) {
    ZKKitPanels::current().hideStatus(true, nullptr);
    if (succeeded) {
        auto config = ZKGlobalConfig::share();
        plat::rt::ObjectRef delegate = config ? config->delegate() : nullptr;
        if (plat::rt::respondsTo(delegate.get(), "xqDylibLoadSucceedCallBack")) {
            Invocation inv;
            plat::rt::send(delegate.get(), "xqDylibLoadSucceedCallBack", inv);
        }
        return;
    }
    // The game stays paused behind the alert; its one button ends the process.
    ZKShowAlert({"加载资源失败", std::nullopt, {"确定"}, 0, [](long) { plat::exitProcessNow(0); }});
}

// Hands out a copy taken under the lock, so the caller works on one instance even if another load
// replaces dylibKit_ during the call.
plat::rt::ObjectRef XQAppPlatformService::dylibKit() const {
    std::lock_guard<std::mutex> lock(loadMutex_);
    return dylibKit_;
}

std::shared_ptr<plat::DynamicLibrary> XQAppPlatformService::libHandler() const {
    std::lock_guard<std::mutex> lock(loadMutex_);
    return libHandler_;
}

// The tests short-circuit from left to right: a target, a method it answers, a send that succeeds.
// The first that fails leads to the log line and false. inv.result is meaningful only after true.
bool XQAppPlatformService::forward(const plat::rt::ObjectRef& target, const char* method, Invocation& inv) {
    if (target && plat::rt::respondsTo(target.get(), method) && plat::rt::send(target.get(), method, inv)) return true;
    callFuncFail(method);
    return false;
}

// Returns 0 both when nothing was sent and when the answer holds no integer, so callers cannot
// tell a failed call from a component that really answered 0.
std::int32_t XQAppPlatformService::forwardForInteger(const char* method) {
    Invocation inv;
    if (!forward(method, inv)) return 0;
    return static_cast<std::int32_t>(inv.result.value.asInteger().value_or(0));
}

// Only logs. The forwarders without a result return normally afterwards, so their callers do not
// learn of the failure.
void XQAppPlatformService::callFuncFail(const std::string& method) {
    ZKPLog(kModuleAll, kLevelError, "动态库调用失败:%s", method.c_str());
}

// Sends to the published instance, which instanceDylib has already initialised once with the
// shared settings; before a load has finished this only logs a failure.
void XQAppPlatformService::initSDKWithConfig(const std::shared_ptr<ZKGlobalConfig>& config) {
    Invocation inv;
    inv.args.push_back(Slot{plat::Value(), config});
    forward(InitSDKWithConfigSelector, inv);
}

void XQAppPlatformService::showSDKCenterByDylib() {
    Invocation inv;
    forward(ShowSDKCenterByDylibSelector, inv);
}

void XQAppPlatformService::login() {
    Invocation inv;
    forward(LoginByDylibSelector, inv);
}

void XQAppPlatformService::logoutByDylib() {
    Invocation inv;
    forward(LogoutByDylibSelector, inv);
}

std::int32_t XQAppPlatformService::getLoginStateByDylib() { return forwardForInteger(GetLoginStateByDylibSelector); }

// An absent url is still forwarded, as an empty value, so the component has to cope with it.
void XQAppPlatformService::alixPayResultByDylib(const std::optional<std::string>& url) {
    Invocation inv;
    inv.args.push_back(textSlot(url));
    forward(AlixPayResultByDylibSelector, inv);
}

void XQAppPlatformService::exchangeGoodsByDylib(std::int32_t amount, const std::optional<std::string>& billNo,
                                                const std::optional<std::string>& billTitle,
                                                const std::optional<std::string>& roleId, std::int32_t zoneId) {
    Invocation inv;
    // The order must match the parts of the selector: amount, BillNo, BillTitle, RoleId, ZoneId.
    // With amount 100 and no title, the slots are 100, the bill number, an empty value, the role
    // and the zone.
    inv.args = {integerSlot(amount), textSlot(billNo), textSlot(billTitle), textSlot(roleId), integerSlot(zoneId)};
    forward(ExchangeGoodsByDylibSelector, inv);
}

void XQAppPlatformService::exchangeBollView(ZKPoint point) {
    Invocation inv;
    // The selector takes one argument, so the point travels as a single two-element array with x
    // first: (10, 20) becomes [10, 20].
    inv.args.push_back(Slot{plat::Value(plat::Array{plat::Value(point.x), plat::Value(point.y)}), nullptr});
    forward(ExchangeBollViewByDylibSelector, inv);
}

void XQAppPlatformService::showBollView(bool show) {
    Invocation inv;
    inv.args.push_back(Slot{plat::Value(show), nullptr});
    forward(ShowBollViewByDylibSelector, inv);
}

std::int32_t XQAppPlatformService::get_XQSDK_Dylib_Digit_Version() { return forwardForInteger(GetDylibDigitVersionSelector); }

std::int32_t XQAppPlatformService::privateDylibContext() { return forwardForInteger(PrivateDylibContextSelector); }
