#pragma once
// A game for the tests of the quellan program: a bundle folder with one start-up script.
#include <string>
#include <string_view>

#include "platform/files/FileSystem.h"

namespace qtest {

// Writes `bundle`/scripts/main.lua holding `mainLua`, making the folders; answers `bundle`, or
// "" when it cannot.
inline std::string writeGame(const std::string& bundle, const std::string& mainLua)
{
    if (!plat::fs::createDirectories(bundle + "/scripts")) return "";
    if (!plat::fs::writeFileAtomic(bundle + "/scripts/main.lua", std::string_view(mainLua))) return "";
    return bundle;
}

}  // namespace qtest
