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

namespace fs = std::filesystem;

namespace {

unsigned char lowByte(std::int32_t entry)
{
    return static_cast<unsigned char>(static_cast<std::uint32_t>(entry) & 0xFFu);
}

// Keys up to this many entries are combined a 64-bit word at a time.
constexpr std::size_t kWordKeyLimit = 16;

// Byte i ^= low 8 bits of keys[i % keyCount]. The bulk goes in blocks of keyCount words:
// 8 * keyCount bytes hold a whole number of key periods, so every block starts at entry 0.
void combineWithKey(unsigned char* data, std::size_t size, const std::int32_t* keys,
                    std::size_t keyCount)
{
    std::size_t i = 0;
    const std::size_t blockBytes = keyCount * sizeof(std::uint64_t);
    if (keyCount <= kWordKeyLimit && size >= blockBytes) {
        unsigned char pattern[kWordKeyLimit * sizeof(std::uint64_t)];
        for (std::size_t j = 0; j < blockBytes; ++j) {
            pattern[j] = lowByte(keys[j % keyCount]);
        }
        std::uint64_t words[kWordKeyLimit];
        std::memcpy(words, pattern, blockBytes);
        for (; i + blockBytes <= size; i += blockBytes) {
            unsigned char* block = data + i;
            for (std::size_t w = 0; w < keyCount; ++w) {
                std::uint64_t value;
                std::memcpy(&value, block + w * sizeof value, sizeof value);
                value ^= words[w];
                std::memcpy(block + w * sizeof value, &value, sizeof value);
            }
        }
    }
    for (; i < size; ++i) {
        data[i] ^= lowByte(keys[i % keyCount]);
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
    combineWithKey(buffer.get(), size, keys, keyCount);
    buffer[size] = 0;
    *length = size;
    return buffer.release();
}

bool FileScrambler::replaceFileContent(const char* path, const unsigned char* data,
                                       std::size_t length, std::string* error)
{
    std::string reason;
    const auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    if (path == nullptr || (data == nullptr && length > 0)) {
        return fail("invalid arguments");
    }

    fs::path target(path);
    std::error_code ec;
    // A link stays a link: the file it names gets the new content.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::canonical(target, ec);
        if (ec) {
            return fail("cannot follow the link: " + ec.message());
        }
    }
    const fs::file_status status = fs::status(target, ec);
    if (ec) {
        return fail(ec.message());
    }
    if (!fs::is_regular_file(status)) {
        return fail("not a regular file");
    }
    // The same condition as writing the file in place: a file we may not write is left alone,
    // even though its folder would let us replace it.
    errno = 0;
    if (!FilePtr(openFile(target, "r+b"))) {
        return fail("cannot open it for writing: " + lastErrorText());
    }

    fs::path temporaryPath;
    FilePtr file = createTemporaryFile(target.parent_path(), &temporaryPath, &reason);
    if (!file) {
        return fail(reason);
    }
    TemporaryFile temporary(std::move(file), temporaryPath);

    // Permission bits first, so the content is never more readable than the original was.
    fs::permissions(temporary.path(), status.permissions(), fs::perm_options::replace, ec);
    if (ec) {
        return fail("cannot set the permissions of the temporary file: " + ec.message());
    }
    errno = 0;
    if (length > 0 && std::fwrite(data, 1, length, temporary.file()) != length) {
        return fail("write error: " + lastErrorText());
    }
    if (std::fflush(temporary.file()) != 0 || !temporary.close()) {
        return fail("write error: " + lastErrorText());
    }

    fs::rename(temporary.path(), target, ec);
    if (ec) {
        return fail("cannot replace it: " + ec.message());
    }
    temporary.keep();
    return true;
}
