#pragma once
// The component manager: where the three copies of the downloadable component lie (the
// bundle's, shipped and never changed; the Documents copy, the only one ever loaded; the Tmp
// copy, an unpacked update waiting in Documents/tmp) and the queries that read their version
// files. Every value is read from disk each time it is asked for; nothing is kept and nothing
// is logged, so a manager is cheap to create and starts nothing. The queries run on the
// caller's thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

class ZKDylibManager {
public:
    ZKDylibManager() = default;

    // Framework folders, executables and version files of the copies. The bundle's are
    // nullopt when the application bundle does not hold them.
    static std::optional<std::string> bundleDylibFolderPath();
    static std::optional<std::string> bundleDylibExecutablePath();
    static std::optional<std::string> bundleDylibInfoPlistPath();
    static std::string docDylibFolderPath();   // <home>/Documents/XQAppPlatformKitDylib.framework
    static std::string docDylibExecutablePath();
    static std::string docDylibInfoPlistPath();
    static std::string tmpDylibFolderPath();   // <home>/Documents/tmp/XQAppPlatformKitDylib.framework
    static std::string tmpDylibExecutablePath();
    static std::string tmpDylibInfoPlistPath();
    // The kit's own property list "xqhelper_sdk_Info.plist" in "XQAppPlatformKit.bundle".
    static std::optional<std::string> staticLibInfoPlistPath();

    // "SDK_Sign_Identifier" of the kit's own property list; nullopt when missing.
    std::optional<std::string> getStaticLibSignIdentifier() const;
    // "SDK_Dylib_Version": nullopt when missing or not a text.
    std::optional<std::string> getBundleDylibVersion() const;
    std::optional<std::string> getDocDylibVersion() const;
    std::optional<std::string> getTmpDylibVersion() const;
    // "SDK_Dylib_Digit_Version" (a real cut to its integer part): 0 when missing, not a number,
    // or beyond the 32-bit range.
    std::int32_t getBundleDylibDigitVersion() const;
    std::int32_t getDocDylibDigitVersion() const;
    std::int32_t getTmpDylibDigitVersion() const;
    // "SDK_Dylib_HashCode": nullopt when missing or not data.
    std::optional<plat::Data> getBundleDylibCode() const;
    std::optional<plat::Data> getDocDylibCode() const;
    std::optional<plat::Data> getTmpDylibCode() const;

    bool checkDylibExistInDoc() const;
    bool checkDylibExistInTmp() const;
    bool checkDylibExistInBundle() const;
};
