/*
 * Puts test files on disk from text or property-list values, creating the parent folder first and
 * throwing std::runtime_error when the write fails, so a test stops at its setup.
 */
#pragma once
// Shared fixtures of the kit's foundation tests: the kit's application sandbox and small file
// helpers.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"
#include "SavedVariable.h"
#include "KitSandbox.h"
#include "TempFolder.h"

inline void writeText(const std::string& path, std::string_view text) {
    auto slash = path.rfind('/');
    // For "a/b/c.txt" the last slash is at 3, so "a/b" is created; a bare name skips this.
    if (slash != std::string::npos) plat::fs::createDirectories(path.substr(0, slash));
    auto s = plat::fs::writeFileAtomic(path, text);
    if (!s) throw std::runtime_error(s.error);
}

inline void writePlist(const std::string& path, const plat::Value& value) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) plat::fs::createDirectories(path.substr(0, slash));
    auto s = plat::writePropertyList(path, value);
    if (!s) throw std::runtime_error(s.error);
}
