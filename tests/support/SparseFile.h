#pragma once
// A huge file that takes no room on disk: its size is set, nothing is written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qtest {

// 64 GB: far more than any whole-file read may take.
inline constexpr std::int64_t kHugeFileSize = 64ll * 1024 * 1024 * 1024;

inline void makeSparseFile(const std::string& path, std::int64_t size = kHugeFileSize)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    if (!sized) throw std::runtime_error("cannot size " + path);
}

}  // namespace qtest
