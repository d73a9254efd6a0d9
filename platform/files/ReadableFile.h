#pragma once
// A regular file open for reading. Only regular files are opened, and the open never waits:
// a FIFO, a device, a socket or a folder is refused at once. Whole reads are bounded, so a
// huge or sparse file fails with a message instead of exhausting memory. Move-only; one
// thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat {
class DynamicLibrary;
}

namespace plat::fs {

// The most a whole-file read takes unless the caller gives its own bound.
inline constexpr std::uint64_t kDefaultReadLimit = 256ull * 1024 * 1024;

class ReadableFile {
public:
    ReadableFile() = default;  // not open
    ~ReadableFile();
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Opens the file at `path`; links in the path are followed (a path the caller trusts).
    // Folder::openFile opens one beneath a folder without following links.
    static Result<ReadableFile> open(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    // The size when it was opened, in bytes.
    std::uint64_t size() const { return size_; }
    // Its permission bits.
    unsigned mode() const { return mode_; }
    // Reads up to `capacity` bytes at the current position; 0 at the end.
    Result<std::size_t> read(void* buffer, std::size_t capacity);
    // Reads up to `capacity` bytes at `offset`, leaving the current position alone.
    Result<std::size_t> readAt(std::uint64_t offset, void* buffer, std::size_t capacity);
    // Exactly `size` bytes at the current position into `buffer`; fails when the file ends
    // first.
    Status readExactly(void* buffer, std::size_t size);
    // Everything from the current position to the end; fails when that is more than
    // `maxBytes` (also when the file grows past it while it is read).
    Result<Data> readAll(std::uint64_t maxBytes = kDefaultReadLimit);
    // The path it was opened by, for messages.
    const std::string& shownPath() const { return shown_; }

private:
    friend class Folder;
    friend class PartialFile;
    friend class plat::DynamicLibrary;
    ReadableFile(int fd, std::uint64_t size, unsigned mode, std::string shown)
        : fd_(fd), size_(size), mode_(mode), shown_(std::move(shown)) {}
    // Takes over `fd` when it is a regular file, else closes it.
    static Result<ReadableFile> adopt(int fd, std::string shown);
    void close();

    int fd_ = -1;
    std::uint64_t size_ = 0;
    unsigned mode_ = 0;
    std::string shown_;
};

}  // namespace plat::fs
