// The application's home and bundle locations, set once by the runner (or a test).
#include "platform/files/Paths.h"

#include <mutex>

#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"

namespace plat {
namespace {

// Holds one process-wide set of locations and derives the other paths from it by joining text.
// setAppLocations trims and stores the set, then creates the folders through the same getters that
// callers use. The getters take no lock and some return references into the shared set, so it must
// be in place before other threads ask.
std::string withoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

AppLocations& locations() {
    static AppLocations l;
    return l;
}

std::mutex& locationsMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

void setAppLocations(AppLocations l) {
    l.home = withoutTrailingSlash(std::move(l.home));
    l.bundle = withoutTrailingSlash(std::move(l.bundle));
    {
        std::lock_guard<std::mutex> lock(locationsMutex());
        locations() = std::move(l);
    }
    // With an empty home joinPath would answer a bare "Documents", and the folders would land in
    // the working directory.
    if (homePath().empty()) return;
    for (const std::string& folder : {documentsPath(), cachesPath(), tmpPath()}) {
        Status s = fs::createDirectories(folder);
        // A failure is only logged; the remaining folders are still tried.
        if (!s) platformLog(s.error);
    }
}

const std::string& homePath() { return locations().home; }
std::string documentsPath() { return joinPath(homePath(), "Documents"); }
std::string cachesPath() { return joinPath(homePath(), "Library/Caches"); }
std::string tmpPath() { return joinPath(homePath(), "tmp"); }
const std::string& bundlePath() { return locations().bundle; }

std::optional<std::string> resourceBundlePath(const std::string& name) {
    if (name.empty() || bundlePath().empty()) return std::nullopt;
    std::string path = joinPath(bundlePath(), name + ".bundle");
    if (!fs::isDirectory(path)) return std::nullopt;
    return path;
}

// The pointer leads into the shared set, so it must not outlive a replacement of the locations.
const Value* bundleInfoValue(const std::string& key) {
    const Dictionary& info = locations().bundleInfo;
    auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
}

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::string out = a;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    std::size_t start = 0;
    while (start < b.size() && b[start] == '/') ++start;
    // Only a root "/" still ends in a slash here: "/" and "b" give "/b", "/a//" and "/b" give
    // "/a/b".
    if (out.back() != '/') out.push_back('/');
    out.append(b, start, std::string::npos);
    return out;
}

std::string parentFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastPathPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A path ending in "/" gives an empty text.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace plat
