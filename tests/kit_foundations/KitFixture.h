#pragma once
// Shared fixtures of the kit's foundation tests: a temporary folder, an application sandbox
// (home with Documents, and a bundle) set as the platform's app locations, and small file
// helpers.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "SavedVariable.h"
#include "TempFolder.h"

inline void writeText(const std::string& path, std::string_view text) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) plat::fs::createDirectories(path.substr(0, slash));
    auto s = plat::fs::writeFileAtomic(path, text);
    if (!s) throw std::runtime_error(s.error);
}

inline std::string readText(const std::string& path) {
    auto data = plat::fs::readFile(path);
    if (!data) return "<unreadable>";
    return std::string(data->begin(), data->end());
}

inline void writePlist(const std::string& path, const plat::Value& value) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) plat::fs::createDirectories(path.substr(0, slash));
    auto s = plat::writePropertyList(path, value);
    if (!s) throw std::runtime_error(s.error);
}

// An application home and bundle under a temporary folder, installed as the app locations.
class Sandbox {
public:
    explicit Sandbox(plat::Dictionary info = {}) {
        plat::fs::createDirectories(bundle());
        plat::setAppLocations({home(), bundle(), std::move(info)});
    }
    ~Sandbox() { plat::setAppLocations({}); }
    std::string home() const { return root_ / "home"; }
    std::string bundle() const { return root_ / "bundle"; }
    std::string documents() const { return home() + "/Documents"; }
    std::string kitBundle() const { return bundle() + "/XQAppPlatformKit.bundle"; }

private:
    TempFolder root_;
};
