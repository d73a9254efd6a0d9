/*
 * Builds the settings object and offers its properties in two ways: typed accessors that take one
 * mutex, and a by-name table that goes through those same accessors. Construction first registers
 * the runtime class from the table, then setupConfig collects channel, bundle and component-copy
 * values and stores them together under the lock. A by-name call finds its row with findProperty,
 * has its value checked by valueFits, then reaches the typed setter. share() hands out one
 * instance and detects a request made by the thread that is still creating it.
 */
#include "ZKGlobalConfig.h"

#include <cctype>
#include <climits>
#include <functional>
#include <map>

#include "ZKComponentCopies.h"
#include "ZKFileUtil.h"
#include "ZKJailBreakDetect.h"
#include "ZKUtil.h"
#include "platform/services/Device.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"

namespace {

constexpr char kChannelPlist[] = "xqhelper_sdk_Info.plist";

// ---- property accessors by name -------------------------------------------------------

enum class Kind { Object, Text, Int, Bool, Data, Point, Real };

// One row of the by-name table. Null get and set mark a property that cannot travel as a
// plat::Value: valueForKey then gives null and setValueForKey gives false.
struct Property {
    std::string name;
    Kind kind;
    bool writable = true;
    std::function<plat::Value(const ZKGlobalConfig&)> get;
    std::function<void(ZKGlobalConfig&, const plat::Value&)> set;
};

// An unset text becomes the null value, while a set but empty text stays a text, so the two remain
// distinct for a by-name reader.
plat::Value fromText(const std::optional<std::string>& t) { return t ? plat::Value(*t) : plat::Value(); }
plat::Value fromData(const std::optional<plat::Data>& d) { return d ? plat::Value(*d) : plat::Value(); }
plat::Value fromInt(std::int32_t i) { return plat::Value(static_cast<std::int64_t>(i)); }

// The first argument serves as both the published name, by stringizing, and the getter called, so
// the two cannot drift apart. Writing null clears the property to nullopt.
#define TEXT_PROP(n, Setter)                                                                       \
    Property{#n, Kind::Text, true, [](const ZKGlobalConfig& c) { return fromText(c.n()); },        \
             [](ZKGlobalConfig& c, const plat::Value& v) {                                         \
                 const std::string* t = v.asText();                                                \
                 c.Setter(t ? std::optional<std::string>(*t) : std::nullopt);                      \
             }}
// The fallback 0 is not reached through setValueForKey, because valueFits has already refused a
// value without an integer.
#define INT_PROP(n, Setter)                                                                        \
    Property{#n, Kind::Int, true, [](const ZKGlobalConfig& c) { return fromInt(c.n()); },          \
             [](ZKGlobalConfig& c, const plat::Value& v) {                                         \
                 c.Setter(static_cast<std::int32_t>(v.asInteger().value_or(0)));                   \
             }}
#define BOOL_PROP(n, Getter, Setter)                                                               \
    Property{#n, Kind::Bool, true, [](const ZKGlobalConfig& c) { return plat::Value(c.Getter()); }, \
             [](ZKGlobalConfig& c, const plat::Value& v) { c.Setter(v.asBool().value_or(false)); }}
#define DATA_PROP(n, Setter)                                                                       \
    Property{#n, Kind::Data, true, [](const ZKGlobalConfig& c) { return fromData(c.n()); },        \
             [](ZKGlobalConfig& c, const plat::Value& v) {                                         \
                 const plat::Data* d = v.asData();                                                 \
                 c.Setter(d ? std::optional<plat::Data>(*d) : std::nullopt);                        \
             }}

// Built once on first use and never changed afterwards, so the pointers findProperty returns stay
// valid. The row order is the order propertyNames reports.
const std::vector<Property>& properties() {
    static const std::vector<Property> table{
        Property{"delegate", Kind::Object, true, nullptr, nullptr},
        TEXT_PROP(bundleId, setBundleId),
        TEXT_PROP(baseBundleId, setBaseBundleId),
        TEXT_PROP(gameVersion, setGameVersion),
        INT_PROP(appId, setAppId),
        TEXT_PROP(appKey, setAppKey),
        INT_PROP(rechargeAmount, setRechargeAmount),
        BOOL_PROP(isOpenNSlogData, isOpenNSlogData, setIsOpenNSlogData),
        INT_PROP(orientationMaskType, setOrientationMaskType),
        INT_PROP(channelCode, setChannelCode),
        TEXT_PROP(subChannel, setSubChannel),
        TEXT_PROP(lastChannel, setLastChannel),
        BOOL_PROP(jailBreak, jailBreak, setJailBreak),
        TEXT_PROP(bundleDylibVersion, setBundleDylibVersion),
        INT_PROP(bundleDylibDigitVersion, setBundleDylibDigitVersion),
        DATA_PROP(bundleDylibHashCode, setBundleDylibHashCode),
        TEXT_PROP(docDylibVersion, setDocDylibVersion),
        INT_PROP(docDylibDigitVersion, setDocDylibDigitVersion),
        DATA_PROP(docDylibHashCode, setDocDylibHashCode),
        TEXT_PROP(staticLibVersion, setStaticLibVersion),
        INT_PROP(staticLibDigitVersion, setStaticLibDigitVersion),
        TEXT_PROP(staticLibSignIdentifier, setStaticLibSignIdentifier),
        INT_PROP(staticLibSuportLowestDylibVersion, setStaticLibSuportLowestDylibVersion),
        Property{"buoyPosition", Kind::Point, true,
                 [](const ZKGlobalConfig& c) {
                     ZKPoint p = c.buoyPosition();
                     return plat::Value(plat::Array{plat::Value(p.x), plat::Value(p.y)});
                 },
                 [](ZKGlobalConfig& c, const plat::Value& v) {
                     const plat::Array* a = v.asArray();
                     // Starts at (0, 0), which is what gets stored if the value is not an array of
                     // exactly two elements.
                     ZKPoint p;
                     if (a && a->size() == 2) p = {(*a)[0].asNumber().value_or(0), (*a)[1].asNumber().value_or(0)};
                     c.setBuoyPosition(p);
                 }},
        BOOL_PROP(isShowBuoyView, isShowBuoyView, setIsShowBuoyView),
        Property{"systemVersion", Kind::Real, true, [](const ZKGlobalConfig& c) { return plat::Value(c.systemVersion()); },
                 [](ZKGlobalConfig& c, const plat::Value& v) { c.setSystemVersion(v.asNumber().value_or(0)); }},
    };
    return table;
}

// Exact, case-sensitive match by linear scan; null for an unknown name, which both by-name methods
// test before using the row.
const Property* findProperty(const std::string& name) {
    for (const Property& p : properties()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Decides whether a value may reach a row's setter. Null passes for text and data, where it means
// "unset"; numbers, booleans and the point have no unset state, so null is refused there. Without
// this check a wrong type would fall into the setters' defaults and silently overwrite the
// property with 0, false or nothing.
bool valueFits(Kind kind, const plat::Value& v) {
    switch (kind) {
        case Kind::Text: return v.isNull() || v.asText();
        case Kind::Data: return v.isNull() || v.asData();
        case Kind::Int: return v.asInteger().has_value();
        case Kind::Bool: return v.asBool().has_value();
        case Kind::Real: return v.asNumber().has_value();
        case Kind::Point: {
            const plat::Array* a = v.asArray();
            return a && a->size() == 2 && (*a)[0].asNumber() && (*a)[1].asNumber();
        }
        case Kind::Object: return false;
    }
    return false;
}

std::string setterName(const std::string& property) {
    std::string s = "set" + property + ":";
    // Index 3 is the first letter after "set": "appId" gives "setappId:" and then "setAppId:". The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    s[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[3])));
    return s;
}

// Objective-C style type codes for the method signatures. Text, data, point and object all share
// '@'; the point belongs there because it travels as an array.
char typeCode(Kind kind) {
    switch (kind) {
        case Kind::Int: return 'i';
        case Kind::Bool: return 'B';
        case Kind::Real: return 'd';
        default: return '@';
    }
}

// The runtime class through which the component reads and writes the properties by name.
const plat::rt::Class* runtimeClass() {
    // The initialiser runs once, at the first construction of a settings object, and adds a getter
    // and a setter for every table row. The casts in the methods rely on self being a
    // ZKGlobalConfig.
    static const plat::rt::Class* cls = [] {
        plat::rt::Class& c = plat::rt::registerClass("ZKGlobalConfig");
        for (const Property& p : properties()) {
            // A copy of the name, which the getter and setter lambdas capture by value and so own
            // for as long as they are registered.
            const std::string name = p.name;
            char code = typeCode(p.kind);
            // The delegate passes through the invocation's object slot instead of its value slot,
            // so it gets its own pair of methods and skips the generic pair below.
            if (p.kind == Kind::Object) {
                c.addInstanceMethod(name, {'@', ""}, [](plat::rt::Object* self, plat::rt::Invocation& inv) {
                    inv.result.object = static_cast<ZKGlobalConfig*>(self)->delegate();
                });
                c.addInstanceMethod(setterName(name), {'v', "@"}, [](plat::rt::Object* self, plat::rt::Invocation& inv) {
                    // A call without an argument clears the delegate, whereas the generic setters
                    // ignore such a call.
                    static_cast<ZKGlobalConfig*>(self)->setDelegate(inv.args.empty() ? nullptr : inv.args[0].object);
                });
                continue;
            }
            c.addInstanceMethod(name, {code, ""}, [name](plat::rt::Object* self, plat::rt::Invocation& inv) {
                inv.result.value = static_cast<ZKGlobalConfig*>(self)->valueForKey(name);
            });
            c.addInstanceMethod(setterName(name), {'v', std::string(1, code)},
                                [name](plat::rt::Object* self, plat::rt::Invocation& inv) {
                                    if (inv.args.empty()) return;
                                    // The returned bool is dropped: a value of the wrong type
                                    // leaves the property as it was, and the caller is not told.
                                    static_cast<ZKGlobalConfig*>(self)->setValueForKey(name, inv.args[0].value);
                                });
        }
        return &c;
    }();
    return cls;
}

// The leading decimal integer of a text, as a 32-bit value read: blanks skipped, an optional
// sign, digits; clamped to the 32-bit range; 0 when there are no digits.
std::int32_t leadingInt(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    // Steps past one sign at most and remembers whether it was a minus; a second sign is no digit,
    // so "--5" gives 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Stops before the 64-bit value can overflow. The limit is one above INT_MAX so that the
        // magnitude of INT_MIN still fits: "-2147483648" reaches 2147483648, is negated and comes
        // out exact, while "99999999999" stops at 9999999999 and is clamped to INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(v);
}

// A missing key and a value that is not a text both give nullopt.
std::optional<std::string> bundleText(const char* key) {
    const plat::Value* v = plat::bundleInfoValue(key);
    const std::string* t = v ? v->asText() : nullptr;
    return t ? std::optional<std::string>(*t) : std::nullopt;
}

std::string channelDocPath() { return plat::joinPath(plat::documentsPath(), kChannelPlist); }

// Gives nullopt when either the resource bundle or the list inside it is missing, so
// copyChannelInfoPlistToDoc can give up before touching Documents.
std::optional<std::string> channelBundlePath() {
    std::optional<std::string> kitBundle = plat::resourceBundlePath("XQAppPlatformKit");
    if (!kitBundle) return std::nullopt;
    std::string path = plat::joinPath(*kitBundle, kChannelPlist);
    if (!plat::fs::exists(path)) return std::nullopt;
    return path;
}

// Per thread on purpose: only the thread running the creation sees true. Other threads see false
// and wait in call_once for the finished instance.
thread_local bool tCreatingShared = false;

}  // namespace

// Splits at each colon and keeps empty pieces. "100:ab:cd:ef" gives code 100, sub "ab" and last
// "ef"; the middle piece "cd" is dropped. "100:ab" leaves last empty, and an absent text gives 0
// and two empty texts.
ZKChannelParts ZKParseChannelText(const std::optional<std::string>& text) {
    ZKChannelParts parts;
    if (!text) return parts;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = text->find(':', start);
        // Runs at least once, even for an empty text, so pieces[0] below always exists.
        pieces.push_back(text->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    parts.channelCode = leadingInt(pieces[0]);
    if (pieces.size() >= 2) parts.subChannel = pieces[1];
    // Needs three pieces; with two, the final piece is already the sub channel and would otherwise
    // be reported twice.
    if (pieces.size() >= 3) parts.lastChannel = pieces.back();
    return parts;
}

std::shared_ptr<ZKGlobalConfig> ZKGlobalConfig::share() {
    static std::once_flag once;
    static std::shared_ptr<ZKGlobalConfig> instance;
    if (tCreatingShared) {
        // The creation asked for the object it is creating: waiting would never end.
        plat::platformLog("ZKGlobalConfig share asked for while it is being created");
        return nullptr;
    }
    std::call_once(once, [] {
        tCreatingShared = true;
        // Clears the flag on every way out, including an exception from the constructor. In that
        // case call_once does not count as done, and a later call to share() tries the creation
        // again.
        struct Reset { ~Reset() { tCreatingShared = false; } } reset;
        instance = std::make_shared<ZKGlobalConfig>();
    });
    return instance;
}

ZKGlobalConfig::ZKGlobalConfig() {
    cls = runtimeClass();
    setupConfig();
}

// Does its file, bundle and device reads into locals first and takes the lock only to store them,
// so readers are not held up by file access. A second call puts the application id, key, recharge
// amount, log flag and orientation back to their defaults, but leaves the delegate and the buoy
// properties alone.
void ZKGlobalConfig::setupConfig() {
    // 1. The working copy of the channel list is made once, when it is missing.
    if (!checkChannelInfoPlistExistInDoc()) (void)copyChannelInfoPlistToDoc();

    // 2. Channel parts from the working copy. A number is read as its decimal text.
    ZKChannelParts channel;
    // If the list is missing, unreadable or has no usable code, the channel keeps its defaults:
    // code 0 and two empty texts.
    if (auto info = getChannelInfo()) {
        std::optional<std::string> code;
        auto it = info->find("SDK_ChannelCode");
        if (it != info->end()) {
            // A number can hold no colons, so 1001 becomes "1001" and yields code 1001 with empty
            // sub and last channels.
            if (const std::string* t = it->second.asText()) code = *t;
            else if (auto i = it->second.asInteger()) code = std::to_string(*i);
        }
        channel = ZKParseChannelText(code);
    }

    // 3. The jail-break test runs once per object, here.
    bool broken = ZKJailBreakDetect::isJailBreak();

    // 4-6. Bundle values.
    std::optional<std::string> bundleId = bundleText("CFBundleIdentifier");
    std::optional<std::string> baseBundleId = bundleText("basebundleidentifier");
    std::optional<std::string> gameVersion = bundleText("CFBundleVersion");

    // 8, 10. The component copies' version files.
    std::optional<std::string> sign = ZKComponentCopies::staticLibSignIdentifier();
    const auto bundleInfo = ZKComponentCopies::bundleInfoPlistPath();
    auto bundleVersion = ZKComponentCopies::versionIn(bundleInfo);
    auto bundleDigit = ZKComponentCopies::digitVersionIn(bundleInfo);
    auto bundleCode = ZKComponentCopies::hashCodeIn(bundleInfo);
    const std::optional<std::string> docInfo = ZKComponentCopies::docInfoPlistPath();
    auto docVersion = ZKComponentCopies::versionIn(docInfo);
    auto docDigit = ZKComponentCopies::digitVersionIn(docInfo);
    auto docCode = ZKComponentCopies::hashCodeIn(docInfo);

    // The members are assigned directly from here on. The setters lock this same non-recursive
    // mutex, so calling one now would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    channelCode_ = channel.channelCode;
    subChannel_ = channel.subChannel;
    lastChannel_ = channel.lastChannel;
    jailBreak_ = broken;
    bundleId_ = std::move(bundleId);
    // An absent value is stored as an empty text here, and likewise for the sign identifier below,
    // while bundleId and gameVersion stay nullopt when absent.
    baseBundleId_ = baseBundleId.value_or("");
    gameVersion_ = std::move(gameVersion);
    // The version text and the digit version are separate literals; neither is computed from the
    // other.
    staticLibVersion_ = "1.5.5";
    staticLibDigitVersion_ = 15500;
    staticLibSignIdentifier_ = sign.value_or("");
    staticLibSuportLowestDylibVersion_ = 15800;
    bundleDylibVersion_ = std::move(bundleVersion);
    bundleDylibDigitVersion_ = bundleDigit;
    bundleDylibHashCode_ = std::move(bundleCode);
    docDylibVersion_ = std::move(docVersion);
    docDylibDigitVersion_ = docDigit;
    docDylibHashCode_ = std::move(docCode);
    // 11.
    appId_ = 0;
    appKey_ = "";
    rechargeAmount_ = 10;
    isOpenNSlogData_ = false;
    orientationMaskType_ = 0;
}

// Reads both values before locking, then replaces them under one lock, so other threads wait only
// for the two assignments.
void ZKGlobalConfig::reloadDylibInfo() {
    const std::optional<std::string> docInfo = ZKComponentCopies::docInfoPlistPath();
    auto version = ZKComponentCopies::versionIn(docInfo);
    auto code = ZKComponentCopies::hashCodeIn(docInfo);
    std::lock_guard<std::mutex> lock(mutex_);
    docDylibVersion_ = std::move(version);
    docDylibHashCode_ = std::move(code);
}

bool ZKGlobalConfig::copyChannelInfoPlistToDoc() {
    std::optional<std::string> source = channelBundlePath();
    if (!source) return false;
    // The destination comes first and the source second.
    return ZKFileUtil::copyFileInTrasaction(channelDocPath(), *source);
}

bool ZKGlobalConfig::checkChannelInfoPlistExistInDoc() { return plat::fs::exists(channelDocPath()); }

std::optional<plat::Dictionary> ZKGlobalConfig::getChannelInfo() {
    auto list = plat::readPropertyList(channelDocPath());
    if (!list) return std::nullopt;
    const plat::Dictionary* dict = list->asDictionary();
    // A list whose root is not a dictionary is treated like a missing one. The result is a copy,
    // because the parsed list dies with this call.
    if (!dict) return std::nullopt;
    return *dict;
}

// Taken from the same table as the lookups, so it includes "delegate" although valueForKey gives
// null for that name.
const std::vector<std::string>& ZKGlobalConfig::propertyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Property& p : properties()) out.push_back(p.name);
        return out;
    }();
    return names;
}

// Null can mean an unknown name, the delegate, or a text or data property that is not set. No lock
// is taken here because the typed getter behind the row takes it.
plat::Value ZKGlobalConfig::valueForKey(const std::string& name) const {
    const Property* p = findProperty(name);
    if (!p || !p->get) return {};
    return p->get(*this);
}

bool ZKGlobalConfig::setValueForKey(const std::string& name, const plat::Value& value) {
    const Property* p = findProperty(name);
    // The order matters: the row must exist before its kind is used, and the value must fit before
    // the setter runs, so a refused call changes nothing.
    if (!p || !p->set || !valueFits(p->kind, value)) return false;
    p->set(*this, value);
    return true;
}

// Defines a locked getter and setter for one member. The getter returns by value because a
// reference would be read after the lock is released.
#define ACCESSORS(Type, getter, Setter, member)                                \
    Type ZKGlobalConfig::getter() const {                                      \
        std::lock_guard<std::mutex> lock(mutex_);                              \
        return member;                                                         \
    }                                                                          \
    void ZKGlobalConfig::Setter(Type v) {                                      \
        std::lock_guard<std::mutex> lock(mutex_);                              \
        member = std::move(v);                                                 \
    }

using OptText = std::optional<std::string>;
using OptData = std::optional<plat::Data>;
// One pair for each property backed by a member; systemVersion has none and is computed below.
ACCESSORS(plat::rt::ObjectRef, delegate, setDelegate, delegate_)
ACCESSORS(OptText, bundleId, setBundleId, bundleId_)
ACCESSORS(OptText, baseBundleId, setBaseBundleId, baseBundleId_)
ACCESSORS(OptText, gameVersion, setGameVersion, gameVersion_)
ACCESSORS(std::int32_t, appId, setAppId, appId_)
ACCESSORS(OptText, appKey, setAppKey, appKey_)
ACCESSORS(std::int32_t, rechargeAmount, setRechargeAmount, rechargeAmount_)
ACCESSORS(bool, isOpenNSlogData, setIsOpenNSlogData, isOpenNSlogData_)
ACCESSORS(std::int32_t, orientationMaskType, setOrientationMaskType, orientationMaskType_)
ACCESSORS(std::int32_t, channelCode, setChannelCode, channelCode_)
ACCESSORS(OptText, subChannel, setSubChannel, subChannel_)
ACCESSORS(OptText, lastChannel, setLastChannel, lastChannel_)
ACCESSORS(bool, jailBreak, setJailBreak, jailBreak_)
ACCESSORS(OptText, bundleDylibVersion, setBundleDylibVersion, bundleDylibVersion_)
ACCESSORS(std::int32_t, bundleDylibDigitVersion, setBundleDylibDigitVersion, bundleDylibDigitVersion_)
ACCESSORS(OptData, bundleDylibHashCode, setBundleDylibHashCode, bundleDylibHashCode_)
ACCESSORS(OptText, docDylibVersion, setDocDylibVersion, docDylibVersion_)
ACCESSORS(std::int32_t, docDylibDigitVersion, setDocDylibDigitVersion, docDylibDigitVersion_)
ACCESSORS(OptData, docDylibHashCode, setDocDylibHashCode, docDylibHashCode_)
ACCESSORS(OptText, staticLibVersion, setStaticLibVersion, staticLibVersion_)
ACCESSORS(std::int32_t, staticLibDigitVersion, setStaticLibDigitVersion, staticLibDigitVersion_)
ACCESSORS(OptText, staticLibSignIdentifier, setStaticLibSignIdentifier, staticLibSignIdentifier_)
ACCESSORS(std::int32_t, staticLibSuportLowestDylibVersion, setStaticLibSuportLowestDylibVersion,
          staticLibSuportLowestDylibVersion_)
ACCESSORS(ZKPoint, buoyPosition, setBuoyPosition, buoyPosition_)
ACCESSORS(bool, isShowBuoyView, setIsShowBuoyView, isShowBuoyView_)

double ZKGlobalConfig::systemVersion() const {
    // Needs no lock, as it reads no member. Widening a single-precision number keeps its rounding,
    // so a version such as 12.1 does not compare equal to the double 12.1.
    return static_cast<double>(ZKLeadingFloat(plat::deviceProfile().systemVersion));
}

// Gives the by-name table a setter to call: setValueForKey("systemVersion", number) returns true,
// yet the next read still shows the device's version.
void ZKGlobalConfig::setSystemVersion(double) {}
