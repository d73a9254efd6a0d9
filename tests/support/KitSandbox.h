#pragma once
// The kit tests' application sandbox: a home (with Documents) and a bundle under a temporary
// folder, installed as the platform's app locations while it lives.
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"
#include "TempFolder.h"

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
