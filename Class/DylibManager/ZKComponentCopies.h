#pragma once
// Where the store component's copies live and what their version files say: the copy inside
// the application bundle, the Documents copy the kit loads, and the "tmp" copy an update
// unpacks. The one place that knows these paths and keys; the component manager forwards to
// it and the settings object reads its copies' facts from it. Reads files only; any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace ZKComponentCopies {

// Framework folders, executables and version files of the copies. The bundle's are nullopt
// when the application bundle does not hold them.
std::optional<std::string> bundleFolderPath();
std::optional<std::string> bundleExecutablePath();
std::optional<std::string> bundleInfoPlistPath();
std::string docFolderPath();  // <home>/Documents/XQAppPlatformKitDylib.framework
std::string docExecutablePath();
std::string docInfoPlistPath();
std::string tmpFolderPath();  // <home>/Documents/tmp/XQAppPlatformKitDylib.framework
std::string tmpExecutablePath();
std::string tmpInfoPlistPath();
// The version file inside a copy's framework folder.
std::string infoPlistPathIn(const std::string& frameworkFolder);
// The kit's own property list "xqhelper_sdk_Info.plist" in "XQAppPlatformKit.bundle".
std::optional<std::string> staticLibInfoPlistPath();

// "SDK_Sign_Identifier" of the kit's own property list; nullopt when missing.
std::optional<std::string> staticLibSignIdentifier();
// "SDK_Dylib_Version" of a version file: nullopt when missing or not a text.
std::optional<std::string> versionIn(const std::optional<std::string>& infoPlistPath);
// "SDK_Dylib_Digit_Version" (a real cut to its integer part): 0 when missing, not a number,
// or beyond the 32-bit range.
std::int32_t digitVersionIn(const std::optional<std::string>& infoPlistPath);
// "SDK_Dylib_HashCode": nullopt when missing or not data.
std::optional<plat::Data> hashCodeIn(const std::optional<std::string>& infoPlistPath);

}  // namespace ZKComponentCopies
