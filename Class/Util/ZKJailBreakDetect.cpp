/*
 * Decides whether the device looks jail-broken by looking for an application folder, a dpkg binary
 * and injected libraries. The first two probes go through deviceEntryExists, so without a device
 * root they find nothing and only the loaded images can give a positive answer. Each probe logs
 * its own outcome, and the first hit ends the search.
 */
#include "ZKJailBreakDetect.h"

#include <optional>
#include <vector>

#include "ZKUtil.h"
#include "platform/services/Device.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"

namespace {

constexpr std::size_t kWorkArea = 512;  // candidate paths longer than this are not tested

// Whether the device path exists under the device root (nothing exists without a root).
bool deviceEntryExists(const std::string& devicePath) {
    std::optional<std::string> mapped = plat::devicePath(devicePath);
    return mapped && plat::fs::exists(*mapped);
}

bool findCydiaApp() {
    int rc = deviceEntryExists("Applications/Cydia.app") ? 0 : -1;
    plat::platformLog(std::to_string(rc));
    if (rc != 0) return false;
    plat::platformLog("find cydia path");
    return true;
}

// Splits the search path at ":" and tests "<entry>/dpkg" for each part until one exists:
// "/bin:/opt" gives "/bin/dpkg", then "/opt/dpkg". The fixed path afterwards covers a search path
// that is absent or does not list /usr/bin.
bool findDpkg() {
    bool found = false;
    if (const std::optional<std::string> path = plat::commandSearchPath()) {
        const std::string& copy = *path;
        std::size_t start = 0;
        while (!found) {
            std::size_t colon = copy.find(':', start);
            std::string entry = copy.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            std::string candidate = entry + "/dpkg";
            // The comparison is strict, so 511 characters is the longest candidate tested.
            if (candidate.size() < kWorkArea && deviceEntryExists(candidate)) found = true;
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    if (!found) found = deviceEntryExists("/usr/bin/dpkg");
    plat::platformLog("checkDpkgFile " + std::to_string(found ? 1 : 0));
    return found;
}

// Matches the marks as case-sensitive substrings anywhere in the image's full path, folder names
// included.
bool findInjectedImage() {
    for (const std::string& image : plat::loadedImagePaths()) {
        for (const char* mark : {"Cydia", "MobileSubstrate"}) {
            if (image.find(mark) != std::string::npos) {
                plat::platformLog(std::string("find ") + mark + " dylib");
                plat::platformLog(image);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool ZKJailBreakDetect::isJailBreak() {
    bool result = findCydiaApp();
    if (!result) result = findDpkg();
    if (!result) result = findInjectedImage();
    plat::platformLog("is jailbreak " + std::to_string(result ? 1 : 0));
    return result;
}

std::string ZKJailBreakDetect::systemPlatformString() { return ZKUtil::systemPlatformString(); }
