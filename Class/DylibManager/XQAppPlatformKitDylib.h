#pragma once
// The downloadable component "XQAppPlatformKitDylib" as the kit sees it. The kit loads the
// Documents copy's executable, calls the library's entry point so that it registers its
// class with the class runtime, then drives the class by method names alone: the class
// method "share" (a null result means the load failed), "initSDKWithConfig:" with the
// ZKGlobalConfig singleton, and the instance methods below, each optional (one that the
// instance does not answer is logged by the caller and yields 0).
//
// A component library is built against the platform's headers and links none of its code:
// the program that loads it exports its symbols, so the component's calls into the class
// runtime and the log reach the host's one registry and one log.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/ClassRuntime.h"

// Names on disk and in the class runtime, letter for letter.
inline constexpr char kXQDylibClassName[] = "XQAppPlatformKitDylib";
inline constexpr char kXQDylibFrameworkName[] = "XQAppPlatformKitDylib.framework";
inline constexpr char kXQDylibExecutableName[] = "XQAppPlatformKitDylib.xq";
inline constexpr char kXQDylibSourceBundleName[] = "XQSource.bundle";
inline constexpr char kXQDylibInfoPlistName[] = "sdk_dylib_Info.plist";

// One method the kit sends, with the signature it sends it with.
struct XQDylibMethod {
    const char* name;
    char result;         // runtime type code of the result
    const char* params;  // one runtime type code per argument
};

// The class method and the instance methods, in the order of the interface below.
// "exchangeBollView:" takes a point: an array of two reals (x, y).
inline const std::vector<XQDylibMethod>& xqDylibInstanceMethods() {
    static const std::vector<XQDylibMethod> methods{
        {"initSDKWithConfig:", 'v', "@"},
        {"showSDKCenter", 'v', ""},
        {"login", 'v', ""},
        {"logout", 'v', ""},
        {"getLoginState", 'i', ""},
        {"alixPayResult:", 'v', "@"},
        {"exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:", 'v', "i@@@i"},
        {"exchangeBollView:", 'v', "@"},
        {"showBollView:", 'v', "B"},
        {"getDylibDigitVersion", 'i', ""},
        {"privateDylibContext", 'i', ""},
    };
    return methods;
}
inline constexpr XQDylibMethod kXQDylibShareMethod{"share", '@', ""};

// The component's instance as a C++ interface, for components written against this header
// (and the test components built beside the kit's tests).
class XQAppPlatformKitDylibInterface : public plat::rt::Object {
public:
    // `config` is the kit's settings object (a ZKGlobalConfig); read its properties by name.
    virtual void initSDKWithConfig(const plat::rt::ObjectRef& config) = 0;
    virtual void showSDKCenter() = 0;
    virtual void login() = 0;
    virtual void logout() = 0;
    virtual std::int32_t getLoginState() = 0;
    virtual void alixPayResult(const std::string& url) = 0;
    virtual void exchangeGoods(std::int32_t amount, const std::string& billNo, const std::string& billTitle,
                               const std::string& roleId, std::int32_t zoneId) = 0;
    virtual void exchangeBollView(double x, double y) = 0;
    virtual void showBollView(bool show) = 0;
    virtual std::int32_t getDylibDigitVersion() = 0;
    virtual std::int32_t privateDylibContext() = 0;
};

// What the kit hands the library's entry point: the host process's class registry, so that
// the class lands where the kit looks it up.
struct XQDylibHostContext {
    std::uint32_t version = 1;
    plat::rt::Class& (*registerClass)(const std::string& name, const std::string& superclass) = nullptr;
};

// The entry point every component library exports under this name, with C linkage:
//   extern "C" int XQAppPlatformKitDylibEntry(const XQDylibHostContext* host);
// It registers the class "XQAppPlatformKitDylib" through host->registerClass and returns 0;
// any other result means the library refused (the load has failed).
inline constexpr char kXQDylibEntrySymbol[] = "XQAppPlatformKitDylibEntry";
extern "C" {
typedef int (*XQAppPlatformKitDylibEntryFn)(const XQDylibHostContext* host);
}

// Fills `cls` with "share" and every instance method, bound to the instance that `share`
// returns. For components written against XQAppPlatformKitDylibInterface. The instance
// methods named in `leaveOut` are not added (a component that does not answer them).
inline void xqDylibBindInterface(plat::rt::Class& cls,
                                 std::function<std::shared_ptr<XQAppPlatformKitDylibInterface>()> share,
                                 const std::vector<std::string>& leaveOut = {}) {
    using plat::rt::Invocation;
    using plat::rt::Object;
    auto self = [](Object* o) { return static_cast<XQAppPlatformKitDylibInterface*>(o); };
    auto text = [](const Invocation& inv, std::size_t i) {
        const std::string* s = i < inv.args.size() ? inv.args[i].value.asText() : nullptr;
        return s ? *s : std::string();
    };
    auto integer = [](const Invocation& inv, std::size_t i) {
        auto v = i < inv.args.size() ? inv.args[i].value.asInteger() : std::nullopt;
        return static_cast<std::int32_t>(v.value_or(0));
    };
    auto coordinate = [](const Invocation& inv, std::size_t i) {
        const plat::Array* point = inv.args.empty() ? nullptr : inv.args[0].value.asArray();
        return point && i < point->size() ? (*point)[i].asNumber().value_or(0.0) : 0.0;
    };
    const plat::rt::Class* klass = &cls;
    auto add = [&cls, &leaveOut](const char* name, plat::rt::MethodSignature sig, plat::rt::MethodImpl impl) {
        for (const std::string& skipped : leaveOut)
            if (skipped == name) return;
        cls.addInstanceMethod(name, std::move(sig), std::move(impl));
    };
    cls.addClassMethod(kXQDylibShareMethod.name, {'@', ""}, [share, klass](Object*, Invocation& inv) {
        auto instance = share();
        if (instance && !instance->cls) instance->cls = klass;
        inv.result.object = instance;
    });
    add("initSDKWithConfig:", {'v', "@"}, [self](Object* o, Invocation& inv) {
        self(o)->initSDKWithConfig(inv.args.empty() ? nullptr : inv.args[0].object);
    });
    add("showSDKCenter", {'v', ""}, [self](Object* o, Invocation&) { self(o)->showSDKCenter(); });
    add("login", {'v', ""}, [self](Object* o, Invocation&) { self(o)->login(); });
    add("logout", {'v', ""}, [self](Object* o, Invocation&) { self(o)->logout(); });
    add("getLoginState", {'i', ""}, [self](Object* o, Invocation& inv) {
        inv.result.value = plat::Value(static_cast<std::int64_t>(self(o)->getLoginState()));
    });
    add("alixPayResult:", {'v', "@"}, [self, text](Object* o, Invocation& inv) {
        self(o)->alixPayResult(text(inv, 0));
    });
    add("exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:", {'v', "i@@@i"},
                          [self, text, integer](Object* o, Invocation& inv) {
                              self(o)->exchangeGoods(integer(inv, 0), text(inv, 1), text(inv, 2), text(inv, 3),
                                                     integer(inv, 4));
                          });
    add("exchangeBollView:", {'v', "@"}, [self, coordinate](Object* o, Invocation& inv) {
        self(o)->exchangeBollView(coordinate(inv, 0), coordinate(inv, 1));
    });
    add("showBollView:", {'v', "B"}, [self](Object* o, Invocation& inv) {
        self(o)->showBollView(!inv.args.empty() && inv.args[0].value.asBool().value_or(false));
    });
    add("getDylibDigitVersion", {'i', ""}, [self](Object* o, Invocation& inv) {
        inv.result.value = plat::Value(static_cast<std::int64_t>(self(o)->getDylibDigitVersion()));
    });
    add("privateDylibContext", {'i', ""}, [self](Object* o, Invocation& inv) {
        inv.result.value = plat::Value(static_cast<std::int64_t>(self(o)->privateDylibContext()));
    });
}
