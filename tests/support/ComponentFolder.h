#pragma once
// Builds copies of the downloadable component for the tests: a folder
// "…/XQAppPlatformKitDylib.framework" holding an executable "XQAppPlatformKitDylib.xq" and
// "XQSource.bundle/sdk_dylib_Info.plist" with the copy's version, digit version and a hash
// code that matches the executable, does not, or is missing.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "kv_hash_arithmetic.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PropertyList.h"

namespace qtest {

enum class ComponentCode { Matching, Broken, Missing };

// The hash code a copy with this executable must carry.
inline plat::Data componentHashCode(const std::string& executable)
{
    const std::string hex = plat::crypto::toHex(plat::crypto::md5(executable));
    plat::Data code(16, 0);
    kv_hash_arithmetic(hex.c_str(), code.data());
    return code;
}

// The executable's bytes of a copy of `version` (distinct per version).
inline std::string componentExecutable(const std::string& version) { return "\x7f" "ELF component " + version; }

struct ComponentSpec {
    ComponentSpec(std::optional<std::string> v = std::nullopt, ComponentCode c = ComponentCode::Matching,
                  std::optional<std::string> exe = std::nullopt)
        : version(std::move(v)), code(c), executable(std::move(exe)) {}
    std::optional<std::string> version;  // no "SDK_Dylib_Version" when nullopt
    ComponentCode code;
    std::optional<std::string> executable;  // componentExecutable(version) when nullopt
};

// The property list of a copy, as text, for archives.
inline std::string componentInfoPlist(const ComponentSpec& component, const std::string& executable)
{
    plat::Dictionary info;
    if (component.version) info["SDK_Dylib_Version"] = plat::Value(*component.version);
    info["SDK_Dylib_Digit_Version"] = plat::Value(7);
    if (component.code != ComponentCode::Missing) {
        plat::Data code = componentHashCode(executable);
        if (component.code == ComponentCode::Broken) code[0] ^= 0xFF;
        info["SDK_Dylib_HashCode"] = plat::Value(code);
    }
    auto xml = plat::toXmlPropertyList(plat::Value(std::move(info)));
    if (!xml) throw std::runtime_error(xml.error());
    return xml.value();
}

inline std::string executableOf(const ComponentSpec& component)
{
    return component.executable ? *component.executable : componentExecutable(component.version.value_or("none"));
}

// Writes the copy into `frameworkFolder` (made with its parents).
inline void writeComponentFolder(const std::string& frameworkFolder, const ComponentSpec& component)
{
    const std::string executable = executableOf(component);
    auto check = [](const plat::Status& s) {
        if (!s) throw std::runtime_error(s.error);
    };
    check(plat::fs::createDirectories(frameworkFolder + "/XQSource.bundle"));
    check(plat::fs::writeFileAtomic(frameworkFolder + "/XQAppPlatformKitDylib.xq", executable));
    check(plat::fs::writeFileAtomic(frameworkFolder + "/XQSource.bundle/sdk_dylib_Info.plist",
                                    componentInfoPlist(component, executable)));
}

}  // namespace qtest
