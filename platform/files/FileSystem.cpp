// Files and folders on POSIX by path. Replacements go through a partial file in the target's
// folder and a rename, so a reader sees the old file or the new one, never half of one.
// Removal walks folders by descriptor and never follows a symbolic link.
#include "platform/files/FileSystem.h"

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

#include "platform/files/PartialFile.h"
#include "platform/files/ReadableFile.h"
#include "platform/files/Descriptor.h"

namespace plat::fs {
namespace {

namespace stdfs = std::filesystem;

using detail::failure;

std::string failure(const char* what, const std::string& path, const std::error_code& ec) {
    return std::string("cannot ") + what + " '" + path + "': " + ec.message();
}

mode_t modeForNewFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0644;
}

}  // namespace

bool exists(const std::string& path) {
    struct stat st;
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

bool isFileOrFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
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
    if (isDirectory(path)) return Status::success();
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return Status::failure(failure("create folder", path, ec));
}

Status copyFile(const std::string& from, const std::string& to) {
    Result<ReadableFile> in = ReadableFile::open(from);
    if (!in) return Status::failure(in.error());
    Result<PartialFile> out = PartialFile::create(to);
    if (!out) return Status::failure(out.error());
    if (Status s = out->writeFrom(*in); !s) return s;
    if (Status s = out->setMode(in->mode()); !s) return s;
    return out->commit(true);
}

Status copyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    auto st = stdfs::symlink_status(from, ec);
    if (ec) return Status::failure(failure("copy", from, ec));
    if (stdfs::is_symlink(st)) {
        // A link at the top is copied as a link, like the links inside.
        std::error_code rm;
        stdfs::remove(to, rm);
        stdfs::copy_symlink(from, to, ec);
        return ec ? Status::failure(failure("copy", from, ec)) : Status::success();
    }
    if (!stdfs::is_directory(st)) return copyFile(from, to);
    stdfs::copy(from, to,
                stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks |
                    stdfs::copy_options::overwrite_existing,
                ec);
    if (ec) return Status::failure(failure("copy", from, ec));
    return Status::success();
}

Status move(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return Status::success();
    if (errno != EXDEV) return Status::failure(failure("move", from, errno));
    // Across devices: copy, then remove the source only once the copy is complete. A failed
    // copy is taken back when nothing stood at `to` before, so no half tree is left there.
    const bool targetExisted = exists(to);
    Status copied = copyTree(from, to);
    if (!copied) {
        if (!targetExisted) removeTree(to);
        return copied;
    }
    return removeTree(from);
}

Status removeTree(const std::string& path) {
    // A trailing "/" would make the system resolve a link at the end of the path; the link
    // itself is what goes, so the slashes are dropped first.
    std::string target = path;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty() || target == "/") return Status::failure("cannot remove '" + path + "': not a removable path");
    return detail::removeAt(AT_FDCWD, target, path);
}

Status removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return Status::failure(failure("remove", path, errno));
    return Status::success();
}

Status removeUnlessRegularFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return Status::success();
        return Status::failure(failure("inspect", path, errno));
    }
    if (S_ISREG(st.st_mode)) return Status::success();
    return removeTree(path);  // a link goes as itself, a folder with what it holds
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
    std::sort(names.begin(), names.end());
    return names;
}

Result<Data> readFile(const std::string& path, std::uint64_t maxBytes) {
    Result<ReadableFile> in = ReadableFile::open(path);
    if (!in) return Result<Data>::failure(in.error());
    return in->readAll(maxBytes);
}

Status writeFileAtomic(const std::string& path, std::string_view bytes) {
    const mode_t mode = modeForNewFile(path);
    Result<PartialFile> out = PartialFile::create(path);
    if (!out) return Status::failure(out.error());
    if (Status s = out->write(bytes); !s) return s;
    if (Status s = out->setMode(mode); !s) return s;
    return out->commit(true);
}

}  // namespace plat::fs
