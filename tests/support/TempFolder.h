#pragma once
// Temporary folders of the tests, made fresh under $TMPDIR (or /tmp).
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/files/FileSystem.h"

namespace qtest {

// Makes a fresh folder "<prefix>-XXXXXX" under $TMPDIR (or /tmp) and answers its path;
// throws when it cannot.
inline std::string makeTempFolder(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The bytes of the file at `path`, or "<missing>" when it cannot be read.
inline std::string fileText(const std::string& path)
{
    auto data = plat::fs::readFile(path);
    if (!data) return "<missing>";
    return std::string(data->begin(), data->end());
}

}  // namespace qtest

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "quellan-test") : path_(qtest::makeTempFolder(prefix)) {}
    ~TempFolder() { plat::fs::removeTree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
