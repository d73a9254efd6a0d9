// Regular files opened for reading without waiting, read with bounds.
#include "platform/files/ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/Descriptor.h"

namespace plat::fs {

using detail::failure;

// The object owns its descriptor, so destruction closes it; for a default-constructed or
// moved-from object close() does nothing.
ReadableFile::~ReadableFile() { close(); }

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(other.fd_), size_(other.size_), mode_(other.mode_), shown_(std::move(other.shown_)) {
    // Marks the source as not open, so its destructor does not close the descriptor that now
    // belongs here. Its size and mode keep their old values.
    other.fd_ = -1;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor and then lose
    // it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        mode_ = other.mode_;
        shown_ = std::move(other.shown_);
        other.fd_ = -1;
    }
    return *this;
}

void ReadableFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting makes a second close() harmless; the system may already have given the same number
    // to another file.
    fd_ = -1;
}

Result<ReadableFile> ReadableFile::open(const std::string& path) {
    // O_NONBLOCK: a FIFO without a writer must not hold the caller; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Result<ReadableFile>::failure(failure("open", path, errno));
    return adopt(fd, path);
}

Result<ReadableFile> ReadableFile::adopt(int fd, std::string shown) {
    using R = Result<ReadableFile>;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because ::close may overwrite errno before the message is built.
        const int err = errno;
        ::close(fd);
        return R::failure(failure("open", shown, err));
    }
    // The type comes from the open descriptor, not from the path, so it describes the very file
    // that will be read.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return R::failure("cannot open '" + shown + "': not a regular file");
    }
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644.
    return ReadableFile(fd, static_cast<std::uint64_t>(st.st_size), st.st_mode & 07777, std::move(shown));
}

Result<std::size_t> ReadableFile::read(void* buffer, std::size_t capacity) {
    using R = Result<std::size_t>;
    if (fd_ < 0) return R::failure("cannot read: no open file");
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal that interrupts the call before any data arrives leads to another try, not to
        // an error.
        if (errno != EINTR) return R::failure(failure("read", shown_, errno));
    }
}

Result<std::size_t> ReadableFile::readAt(std::uint64_t offset, void* buffer, std::size_t capacity) {
    using R = Result<std::size_t>;
    if (fd_ < 0) return R::failure("cannot read: no open file");
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, capacity, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return R::failure(failure("read", shown_, errno));
    }
}

Status ReadableFile::readExactly(void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    std::size_t used = 0;
    // One read may return less than asked: for 10 bytes, a read of 6 is followed by a request for
    // the remaining 4.
    while (used < size) {
        Result<std::size_t> n = read(p + used, size - used);
        if (!n) return Status::failure(n.error());
        if (*n == 0) return Status::failure("cannot read '" + shown_ + "': it ended early");
        used += *n;
    }
    return Status::success();
}

Result<Data> ReadableFile::readAll(std::uint64_t maxBytes) {
    using R = Result<Data>;
    if (fd_ < 0) return R::failure("cannot read: no open file");
    // Refuses early by the size seen at opening, before any memory is taken.
    if (size_ > maxBytes) return R::failure(failure("read", shown_, EFBIG));
    // Sized from the file plus one byte to see the end without a second pass; grows (within
    // the bound) only for files whose size says nothing, such as those of /proc and /sys.
    Data data(static_cast<std::size_t>(std::min<std::uint64_t>(size_ ? size_ + 1 : 4096, maxBytes + 1)));
    std::size_t used = 0;
    for (;;) {
        // A full buffer must grow before the next read, since a read with no room returns 0 and
        // would pass for the end. A 100-byte file gets 101 bytes: the first read can fill 100, the
        // next finds the end in the spare one.
        if (used == data.size()) {
            // The buffer stops growing at maxBytes + 1, so filling it proves that the file is over
            // the bound.
            if (used > maxBytes) return R::failure(failure("read", shown_, EFBIG));
            data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(data.size() * 2, maxBytes + 1)));
        }
        auto n = read(data.data() + used, data.size() - used);
        if (!n) return R::failure(n.error());
        if (*n == 0) break;
        used += *n;
    }
    if (used > maxBytes) return R::failure(failure("read", shown_, EFBIG));
    data.resize(used);
    return data;
}

}  // namespace plat::fs
