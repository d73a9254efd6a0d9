/*
 * Turns the name of an image or XML table into a file path, loads the file on first use and
 * answers later requests from memory. Images and texts both go through resourcePath, which chooses
 * between the two copies again on each call. The caches are therefore keyed by full path: a file
 * that newly appears in Documents is found under a new key, while one replaced at the same path
 * keeps its old content. The city and province tables are parsed from the cached text and kept
 * separately.
 */
#include "ZKSourcesManager.h"

#include <atomic>

#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/files/XmlDictionary.h"

namespace {

constexpr const char* kDocSourceFolder = "XQAppPlatformKitDylib.framework/XQSource.bundle";
constexpr const char* kBundleSourceFolder = "XQAppPlatformKit.bundle/XQAppPlatformKitDylib.framework/XQSource.bundle";

struct ResourceType {
    const char* folder;
    const char* extension;
};

// The one place that decides which types are valid. Type 1 with the name "ip_city_dictionary" ends
// as "xml/ip_city_dictionary.xml" below the chosen bundle folder.
std::optional<ResourceType> resourceType(std::int32_t type) {
    if (type == 0) return ResourceType{"image", "png"};
    if (type == 1) return ResourceType{"xml", "xml"};
    plat::platformLog("找不到文件type路径!");
    return std::nullopt;
}

}  // namespace

std::atomic<bool> isIphone{true};

ZKSourcesManager& ZKSourcesManager::share() {
    static ZKSourcesManager* instance = new ZKSourcesManager;  // never destroyed
    return *instance;
}

// The leading :: is needed, since inside the class the plain name finds this member function and
// not the flag.
bool ZKSourcesManager::isIphone() { return ::isIphone.load(); }
void ZKSourcesManager::setIsIphone(bool phone) { ::isIphone.store(phone); }

std::optional<std::string> ZKSourcesManager::typeToDocPath(std::int32_t type) const {
    auto t = resourceType(type);
    if (!t) return std::nullopt;
    return plat::documentsPath() + "/" + kDocSourceFolder + "/" + t->folder;
}

std::optional<std::string> ZKSourcesManager::typeToAppBundlePath(std::int32_t type) const {
    auto t = resourceType(type);
    if (!t) return std::nullopt;
    return plat::joinPath(plat::bundlePath(), kBundleSourceFolder) + "/" + t->folder;
}

// The Documents file when it exists, else the bundle's path (whether or not a file is there).
std::optional<std::string> ZKSourcesManager::resourcePath(std::int32_t type, const std::string& baseName) const {
    auto t = resourceType(type);
    auto doc = typeToDocPath(type);
    auto app = typeToAppBundlePath(type);
    if (!t || !doc || !app) return std::nullopt;
    const std::string fileName = baseName + "." + t->extension;
    const std::string docFile = plat::joinPath(*doc, fileName);
    if (plat::fs::exists(docFile)) return docFile;
    return plat::joinPath(*app, fileName);
}

// logFailure is false for the tablet attempt, where a missing file is normal because the plain
// image is tried next.
std::shared_ptr<const plat::Bitmap> ZKSourcesManager::cachedOrLoaded(const std::string& path, bool logFailure) {
    if (auto it = images_.find(path); it != images_.end()) return it->second;
    auto loaded = plat::Bitmap::load(path);
    if (!loaded) {
        if (logFailure) plat::platformLog("读取图片出错!=" + path);
        return nullptr;
    }
    images_.emplace(path, *loaded);
    return *loaded;
}

std::shared_ptr<const plat::Bitmap> ZKSourcesManager::image(const std::optional<std::string>& name) {
    if (!name) {
        plat::platformLog("图片名字不能为空");
        return nullptr;
    }
    if (!isIphone()) {
        // The "_ipad" name is looked up in both copies before the plain name, so a tablet image in
        // the application bundle wins over a plain image in Documents.
        if (auto tablet = resourcePath(0, *name + "_ipad")) {
            if (auto img = cachedOrLoaded(*tablet, false)) return img;
        }
    }
    auto path = resourcePath(0, *name);
    if (!path) return nullptr;
    return cachedOrLoaded(*path, true);
}

std::optional<std::string> ZKSourcesManager::XMLDataString(const std::optional<std::string>& name) {
    if (!name) {
        plat::platformLog("xml名字不能为空");
        return std::nullopt;
    }
    auto path = resourcePath(1, *name);
    if (!path) return std::nullopt;
    if (auto it = texts_.find(*path); it != texts_.end()) return it->second;
    auto bytes = plat::fs::readFile(*path);
    if (!bytes || !plat::isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        plat::platformLog("读取XML出错!");
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    texts_.emplace(*path, text);
    return text;
}

const plat::Dictionary* ZKSourcesManager::table(std::optional<plat::Dictionary>& kept, const char* name,
                                                const char* label) {
    // The result points into the member itself. It stays valid because a filled table is not
    // assigned again; only resetForTesting ends it.
    if (kept) return &*kept;
    auto text = XMLDataString(std::string(name));
    if (!text) {
        plat::platformLog(std::string("读取") + label + "XML出错!");
        return nullptr;
    }
    // The text is already cached here, so after a failed parse the next call parses the same text
    // again without reading the file.
    auto parsed = plat::xmlToDictionary(*text);
    if (!parsed) {
        plat::platformLog(std::string("解析") + label + "XML出错!Error:" + parsed.error());
        return nullptr;
    }
    kept = std::move(*parsed);
    return &*kept;
}

const plat::Dictionary* ZKSourcesManager::city() { return table(city_, "ip_city_dictionary", "city"); }
const plat::Dictionary* ZKSourcesManager::province() { return table(province_, "ip_province_dictionary", "province"); }

// Pointers obtained from city and province dangle after this, while images live on with whoever
// still holds them.
void ZKSourcesManager::resetForTesting() {
    images_.clear();
    texts_.clear();
    city_.reset();
    province_.reset();
}
