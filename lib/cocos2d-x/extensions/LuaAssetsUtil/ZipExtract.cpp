#include "ZipExtract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "CCCommon.h"
#include "CCLuaLog.h"
#include "platform/PathSafety.h"

using cocos2d::CCLog;
using cocos2d::CCLuaLog;

namespace hotupdate {
namespace {

constexpr std::size_t kNameBufferSize = 260;  // 259 characters and the terminating zero
constexpr std::size_t kReadSize = 10240;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes and reports whether the close succeeded (errno set when not).
    bool close()
    {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

struct Archive {
    unzFile handle = nullptr;
    bool entryOpen = false;
    ~Archive()
    {
        if (entryOpen) unzCloseCurrentFile(handle);
        if (handle) unzClose(handle);
    }
};

// Opens the folder `part` inside `parent`, creating it when missing; never follows a link.
Fd openOrCreateFolder(int parent, const std::string& part)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, part.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) return Fd();
        fd = ::openat(parent, part.c_str(), flags);
    }
    return Fd(fd);
}

// Walks `folder` (parts split at "/") down from root, creating missing levels. Empty and
// "." parts are skipped. Answers an invalid Fd when a level cannot be opened or made, which
// includes a level that is a link or a file.
Fd openFolderPath(int root, std::string_view folder)
{
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    while (current.get() >= 0 && start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        const std::string part(folder.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        current = openOrCreateFolder(current.get(), part);
    }
    return current;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A new temporary file in `folder`, created exclusively; its name goes to *name.
Fd createTempFile(int folder, std::string* name)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = ".unzip-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
        const int fd = ::openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return Fd(fd);
    }
    return Fd();
}

void logUnsafeName(const std::string& zipPath, const char* name, const char* why)
{
    CCLuaLog("unsafe file name in zip file: %s", why);
    CCLog("unsafe file name %s in zip file %s: %s", name, zipPath.c_str(), why);
}

// Reads the current entry's information and name; checks that the name is safe to join
// under the destination. Logs and answers false otherwise.
bool readEntry(unzFile zip, const std::string& zipPath, unz_file_info64* info, char (&name)[kNameBufferSize])
{
    // minizip does not terminate a name that fills the buffer: the last byte is kept zero.
    std::memset(name, 0, sizeof name);
    if (unzGetCurrentFileInfo64(zip, info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
        CCLuaLog("can not read file info");
        CCLog("can not read file info");
        return false;
    }
    if (info->size_filename >= kNameBufferSize) {
        logUnsafeName(zipPath, name, "name too long");
        return false;
    }
    const std::string_view view(name, info->size_filename);
    const plat::RelativePathProblem problem = plat::checkRelativePath(view);
    if (problem != plat::RelativePathProblem::None) {
        logUnsafeName(zipPath, name, plat::describe(problem));
        return false;
    }
    if (view.empty()) {
        logUnsafeName(zipPath, name, "empty name");
        return false;
    }
    return true;
}

bool goToNext(unzFile zip, bool* atEnd)
{
    const int rc = unzGoToNextFile(zip);
    *atEnd = rc == UNZ_END_OF_LIST_OF_FILE;
    if (rc == UNZ_OK || *atEnd) return true;
    CCLuaLog("can not read next file");
    CCLog("can not read next file");
    return false;
}

// Every entry name is checked before anything is written.
bool checkAllNames(unzFile zip, const std::string& zipPath, std::uint64_t count)
{
    unz_file_info64 info;
    char name[kNameBufferSize];
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!readEntry(zip, zipPath, &info, name)) return false;
        bool atEnd = false;
        if (i + 1 < count && !goToNext(zip, &atEnd)) return false;
        if (atEnd) break;
    }
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        CCLuaLog("can not read file info");
        CCLog("can not read file info");
        return false;
    }
    return true;
}

void logWriteFailure(const std::string& destination, int error)
{
    CCLuaLog("can not write destination file: %s, %d", destination.c_str(), error);
    CCLog("can not write destination file %s", destination.c_str());
}

// Extracts the current (file) entry into `folder` under `base`; the archive's entry state is
// tracked in `archive` so that the caller's cleanup closes it on every path.
bool extractFile(Archive& archive, const unz_file_info64& info, const char* name, int folder,
                 const std::string& base, const std::string& destination)
{
    if (unzOpenCurrentFile(archive.handle) != UNZ_OK) {
        CCLuaLog("can not open file");
        CCLog("can not open file %s", name);
        return false;
    }
    archive.entryOpen = true;

    std::string tempName;
    Fd out = createTempFile(folder, &tempName);
    if (out.get() < 0) {
        CCLuaLog("can not open destination file: %s, %d", destination.c_str(), errno);
        CCLog("can not open destination file %s", destination.c_str());
        return false;
    }
    bool ok = true;
    int readError = 0;
    std::uint64_t total = 0;
    char buffer[kReadSize];
    for (;;) {
        const int n = unzReadCurrentFile(archive.handle, buffer, sizeof buffer);
        if (n < 0) {
            readError = n;
            break;
        }
        if (n == 0) break;
        if (!writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
            logWriteFailure(destination, errno);
            ok = false;
            break;
        }
        total += static_cast<std::uint64_t>(n);
    }
    archive.entryOpen = false;
    const int closeEntry = unzCloseCurrentFile(archive.handle);
    if (ok && readError == 0) {
        // minizip checks the CRC only once the whole declared length was read; an entry
        // whose data ends early is as corrupt as one with a wrong CRC.
        if (closeEntry != UNZ_OK) readError = closeEntry;
        else if (total != info.uncompressed_size) readError = UNZ_CRCERROR;
    }
    if (ok && readError != 0) {
        CCLuaLog("can not read zip file: %d", readError);
        CCLog("can not read zip file %s, error code is %d", name, readError);
        ok = false;
    }
    if (ok && !out.close()) {
        logWriteFailure(destination, errno);
        ok = false;
    }
    if (ok && ::renameat(folder, tempName.c_str(), folder, base.c_str()) != 0) {
        logWriteFailure(destination, errno);
        ok = false;
    }
    if (!ok) {
        out.reset();
        ::unlinkat(folder, tempName.c_str(), 0);
    }
    return ok;
}

}  // namespace

bool extractZip(const std::string& zipPath, const std::string& destRoot)
{
    Archive archive;
    archive.handle = unzOpen64(zipPath.c_str());
    if (!archive.handle) {
        CCLuaLog("can not open downloaded zip file");
        CCLog("can not open downloaded zip file %s", zipPath.c_str());
        return false;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive.handle, &global) != UNZ_OK) {
        CCLuaLog("can not read file global info");
        CCLog("can not read file global info of %s", zipPath.c_str());
        return false;
    }
    CCLuaLog("start uncompressing");
    CCLog("start uncompressing");

    if (!checkAllNames(archive.handle, zipPath, global.number_entry)) return false;

    Fd root(::open(destRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        CCLuaLog("can not create directory");
        CCLog("can not create directory %s", destRoot.c_str());
        return false;
    }

    unz_file_info64 info;
    char name[kNameBufferSize];
    for (std::uint64_t i = 0; i < global.number_entry; ++i) {
        if (!readEntry(archive.handle, zipPath, &info, name)) return false;
        const std::string_view entry(name, info.size_filename);
        const bool isFolder = entry.back() == '/';
        const std::size_t slash = entry.rfind('/');
        const std::string_view folderPart =
            isFolder ? entry : (slash == std::string_view::npos ? std::string_view() : entry.substr(0, slash));
        Fd folder = openFolderPath(root.get(), folderPart);
        if (folder.get() < 0) {
            const std::string folderText(folderPart);
            CCLuaLog("can not create directory");
            CCLog("can not create directory %s", folderText.c_str());
            return false;
        }
        if (!isFolder) {
            const std::string base(slash == std::string_view::npos ? entry : entry.substr(slash + 1));
            const std::string destination = destRoot + std::string(entry);
            if (!extractFile(archive, info, name, folder.get(), base, destination)) return false;
        }
        bool atEnd = false;
        if (i + 1 < global.number_entry && !goToNext(archive.handle, &atEnd)) return false;
        if (atEnd) break;
    }

    CCLuaLog("end uncompressing");
    CCLog("end uncompressing");
    return true;
}

}  // namespace hotupdate
