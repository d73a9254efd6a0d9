/*
 * Keeps one device profile behind a mutex and answers for device paths, the command search path
 * and the images loaded in this process. The profile is copied in and out under the lock, so
 * callers hold no reference to it.
 */
#include "platform/services/Device.h"

#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

std::mutex gMutex;
DeviceProfile& profile() {
    static DeviceProfile p;
    return p;
}

int collectImage(struct dl_phdr_info* info, size_t, void* data) {
    auto* out = static_cast<std::vector<std::string>*>(data);
    if (info->dlpi_name && info->dlpi_name[0] != '\0') out->emplace_back(info->dlpi_name);
    return 0;
}

}  // namespace

void setDeviceProfile(DeviceProfile p) {
    std::lock_guard<std::mutex> lock(gMutex);
    profile() = std::move(p);
}

DeviceProfile deviceProfile() {
    std::lock_guard<std::mutex> lock(gMutex);
    return profile();
}

// With root "/srv/d/", both "/etc/x" and "etc/x" give "/srv/d/etc/x", and an empty path gives
// "/srv/d".
std::optional<std::string> devicePath(const std::string& path) {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        root = profile().root;
    }
    if (root.empty()) return std::nullopt;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (path.empty()) return root;
    if (path.front() == '/') return root + path;
    return root + "/" + path;
}

std::optional<std::string> commandSearchPath() {
    if (const char* path = std::getenv("PATH")) return std::string(path);  // a copy: never written
    return std::nullopt;
}

std::vector<std::string> loadedImagePaths() {
    std::vector<std::string> out;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminator, so the returned length bounds the string; on failure the
    // executable's path is left out.
    if (n > 0) out.emplace_back(exe, static_cast<std::size_t>(n));
    dl_iterate_phdr(collectImage, &out);
    return out;
}

}  // namespace plat
