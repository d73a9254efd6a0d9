#include "FileScrambler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

unsigned char lowByte(std::int32_t entry)
{
    return static_cast<unsigned char>(static_cast<std::uint32_t>(entry) & 0xFFu);
}

// Keys up to this many entries are combined a 64-bit word at a time.
constexpr std::size_t kWordKeyLimit = 16;
// Words combined in one go: a run of fixed length that the compiler unrolls.
constexpr std::size_t kRunWords = 8;

// Byte i of `data` ^= low 8 bits of keys[(position + i) % keyCount], where `position` is the
// offset of data[0] in the file. The bulk goes in stretches of keyCount runs of kRunWords words:
// such a stretch holds a whole number of key periods, so every stretch starts at the same entry.
void combineWithKey(unsigned char* data, std::size_t size, const std::int32_t* keys,
                    std::size_t keyCount, std::uint64_t position)
{
    const std::size_t phase = static_cast<std::size_t>(position % keyCount);
    std::size_t i = 0;
    constexpr std::size_t kRunBytes = kRunWords * sizeof(std::uint64_t);
    const std::size_t stretchBytes = keyCount * kRunBytes;
    if (keyCount <= kWordKeyLimit && size >= stretchBytes) {
        unsigned char pattern[kWordKeyLimit * kRunBytes];
        for (std::size_t j = 0; j < stretchBytes; ++j) {
            pattern[j] = lowByte(keys[(phase + j) % keyCount]);
        }
        std::uint64_t words[kWordKeyLimit * kRunWords];
        std::memcpy(words, pattern, stretchBytes);
        for (; i + stretchBytes <= size; i += stretchBytes) {
            for (std::size_t run = 0; run < keyCount; ++run) {
                unsigned char* bytes = data + i + run * kRunBytes;
                const std::uint64_t* runWords = words + run * kRunWords;
                std::uint64_t values[kRunWords];
                std::memcpy(values, bytes, kRunBytes);
                for (std::size_t w = 0; w < kRunWords; ++w) {
                    values[w] ^= runWords[w];
                }
                std::memcpy(bytes, values, kRunBytes);
            }
        }
    }
    for (std::size_t entry = (phase + i) % keyCount; i < size; ++i) {
        data[i] ^= lowByte(keys[entry]);
        if (++entry == keyCount) {
            entry = 0;
        }
    }
}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen for a path as the file system library spells it (wide on Windows), so that every step
// names the same file.
std::FILE* openFile(const fs::path& path, const char* mode)
{
#ifdef _WIN32
    wchar_t wideMode[8] = {};
    for (std::size_t i = 0; mode[i] != '\0' && i + 1 < sizeof wideMode / sizeof wideMode[0]; ++i) {
        wideMode[i] = static_cast<wchar_t>(mode[i]);
    }
    return _wfopen(path.c_str(), wideMode);
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string lastErrorText()
{
    return std::generic_category().message(errno);
}

// Creates a new, empty file with an unpredictable name in `folder` and opens it for binary
// writing. "x" makes the creation exclusive where the C runtime supports it (glibc); the
// existence check covers runtimes that ignore it, with 64 random bits in the name.
FilePtr createTemporaryFile(const fs::path& folder, fs::path* created, std::string* error)
{
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
        std::string name = "sorvik-";
        for (int digit = 0; digit < 16; ++digit, bits >>= 4) {
            name += kHex[bits & 0xF];
        }
        name += ".tmp";
        const fs::path candidate = folder / name;

        std::error_code ec;
        const fs::file_status existing = fs::symlink_status(candidate, ec);
        if (fs::exists(existing)) {
            continue;
        }
        if (ec && ec != std::errc::no_such_file_or_directory) {
            *error = "cannot create a temporary file in its folder: " + ec.message();
            return nullptr;
        }
        errno = 0;
        FilePtr file(openFile(candidate, "wbx"));
        if (file) {
            *created = candidate;
            return file;
        }
        if (errno != EEXIST) {
            *error = "cannot create a temporary file in its folder: " + lastErrorText();
            return nullptr;
        }
    }
    *error = "cannot create a temporary file in its folder: no free name";
    return nullptr;
}

// The temporary file while it is written: closed, then removed, unless the replacement went
// through (Windows cannot remove a file that is still open).
class TemporaryFile
{
public:
    TemporaryFile(FilePtr file, fs::path path) : file_(std::move(file)), path_(std::move(path)) {}
    ~TemporaryFile()
    {
        file_.reset();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    std::FILE* file() const { return file_.get(); }
    const fs::path& path() const { return path_; }
    // Closes the file; false when the close reports a write error.
    bool close() { return std::fclose(file_.release()) == 0; }
    // The file is in place: nothing to remove.
    void keep() { path_.clear(); }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

private:
    FilePtr file_;
    fs::path path_;
};

} // namespace

FileScrambler& FileScrambler::getInstance()
{
    static FileScrambler instance;
    return instance;
}

unsigned char* FileScrambler::readXorFile(const char* path, std::size_t* length,
                                          const std::int32_t* keys, std::size_t keyCount)
{
    if (path == nullptr || length == nullptr) {
        return nullptr;
    }
    *length = 0;
    if (keys == nullptr || keyCount == 0) {
        return nullptr;
    }

    const fs::path filePath(path);
    std::error_code ec;
    // A folder opens fine on some systems and then reports a nonsense size: only plain files
    // are read.
    if (!fs::is_regular_file(fs::status(filePath, ec))) {
        return nullptr;
    }
    std::ifstream in(filePath, std::ios::binary);
    if (!in.seekg(0, std::ios::end)) {
        return nullptr;
    }
    const std::streamoff end = in.tellg();
    if (end < 0 || static_cast<std::uintmax_t>(end) >= std::numeric_limits<std::size_t>::max() ||
        static_cast<std::uintmax_t>(end) > static_cast<std::uintmax_t>(std::numeric_limits<std::streamsize>::max())) {
        return nullptr;
    }
    if (!in.seekg(0, std::ios::beg)) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(end);

    // Not value-initialised: every byte is read over.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size + 1]);
    if (!buffer) {
        return nullptr;
    }
    if (size > 0 && !in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size))) {
        return nullptr;
    }
    combineWithKey(buffer.get(), size, keys, keyCount, 0);
    buffer[size] = 0;
    *length = size;
    return buffer.release();
}

FileScrambler::Outcome FileScrambler::scrambleFile(const char* path, const std::int32_t* keys,
                                                   std::size_t keyCount, std::string* error,
                                                   std::size_t blockSize)
{
    const auto fail = [&](Outcome outcome, std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return outcome;
    };
    if (path == nullptr || keys == nullptr || keyCount == 0) {
        return fail(Outcome::ReadFailed, "invalid arguments");
    }
    if (blockSize == 0) {
        blockSize = kBlockSize;
    }

    // The read side: a plain file that opens for reading, and room for one block.
    fs::path target(path);
    std::error_code ec;
    // A folder opens fine on some systems: only plain files are read.
    const fs::file_status readStatus = fs::status(target, ec);
    if (!fs::is_regular_file(readStatus)) {
        if (readStatus.type() == fs::file_type::not_found) {
            return fail(Outcome::ReadFailed, "no such file");
        }
        if (fs::is_directory(readStatus)) {
            return fail(Outcome::ReadFailed, "a folder, not a file");
        }
        return fail(Outcome::ReadFailed, ec ? ec.message() : "not a regular file");
    }
    errno = 0;
    FilePtr in(openFile(target, "rb"));
    if (!in) {
        return fail(Outcome::ReadFailed, "cannot open it for reading: " + lastErrorText());
    }
    // Two blocks: the next one is read while this one is combined and written.
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[blockSize]);
    std::unique_ptr<unsigned char[]> nextBlock(new (std::nothrow) unsigned char[blockSize]);
    if (!block || !nextBlock) {
        return fail(Outcome::ReadFailed, "not enough memory");
    }

    // The write side. A link stays a link: the file it names gets the new content.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec) {
            return fail(Outcome::WriteFailed, "cannot follow the link: " + ec.message());
        }
    }
    const fs::file_status status = fs::status(target, ec);
    if (ec) {
        return fail(Outcome::WriteFailed, ec.message());
    }
    if (!fs::is_regular_file(status)) {
        return fail(Outcome::WriteFailed, "not a regular file");
    }
    // The same condition as writing the file in place: a file we may not write is left alone,
    // even though its folder would let us replace it.
    errno = 0;
    if (!FilePtr(openFile(target, "r+b"))) {
        return fail(Outcome::WriteFailed, "cannot open it for writing: " + lastErrorText());
    }

    std::string reason;
    fs::path temporaryPath;
    FilePtr file = createTemporaryFile(target.parent_path(), &temporaryPath, &reason);
    if (!file) {
        return fail(Outcome::WriteFailed, reason);
    }
    TemporaryFile temporary(std::move(file), temporaryPath);

    // Permission bits first, so the content is never more readable than the original was.
    fs::permissions(temporary.path(), status.permissions(), fs::perm_options::replace, ec);
    if (ec) {
        return fail(Outcome::WriteFailed, "cannot set the permissions of the temporary file: " + ec.message());
    }

    // Block by block, each block one read and one write (no stream buffer in between); the key
    // entry runs on from one block to the next. The read of the next block runs on a thread of
    // its own while this one is combined and written, so the two overlap.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    std::setvbuf(temporary.file(), nullptr, _IONBF, 0);
    struct Read
    {
        std::size_t got = 0;
        bool failed = false;
        std::string why;  // the reading thread's errno, as text
    };
    const auto readBlock = [&in, blockSize](unsigned char* into) {
        Read r;
        errno = 0;
        r.got = std::fread(into, 1, blockSize, in.get());
        if (r.got < blockSize && std::ferror(in.get())) {
            r.failed = true;
            r.why = lastErrorText();
        }
        return r;
    };
    Read current = readBlock(block.get());
    std::uint64_t position = 0;
    for (;;) {
        if (current.failed) {
            return fail(Outcome::ReadFailed, "read error: " + current.why);
        }
        const bool last = current.got < blockSize;
        Read next;
        std::thread reader;
        if (!last) {
            reader = std::thread([&] { next = readBlock(nextBlock.get()); });
        }
        bool written = true;
        std::string writeError;
        if (current.got > 0) {
            combineWithKey(block.get(), current.got, keys, keyCount, position);
            position += current.got;
            errno = 0;
            written = std::fwrite(block.get(), 1, current.got, temporary.file()) == current.got;
            if (!written) {
                writeError = lastErrorText();
            }
        }
        if (reader.joinable()) {
            reader.join();
        }
        if (!written) {
            return fail(Outcome::WriteFailed, "write error: " + writeError);
        }
        if (last) {
            break;
        }
        block.swap(nextBlock);
        current = std::move(next);
    }
    // Closed before the rename: Windows cannot replace a file that is open.
    in.reset();
    block.reset();
    nextBlock.reset();
    errno = 0;
    if (std::fflush(temporary.file()) != 0 || !temporary.close()) {
        return fail(Outcome::WriteFailed, "write error: " + lastErrorText());
    }

    fs::rename(temporary.path(), target, ec);
    if (ec) {
        return fail(Outcome::WriteFailed, "cannot replace it: " + ec.message());
    }
    temporary.keep();
    return Outcome::Scrambled;
}
