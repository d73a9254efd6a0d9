#pragma once
// The kit's one settings object: what the kit and the downloadable component need to know
// about the game, the channel, the kit and the component copies. Filled at creation from the
// application bundle, the Documents copy of "xqhelper_sdk_Info.plist" and the component
// copies' version files; completed by the facade; handed whole to the component, which
// reads and writes its properties by name through the class runtime (class
// "ZKGlobalConfig", getter "<name>", setter "set<Name>:").
//
// Every property is guarded by one lock, so the Documents copy's version and hash code may be
// written from a background queue while other threads read. The application key is never
// logged and no method prints the object.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/ClassRuntime.h"
#include "platform/base/Value.h"

struct ZKPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ZKPoint&) const = default;
};

class ZKGlobalConfig : public plat::rt::Object {
public:
    // The one instance, made on the first call (thread-safe, once per process, never
    // released). A call made while the instance is being created, by the creation itself,
    // gets null instead of waiting for itself.
    static std::shared_ptr<ZKGlobalConfig> share();

    // Plain initialisation followed by setupConfig (tests make their own instances).
    ZKGlobalConfig();

    void setupConfig();
    // Re-reads the Documents copy's version text and hash code (not its digit version).
    void reloadDylibInfo();
    // Copies the bundle's "xqhelper_sdk_Info.plist" to Documents (transactional copy).
    bool copyChannelInfoPlistToDoc();
    bool checkChannelInfoPlistExistInDoc();
    // The Documents copy as a dictionary; nullopt when missing or unreadable.
    std::optional<plat::Dictionary> getChannelInfo();

    // Properties, in declaration order. Texts and data are nullopt when not set.
    plat::rt::ObjectRef delegate() const;
    void setDelegate(plat::rt::ObjectRef v);
    std::optional<std::string> bundleId() const;
    void setBundleId(std::optional<std::string> v);
    std::optional<std::string> baseBundleId() const;
    void setBaseBundleId(std::optional<std::string> v);
    std::optional<std::string> gameVersion() const;
    void setGameVersion(std::optional<std::string> v);
    std::int32_t appId() const;
    void setAppId(std::int32_t v);
    std::optional<std::string> appKey() const;
    void setAppKey(std::optional<std::string> v);
    std::int32_t rechargeAmount() const;
    void setRechargeAmount(std::int32_t v);
    bool isOpenNSlogData() const;
    void setIsOpenNSlogData(bool v);
    std::int32_t orientationMaskType() const;
    void setOrientationMaskType(std::int32_t v);
    std::int32_t channelCode() const;
    void setChannelCode(std::int32_t v);
    std::optional<std::string> subChannel() const;
    void setSubChannel(std::optional<std::string> v);
    std::optional<std::string> lastChannel() const;
    void setLastChannel(std::optional<std::string> v);
    bool jailBreak() const;
    void setJailBreak(bool v);
    std::optional<std::string> bundleDylibVersion() const;
    void setBundleDylibVersion(std::optional<std::string> v);
    std::int32_t bundleDylibDigitVersion() const;
    void setBundleDylibDigitVersion(std::int32_t v);
    std::optional<plat::Data> bundleDylibHashCode() const;
    void setBundleDylibHashCode(std::optional<plat::Data> v);
    std::optional<std::string> docDylibVersion() const;
    void setDocDylibVersion(std::optional<std::string> v);
    std::int32_t docDylibDigitVersion() const;
    void setDocDylibDigitVersion(std::int32_t v);
    std::optional<plat::Data> docDylibHashCode() const;
    void setDocDylibHashCode(std::optional<plat::Data> v);
    std::optional<std::string> staticLibVersion() const;
    void setStaticLibVersion(std::optional<std::string> v);
    std::int32_t staticLibDigitVersion() const;
    void setStaticLibDigitVersion(std::int32_t v);
    std::optional<std::string> staticLibSignIdentifier() const;
    void setStaticLibSignIdentifier(std::optional<std::string> v);
    std::int32_t staticLibSuportLowestDylibVersion() const;
    void setStaticLibSuportLowestDylibVersion(std::int32_t v);
    ZKPoint buoyPosition() const;
    void setBuoyPosition(ZKPoint v);
    bool isShowBuoyView() const;
    void setIsShowBuoyView(bool v);
    // The running system's version text read as a single-precision number, on every read.
    double systemVersion() const;
    void setSystemVersion(double ignored);  // accepted and ignored

    // The by-name table: the property names in declaration order, and their values as
    // property-list values (texts, integers, booleans, data; the point as an array of two
    // reals; null when not set). `delegate` is an object and is reached through the runtime.
    static const std::vector<std::string>& propertyNames();
    plat::Value valueForKey(const std::string& name) const;
    // False for an unknown name, a read-only or object property, or a value of the wrong type.
    bool setValueForKey(const std::string& name, const plat::Value& value);

private:
    mutable std::mutex mutex_;
    plat::rt::ObjectRef delegate_;
    std::optional<std::string> bundleId_, baseBundleId_, gameVersion_;
    std::int32_t appId_ = 0;
    std::optional<std::string> appKey_;
    std::int32_t rechargeAmount_ = 0;
    bool isOpenNSlogData_ = false;
    std::int32_t orientationMaskType_ = 0;
    std::int32_t channelCode_ = 0;
    std::optional<std::string> subChannel_, lastChannel_;
    bool jailBreak_ = false;
    std::optional<std::string> bundleDylibVersion_;
    std::int32_t bundleDylibDigitVersion_ = 0;
    std::optional<plat::Data> bundleDylibHashCode_;
    std::optional<std::string> docDylibVersion_;
    std::int32_t docDylibDigitVersion_ = 0;
    std::optional<plat::Data> docDylibHashCode_;
    std::optional<std::string> staticLibVersion_;
    std::int32_t staticLibDigitVersion_ = 0;
    std::optional<std::string> staticLibSignIdentifier_;
    std::int32_t staticLibSuportLowestDylibVersion_ = 0;
    ZKPoint buoyPosition_;
    bool isShowBuoyView_ = false;
};

// Channel text "code:sub:...:last" split as the settings object reads it.
struct ZKChannelParts {
    std::int32_t channelCode = 0;
    std::string subChannel;
    std::string lastChannel;
};
ZKChannelParts ZKParseChannelText(const std::optional<std::string>& text);
