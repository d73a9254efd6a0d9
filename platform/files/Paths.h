#pragma once
// Where the application lives: its home (Documents/, Library/Caches/, tmp/) and its bundle
// (resource folder, nested resource bundles, info values). The runner or a test sets them
// once before anything asks; every getter may then be called from any thread.
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace plat {

struct AppLocations {
    std::string home;         // the sandbox root; Documents etc. live under it
    std::string bundle;       // the bundle's resource folder
    Dictionary bundleInfo;    // the bundle's info values (identifier, versions, ...)
};

// Sets the locations and creates Documents/, Library/Caches/ and tmp/ under home.
void setAppLocations(AppLocations locations);

const std::string& homePath();
std::string documentsPath();      // <home>/Documents, no trailing "/"
std::string cachesPath();         // <home>/Library/Caches
std::string tmpPath();            // <home>/tmp
const std::string& bundlePath();  // the bundle's resource folder, no trailing "/"

// The folder of a nested resource bundle "<bundle>/<name>.bundle"; nullopt when absent.
std::optional<std::string> resourceBundlePath(const std::string& name);

// One of the bundle's info values; nullptr when absent.
const Value* bundleInfoValue(const std::string& key);

// Joins two path pieces with exactly one "/" between them.
std::string joinPath(const std::string& a, const std::string& b);
// The folder part of a path: up to its last "/" ("." without one, "/" for "/x").
std::string parentFolderOf(const std::string& path);
// What follows the path's last "/" (the whole path without one).
std::string lastPathPart(const std::string& path);

}  // namespace plat
