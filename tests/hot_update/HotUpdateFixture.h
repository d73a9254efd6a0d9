#pragma once
// Shared pieces of the hot-update tests: a sandboxed application home (the writable path is
// its Documents folder), zip archives built with minizip's writer, byte patches, and a
// loopback HTTP server whose routes the tests add.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CCFileUtils.h"
#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "platform/files/FileSystem.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/Paths.h"
#include "TempFolder.h"
#include "ZipBuilder.h"

namespace qtest {

using TempFolder = ::TempFolder;

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces every occurrence of `from` in the file by `to` (same length); answers the count.
inline int patchFile(const std::string& path, const std::string& from, const std::string& to)
{
    if (from.size() != to.size()) throw std::invalid_argument("patch lengths differ");
    std::string bytes = readFile(path);
    int count = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    writeFile(path, bytes);
    return count;
}

using ZipBuilder = qtest::ZipBuilder;

// A sandboxed application home: the engine's writable path is <home>/Documents/.
class Sandbox {
public:
    Sandbox()
    {
        plat::fs::createDirectories(temp_ / "bundle");
        plat::setAppLocations({temp_.path(), temp_ / "bundle", {}});
        cocos2d::CCFileUtils::purgeFileUtils();
        writable_ = cocos2d::CCFileUtils::sharedFileUtils()->getWritablePath();
    }
    ~Sandbox() { cocos2d::CCFileUtils::purgeFileUtils(); }
    const std::string& writable() const { return writable_; }    // ends in "/"
    std::string operator/(const std::string& name) const { return writable_ + name; }
    std::string outside(const std::string& name) const { return temp_ / name; }

private:
    TempFolder temp_;
    std::string writable_;
};

// Names in the folder that are partial files of a transfer or an unpacking (".part" at the
// end); none may be left once an operation has ended.
inline std::vector<std::string> partialFiles(const std::string& folder)
{
    std::vector<std::string> found;
    auto names = plat::fs::list(folder);
    if (!names) return {"<cannot list " + folder + ">"};
    for (const std::string& name : *names) {
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(name);
    }
    return found;
}

// Bytes that differ from position to position, so that a misplaced chunk shows.
inline std::string patternBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

}  // namespace qtest
