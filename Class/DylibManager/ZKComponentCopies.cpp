/*
 * Builds the paths of the component's copies in the application bundle, Documents and
 * Documents/tmp, and reads single fields out of their version files. Bundle lookups go through
 * kitResource and yield nothing when the item is absent, while the Documents and tmp paths are
 * joined without an existence check, so getting one does not mean the file is there. Field reads
 * go through readInfo, which folds a missing path, a failed read and a non-dictionary into one
 * empty result. Nothing is cached here: two calls in a row may read different files if a copy is
 * replaced in between.
 */
#include "ZKComponentCopies.h"

#include <cmath>
#include <limits>

#include "XQAppPlatformKitDylib.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"

namespace {

constexpr char kKitBundle[] = "XQAppPlatformKit";  // the resource bundle "XQAppPlatformKit.bundle"
constexpr char kKitInfoPlist[] = "xqhelper_sdk_Info.plist";

// An absent bundle and an absent item inside it give the same nullopt.
std::optional<std::string> kitResource(const std::string& relative) {
    std::optional<std::string> bundle = plat::resourceBundlePath(kKitBundle);
    if (!bundle) return std::nullopt;
    std::string path = plat::joinPath(*bundle, relative);
    if (!plat::fs::exists(path)) return std::nullopt;
    return path;
}

// The dictionary of a version file, or null when it is missing or not a dictionary.
std::optional<plat::Value> readInfo(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    auto list = plat::readPropertyList(*path);
    if (!list || !list->asDictionary()) return std::nullopt;
    // value() is a reference into the local result, which a plain return would copy; the move
    // hands the dictionary over instead.
    return std::move(list.value());
}

std::optional<std::string> textOf(const std::optional<std::string>& path, const char* key) {
    auto info = readInfo(path);
    if (!info) return std::nullopt;
    const std::string* text = info->textAt(key);
    if (!text) return std::nullopt;
    // The pointer reaches into `info`, which ends with this call, so the text is copied out.
    return *text;
}

// "SDK_Dylib_Digit_Version" as a 32-bit integer: an integer, or a real cut to its integer
// part. A value no 32-bit integer holds (out of range, infinite, not a number) reads as
// missing, 0.
std::int32_t digitOf(const std::optional<std::string>& path) {
    auto info = readInfo(path);
    if (!info) return 0;
    const plat::Value* v = info->find("SDK_Dylib_Digit_Version");
    if (!v) return 0;
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // An integer out of range ends here as 0 and is not tried as a real: 2147483648 gives 0.
    if (auto i = v->asInteger()) return *i >= kMin && *i <= kMax ? static_cast<std::int32_t>(*i) : 0;
    if (auto r = v->asReal()) {
        // The cut comes before the range check, so 2147483647.9 becomes 2147483647 and passes, and
        // -3.7 gives -3.
        const double whole = std::trunc(*r);
        // Both comparisons fail for NaN.
        if (whole >= static_cast<double>(kMin) && whole <= static_cast<double>(kMax)) return static_cast<std::int32_t>(whole);
    }
    return 0;
}

std::optional<plat::Data> codeOf(const std::optional<std::string>& path) {
    auto info = readInfo(path);
    if (!info) return std::nullopt;
    const plat::Value* v = info->find("SDK_Dylib_HashCode");
    const plat::Data* data = v ? v->asData() : nullptr;
    if (!data) return std::nullopt;
    return *data;
}

std::string copyFolder(const std::string& parent) { return plat::joinPath(parent, kXQDylibFrameworkName); }
std::string infoIn(const std::string& folder) {
    return plat::joinPath(plat::joinPath(folder, kXQDylibSourceBundleName), kXQDylibInfoPlistName);
}

}  // namespace

namespace ZKComponentCopies {

std::optional<std::string> bundleFolderPath() { return kitResource(kXQDylibFrameworkName); }

// Only the folder is checked: the path comes back even when the executable is missing from it.
std::optional<std::string> bundleExecutablePath() {
    auto folder = bundleFolderPath();
    if (!folder) return std::nullopt;
    return plat::joinPath(*folder, kXQDylibExecutableName);
}

// Asks for the whole relative path, so here the version file itself must exist, not just its
// folder.
std::optional<std::string> bundleInfoPlistPath() {
    return kitResource(std::string(kXQDylibFrameworkName) + "/" + kXQDylibSourceBundleName + "/" + kXQDylibInfoPlistName);
}

std::string docFolderPath() { return copyFolder(plat::documentsPath()); }
std::string docExecutablePath() { return plat::joinPath(docFolderPath(), kXQDylibExecutableName); }
std::string docInfoPlistPath() { return infoIn(docFolderPath()); }
std::string tmpFolderPath() { return copyFolder(plat::joinPath(plat::documentsPath(), "tmp")); }
std::string tmpExecutablePath() { return plat::joinPath(tmpFolderPath(), kXQDylibExecutableName); }
std::string tmpInfoPlistPath() { return infoIn(tmpFolderPath()); }
std::string infoPlistPathIn(const std::string& frameworkFolder) { return infoIn(frameworkFolder); }
std::optional<std::string> staticLibInfoPlistPath() { return kitResource(kKitInfoPlist); }

std::optional<std::string> staticLibSignIdentifier() { return textOf(staticLibInfoPlistPath(), "SDK_Sign_Identifier"); }
std::optional<std::string> versionIn(const std::optional<std::string>& path) { return textOf(path, "SDK_Dylib_Version"); }
// A stored 0 and an unreadable version both come back as 0; callers cannot tell them apart.
std::int32_t digitVersionIn(const std::optional<std::string>& path) { return digitOf(path); }
std::optional<plat::Data> hashCodeIn(const std::optional<std::string>& path) { return codeOf(path); }

}  // namespace ZKComponentCopies
