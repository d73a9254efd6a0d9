#pragma once
// The kit's skin images and XML tables from the component's resource bundle
// "XQSource.bundle": the Documents copy first, the copy inside the application bundle when a
// file is missing there; on tablets an image named "<name>_ipad" is tried first. Everything
// loaded is kept for the life of the process; failed loads are not remembered. Failures give
// null and one platform log line. Main thread only (the caches are unguarded).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/ui/Bitmap.h"

// The process-wide flag: whether the device is a phone (not a tablet). YES at start; the
// facade sets it when it is created; the lookup below reads it.
extern std::atomic<bool> isIphone;

class ZKSourcesManager {
public:
    // The one instance, made on first use (thread-safe), never destroyed.
    static ZKSourcesManager& share();

    // The flag `isIphone`: NO selects the "_ipad" images first.
    static bool isIphone();
    static void setIsIphone(bool phone);

    // Folder of a resource type (0 images "image", 1 XML "xml") in the Documents copy and in
    // the application bundle's copy; nullopt (and a log line) for any other type.
    std::optional<std::string> typeToDocPath(std::int32_t type) const;
    std::optional<std::string> typeToAppBundlePath(std::int32_t type) const;

    // The image "<name>.png" (a null name: nullptr and a log line).
    std::shared_ptr<const plat::Bitmap> image(const std::optional<std::string>& name);
    // The text of "<name>.xml" (UTF-8).
    std::optional<std::string> XMLDataString(const std::optional<std::string>& name);
    // The parsed tables "ip_city_dictionary" and "ip_province_dictionary", or nullptr.
    const plat::Dictionary* city();
    const plat::Dictionary* province();

    // Only for tests: forget every cached image, text and table.
    void resetForTesting();

private:
    ZKSourcesManager() = default;
    std::optional<std::string> resourcePath(std::int32_t type, const std::string& fileName) const;
    std::shared_ptr<const plat::Bitmap> cachedOrLoaded(const std::string& path, bool logFailure);
    const plat::Dictionary* table(std::optional<plat::Dictionary>& kept, const char* name, const char* label);

    std::map<std::string, std::shared_ptr<const plat::Bitmap>> images_;
    std::map<std::string, std::string> texts_;
    std::optional<plat::Dictionary> city_;
    std::optional<plat::Dictionary> province_;
};
