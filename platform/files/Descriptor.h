#pragma once
// Small helpers shared by the file code of the platform layer (Linux side only).
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/base/Result.h"

namespace plat::fs::detail {

// "cannot <what> '<path>': <system reason>"
inline std::string failure(const char* what, std::string_view path, int err) {
    std::string line = std::string("cannot ") + what + " '";
    line.append(path);
    line += "': ";
    line += std::strerror(err);
    return line;
}

// Writes all bytes, continuing after short writes and EINTR; false with errno set otherwise.
inline bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Removes the file, link or folder tree `name` inside the folder `dirfd` (AT_FDCWD: the
// working folder) without following links; ok when nothing is there. `shown` is its path
// for messages.
Status removeAt(int dirfd, const std::string& name, const std::string& shown);

}  // namespace plat::fs::detail
