// Files and folders on POSIX. Replacements go through a temporary file in the target's folder
// and a rename, so a reader sees the old file or the new one, never half of one. Removal walks
// folders by descriptor and never follows a symbolic link.
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace plat::fs {
namespace {

namespace stdfs = std::filesystem;

// The error number is an argument so that it is read before the string building here, which may
// change errno.
std::string failure(const char* what, const std::string& path, int err) {
    return std::string("cannot ") + what + " '" + path + "': " + std::strerror(err);
}

std::string failure(const char* what, const std::string& path, const std::error_code& ec) {
    return std::string("cannot ") + what + " '" + path + "': " + ec.message();
}

// Holds a failed open's -1 as well, so callers can build it straight from open() and test `fd`
// afterwards.
struct FdCloser {
    int fd = -1;
    ~FdCloser() { if (fd >= 0) ::close(fd); }
};

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/". The result is never empty, so a
// name can be appended after a slash.
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// write() may take fewer bytes than offered: if 4 of 10 go out, the pointer moves by 4 and the
// loop offers the other 6. On false, errno still holds the cause and callers read it at once. Size
// 0 succeeds without a call.
bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file beside `target`, removed again unless commit() renamed it into place.
class TempFile {
public:
    explicit TempFile(const std::string& target) : target_(target) {
        // For "/data/a.json" this is "/data/.a.json.XXXXXX"; mkostemp overwrites the X's in place,
        // so path_ then holds the real name. It must be the target's own folder because rename()
        // cannot cross file systems.
        path_ = folderOf(target) + "/." + baseName(target) + ".XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) error_ = failure("create a temporary file for", target, errno);
        // Kept apart from fd_, which commit() resets before the rename: the destructor must still
        // know there is a file to unlink.
        created_ = fd_ >= 0;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlink(path_.c_str());
    }
    bool opened() const { return error_.empty(); }
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }
    // Records an error that makes commit() refuse and the destructor delete the temporary, so
    // callers can end with commit() whether or not the writing worked.
    void fail(std::string why) { error_ = std::move(why); }

    Status commit(mode_t mode) {
        if (!error_.empty()) return Status::failure(error_);
        // The data is flushed before the rename, so that after a crash the target's name does not
        // lead to contents that were never written out.
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
            error_ = failure("write", target_, errno);
            return Status::failure(error_);
        }
        int fd = fd_;
        // Given up before close(), even if that fails: a second close in the destructor could hit
        // a descriptor another thread has since been given the same number for.
        fd_ = -1;
        if (::close(fd) != 0) {
            error_ = failure("write", target_, errno);
            return Status::failure(error_);
        }
        // Replaces an existing target in one step. If the target is a symbolic link, the link
        // itself is replaced, not the file it points to.
        if (::rename(path_.c_str(), target_.c_str()) != 0) {
            error_ = failure("replace", target_, errno);
            return Status::failure(error_);
        }
        committed_ = true;
        return Status::success();
    }

private:
    std::string target_;
    std::string path_;
    std::string error_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

mode_t modeForNewFile(const std::string& path) {
    struct stat st;
    // An existing file keeps its permission bits when replaced; stat() follows a link, so the bits
    // are then those of the linked file. The mode is applied with fchmod, which ignores the umask,
    // so a new file gets exactly 0644.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0644;
}

// Removes `name` inside the folder `dirfd`; `shown` is its path for messages.
Status removeAt(int dirfd, const char* name, const std::string& shown) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Being gone is the goal, so a missing entry counts as success, also when another process
        // removes it between two steps here.
        if (errno == ENOENT) return Status::success();
        return Status::failure(failure("remove", shown, errno));
    }
    // Because links were not followed above, a link to a folder lands here and only the link is
    // unlinked.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT)
            return Status::failure(failure("remove", shown, errno));
        return Status::success();
    }
    // O_NOFOLLOW: if the folder was swapped for a link since fstatat, the open fails instead
    // of walking into the link's target.
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Status::failure(failure("open folder", shown, errno));
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // After a failed fdopendir the descriptor is still ours to close, and close() may change
        // errno, so it is saved first. After a success the DIR owns the descriptor and closedir
        // releases it.
        int err = errno;
        ::close(fd);
        return Status::failure(failure("open folder", shown, err));
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dirGuard(dir, ::closedir);
    // All names are collected before anything is deleted, since what readdir returns for a folder
    // changed during the listing is unspecified.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno, zeroed beforehand,
    // separates them.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    if (errno != 0) return Status::failure(failure("list", shown, errno));
    for (const std::string& child : names) {
        // Children are reached through the open descriptor, not by path, so renaming a parent
        // folder meanwhile cannot lead the removal elsewhere. Each nesting level keeps one
        // descriptor open. The first failure stops the walk, and what was already removed stays
        // removed.
        Status s = removeAt(::dirfd(dir), child.c_str(), shown + "/" + child);
        if (!s) return s;
    }
    dirGuard.reset();
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return Status::failure(failure("remove", shown, errno));
    return Status::success();
}

}  // namespace

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a dangling link exists here, while isDirectory and
    // isRegularFile follow links and return false for it.
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymlink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::uint64_t> fileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Result<std::uint64_t>::failure(failure("read the size of", path, errno));
    if (!S_ISREG(st.st_mode)) return Result<std::uint64_t>::failure(failure("read the size of", path, EISDIR));
    return static_cast<std::uint64_t>(st.st_size);
}

Status createDirectories(const std::string& path) {
    std::error_code ec;
    stdfs::create_directories(path, ec);
    // The outcome is judged by what stands at the path, not by `ec`: a folder that was already
    // there or that another process just made is a success. If something else is there and no
    // error was set, one is supplied below.
    if (isDirectory(path)) return Status::success();
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return Status::failure(failure("create folder", path, ec));
}

Status copyFile(const std::string& from, const std::string& to) {
    FdCloser in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return Status::failure(failure("open", from, errno));
    struct stat st;
    // Asked of the open descriptor, so type and mode belong to the very file that is read, even if
    // the path is replaced meanwhile.
    if (::fstat(in.fd, &st) != 0) return Status::failure(failure("read", from, errno));
    if (!S_ISREG(st.st_mode)) return Status::failure(failure("copy", from, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));

    TempFile out(to);
    if (!out.opened()) return Status::failure(out.error());
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // The loop is only left here; commit() then returns this error and the old target
            // stays untouched.
            out.fail(failure("read", from, errno));
            break;
        }
        if (n == 0) break;
        if (!writeAll(out.fd(), buffer.data(), static_cast<std::size_t>(n))) {
            out.fail(failure("write", to, errno));
            break;
        }
    }
    // The copy takes the source's permission bits, not those of a file it replaces, unlike
    // writeFileAtomic.
    return out.commit(st.st_mode & 07777);
}

Status copyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    auto st = stdfs::symlink_status(from, ec);
    if (ec) return Status::failure(failure("copy", from, ec));
    if (stdfs::is_symlink(st)) {
        // A link at the top is copied as a link, like the links inside.
        std::error_code rm;
        // copy_symlink fails if the target exists, so it is removed first. The result of the
        // removal is ignored because a leftover, such as a folder that is not empty, makes the
        // next call fail and report.
        stdfs::remove(to, rm);
        stdfs::copy_symlink(from, to, ec);
        return ec ? Status::failure(failure("copy", from, ec)) : Status::success();
    }
    if (!stdfs::is_directory(st)) return copyFile(from, to);
    // Merges into an existing folder: files of the same name are overwritten, and entries found
    // only in `to` stay. An error midway leaves what was copied so far; move() cleans that up
    // where it can.
    stdfs::copy(from, to,
                stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks |
                    stdfs::copy_options::overwrite_existing,
                ec);
    if (ec) return Status::failure(failure("copy", from, ec));
    return Status::success();
}

Status move(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::success();
    // Only EXDEV, a rename between file systems, is worth a copy; other errors would leave the
    // source's state in doubt or fail again.
    if (errno != EXDEV) return Status::failure(failure("move", from, errno));
    // Across devices: copy, then remove the source only once the copy is complete. A failed
    // copy is taken back when nothing stood at `to` before, so no half tree is left there.
    const bool targetExisted = exists(to);
    Status copied = copyTree(from, to);
    if (!copied) {
        if (!targetExisted) removeTree(to);
        return copied;
    }
    // If this fails, the move reports failure although the copy at `to` is complete, and part of
    // the source may be gone.
    return removeTree(from);
}

Status removeTree(const std::string& path) {
    // A trailing "/" would make the system resolve a link at the end of the path; the link
    // itself is what goes, so the slashes are dropped first.
    std::string target = path;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    // "a//" was cut to "a", while "/" and "///" both end as "/" and are refused, as is an empty
    // path.
    if (target.empty() || target == "/") return Status::failure("cannot remove '" + path + "': not a removable path");
    return removeAt(AT_FDCWD, target.c_str(), path);
}

Status removeFile(const std::string& path) {
    // A missing file is an error here, unlike in removeTree.
    if (::unlink(path.c_str()) != 0) return Status::failure(failure("remove", path, errno));
    return Status::success();
}

Result<std::vector<std::string>> list(const std::string& folder) {
    using R = Result<std::vector<std::string>>;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return R::failure(failure("list", folder, errno));
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    if (errno != 0) return R::failure(failure("list", folder, errno));
    // readdir gives no useful order; sorting by bytes makes the result repeatable. The names come
    // without the folder and include hidden ones.
    std::sort(names.begin(), names.end());
    return names;
}

Result<Data> readFile(const std::string& path) {
    FdCloser in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return Result<Data>::failure(failure("open", path, errno));
    struct stat st;
    if (::fstat(in.fd, &st) != 0) return Result<Data>::failure(failure("read", path, errno));
    if (S_ISDIR(st.st_mode)) return Result<Data>::failure(failure("read", path, EISDIR));
    // Sized from the file, plus one byte to see the end without a second pass; grows only if
    // the file grows while it is read (or is not a regular file).
    Data data(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024);
    std::size_t used = 0;
    for (;;) {
        // A 100-byte file gets 101 bytes: one read fills 100, the next has 1 byte of room and
        // returns 0, the end. If the file grew and all 101 are used, the buffer becomes 202.
        // Without this, a read into zero bytes would return 0 and pass for the end of the file.
        if (used == data.size()) data.resize(data.size() * 2);
        ssize_t n = ::read(in.fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result<Data>::failure(failure("read", path, errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    return data;
}

Status writeFileAtomic(const std::string& path, std::string_view bytes) {
    // Taken before the rename, while the old file still stands at the path.
    const mode_t mode = modeForNewFile(path);
    TempFile out(path);
    if (!out.opened()) return Status::failure(out.error());
    if (!writeAll(out.fd(), bytes.data(), bytes.size())) out.fail(failure("write", path, errno));
    return out.commit(mode);
}

}  // namespace plat::fs
