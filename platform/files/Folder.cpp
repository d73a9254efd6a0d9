// Folders by descriptor: every part opened with O_NOFOLLOW beneath the one before it, so no
// link met on the way is ever followed.
#include "platform/files/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files/PartialFile.h"
#include "platform/files/PathSafety.h"
#include "platform/files/Descriptor.h"

namespace plat::fs {
namespace {

using detail::failure;

// O_DIRECTORY makes the open fail on anything but a folder, and O_NOFOLLOW on a link in the last
// part, so one call both checks and opens. Links in earlier parts are not covered by the flag,
// which is why walk() hands openat a single part at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The name is shown up to its first zero byte, because a refused name may hold one and the message
// would end there when read as a C string. Without a zero byte find gives npos and the whole name
// is shown.
std::string refusedName(std::string_view name, RelativePathProblem problem) {
    std::string line = "refused name '";
    line.append(name.substr(0, name.find('\0')));
    line += "': ";
    line += describe(problem);
    return line;
}

// Names in the folder `fd` (taken over), without "." and ".."; errno set on failure.
bool readNames(int fd, std::vector<std::string>* names) {
    // From here closedir also closes `fd`. When fdopendir fails it has not taken the descriptor,
    // so it is closed by hand below, with errno kept across that close for the caller.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    // readdir returns null both at the end of the folder and on an error; only errno tells them
    // apart, so it must be zero before the loop starts.
    errno = 0;
    while (dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names->emplace_back(e->d_name);
    }
    return errno == 0;
}

}  // namespace

// Works depth first: a folder is opened, listed, emptied by calling this method for each child
// relative to its descriptor, and then removed itself. Since children are reached through `fd` and
// not through a path, renaming a parent meanwhile cannot lead the removal elsewhere. One
// descriptor stays open per level of depth.
Status detail::removeAt(int dirfd, const std::string& name, const std::string& shown) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Status::success();
        return Status::failure(failure("remove", shown, errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        // ENOENT here means someone else removed the entry after fstatat, which is the result
        // wanted, so it counts as success.
        if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT)
            return Status::failure(failure("remove", shown, errno));
        return Status::success();
    }
    // O_NOFOLLOW: a folder swapped for a link since fstatat fails to open instead of being
    // walked into.
    const int fd = ::openat(dirfd, name.c_str(), kFolderFlags);
    if (fd < 0) return Status::failure(failure("open folder", shown, errno));
    // readNames closes the descriptor it is given, but `fd` is still needed to reach the children
    // and is closed after them, so the listing gets a duplicate.
    const int walkFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::vector<std::string> names;
    if (walkFd < 0 || !readNames(walkFd, &names)) {
        const int err = errno;
        ::close(fd);
        return Status::failure(failure("list", shown, err));
    }
    // The names were all read before the first removal, so deleting entries cannot disturb the
    // listing. The first child that fails ends the walk; what was removed before it stays removed.
    for (const std::string& child : names) {
        Status s = detail::removeAt(fd, child, shown + "/" + child);
        if (!s) {
            ::close(fd);
            return s;
        }
    }
    ::close(fd);
    // AT_REMOVEDIR is needed for a folder and works only on an empty one. An entry added since the
    // listing therefore makes this fail instead of being lost.
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return Status::failure(failure("remove", shown, errno));
    return Status::success();
}

// The parts are views into `name` and own nothing, so the storage behind `name` must outlive them.
// parentOf() also relies on them pointing into it.
std::vector<std::string_view> pathParts(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Uses <= so that the rest after a final "/" is still visited, as an empty part that is
    // dropped. For "a/b" the parts end at 1 and 3, start becomes 4 and the loop stops; for "" it
    // runs once and adds nothing.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

Folder::~Folder() { close(); }

// The source gives up its descriptor; otherwise both destructors would close the same number.
Folder::Folder(Folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this check a self-assignment would close the descriptor and then keep -1.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void Folder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<Folder> Folder::open(const std::string& path) {
    // With a "/" at the end the system would resolve a link in the last part in spite of
    // O_NOFOLLOW, so trailing slashes go first. "/" alone is kept.
    std::string shown = path;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    if (shown.empty()) return Result<Folder>::failure("cannot open folder '': empty path");
    const int fd = ::open(shown.c_str(), kFolderFlags);
    if (fd < 0) return Result<Folder>::failure(failure("open folder", shown, errno));
    return Folder(fd, shown);
}

std::string Folder::shown(std::string_view name) const {
    std::string line = path_;
    if (!name.empty()) {
        // The root already ends in "/", so "etc" under it is shown as "/etc", not "//etc".
        if (line != "/") line += '/';
        line.append(name);
    }
    return line;
}

// Steps down from a duplicate of this folder's descriptor, opening each part beneath the one
// before and closing the level it leaves, so just one level is held between steps and the result
// owns its descriptor apart from this folder. With no parts the result is this folder again.
Result<Folder> Folder::walk(std::string_view name, bool create, int* errOut) const {
    using R = Result<Folder>;
    int ignored = 0;
    int& err = errOut ? *errOut : ignored;
    // Preset for the two refusals below that come from no system call; later failures overwrite it
    // with the real errno.
    err = EINVAL;
    if (fd_ < 0) return R::failure("cannot open folder: no open folder");
    const RelativePathProblem problem = checkRelativePath(name);
    if (problem != RelativePathProblem::None) return R::failure(refusedName(name, problem));
    int current = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (current < 0) {
        err = errno;
        return R::failure(failure("open folder", path_, err));
    }
    std::string reached = path_;
    for (std::string_view partView : pathParts(name)) {
        // openat needs a zero-terminated string, which a view into the middle of `name` is not.
        const std::string part(partView);
        reached += (reached == "/" ? "" : "/") + part;
        int next = ::openat(current, part.c_str(), kFolderFlags);
        // Creating is tried only after an open has failed with ENOENT, so existing levels cost one
        // call. EEXIST from mkdirat means another process made the level in between; the second
        // open then decides whether it is a folder, and still refuses a link.
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current, part.c_str(), 0777) != 0 && errno != EEXIST) {
                err = errno;
                ::close(current);
                return R::failure(failure("create folder", reached, err));
            }
            next = ::openat(current, part.c_str(), kFolderFlags);
        }
        // Saved before close can change it. After a successful open the value means nothing, and
        // it is reset to 0 once the walk is complete.
        err = errno;
        ::close(current);
        if (next < 0) return R::failure(failure("open folder", reached, err));
        current = next;
    }
    err = 0;
    return Folder(current, reached);
}

Result<Folder> Folder::parentOf(std::string_view name, std::string* last, bool create, int* err) const {
    using R = Result<Folder>;
    if (err) *err = EINVAL;
    const RelativePathProblem problem = checkRelativePath(name);
    if (problem != RelativePathProblem::None) return R::failure(refusedName(name, problem));
    std::vector<std::string_view> parts = pathParts(name);
    last->clear();
    // Names such as "" or "." have no parts. The caller gets this folder with an empty `last` and
    // must test for that before using `last` in a system call.
    if (parts.empty()) return walk("", false, err);
    *last = std::string(parts.back());
    // The parent is everything before the last part as written (its "." and empty parts are
    // skipped by the walk).
    const std::size_t end = static_cast<std::size_t>(parts.back().data() - name.data());
    // The last part is a view into `name`, so the pointer difference is its offset. For
    // "a//b/./c/" the last part "c" starts at 7, and walk() gets "a//b/./", which leads to b
    // inside a.
    return walk(name.substr(0, end), create, err);
}

Result<Folder> Folder::openFolder(std::string_view name) const { return walk(name, false); }

Result<Folder> Folder::openFolderCreating(std::string_view name) const { return walk(name, true); }

Status Folder::createFolder(std::string_view name) const {
    std::string last;
    Result<Folder> parent = parentOf(name, &last, false);
    if (!parent) return Status::failure(parent.error());
    if (last.empty()) return Status::success();  // this folder itself
    if (::mkdirat(parent->fd_, last.c_str(), 0777) == 0) return Status::success();
    const int err = errno;
    struct stat st {};
    // An existing entry counts as success only if it is itself a folder. A link is reported as
    // ELOOP, the same error that opening it with O_NOFOLLOW would give, even when it points at a
    // folder.
    if (err == EEXIST && ::fstatat(parent->fd_, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return Status::success();
    return Status::failure(failure("create folder", shown(name), err == EEXIST && S_ISLNK(st.st_mode) ? ELOOP : err));
}

EntryType Folder::typeOf(std::string_view name) const {
    std::string last;
    Result<Folder> parent = parentOf(name, &last, false);
    // Any failure on the way to the parent gives Missing, a refused name or a link in an earlier
    // part included, so Missing does not prove that the name is free to create.
    if (!parent) return EntryType::Missing;
    if (last.empty()) return EntryType::Folder;
    struct stat st;
    if (::fstatat(parent->fd_, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Missing;
    if (S_ISREG(st.st_mode)) return EntryType::File;
    if (S_ISDIR(st.st_mode)) return EntryType::Folder;
    if (S_ISLNK(st.st_mode)) return EntryType::Link;
    return EntryType::Other;
}

Result<std::vector<std::string>> Folder::list(std::string_view name) const {
    using R = Result<std::vector<std::string>>;
    Result<Folder> folder = walk(name, false);
    if (!folder) return R::failure(folder.error());
    std::vector<std::string> names;
    const int fd = folder->fd_;
    // Left in place, the destructor of `folder` would close the number a second time, when it may
    // already belong to another open file.
    folder->fd_ = -1;  // readNames takes it over
    if (!readNames(fd, &names)) return R::failure(failure("list", folder->path_, errno));
    std::sort(names.begin(), names.end());
    return names;
}

Status Folder::remove(std::string_view name) const {
    std::string last;
    int err = 0;
    Result<Folder> parent = parentOf(name, &last, false, &err);
    if (!parent) {
        // A missing level means nothing is there; a link or a file on the way is a failure.
        if (err == ENOENT) return Status::success();
        return Status::failure(parent.error());
    }
    if (last.empty()) return Status::failure("cannot remove '" + shown(name) + "': not a removable path");
    // Removal starts from the parent's descriptor and a single part, so no earlier part is
    // resolved again by path.
    return detail::removeAt(parent->fd_, last, parent->shown(last));
}

// Both parents are held open by descriptor while renameat runs, so each side is one part beneath a
// folder already checked for links. Neither parent is created when missing.
Status Folder::rename(std::string_view from, const Folder& target, std::string_view to) const {
    std::string fromLast, toLast;
    Result<Folder> fromParent = parentOf(from, &fromLast, false);
    if (!fromParent) return Status::failure(fromParent.error());
    Result<Folder> toParent = target.parentOf(to, &toLast, false);
    if (!toParent) return Status::failure(toParent.error());
    if (fromLast.empty() || toLast.empty()) return Status::failure("cannot move '" + shown(from) + "': not a movable path");
    if (::renameat(fromParent->fd_, fromLast.c_str(), toParent->fd_, toLast.c_str()) != 0)
        return Status::failure(failure("move", shown(from), errno));
    return Status::success();
}

Status Folder::exchange(std::string_view a, std::string_view b) const {
    std::string aLast, bLast;
    Result<Folder> aParent = parentOf(a, &aLast, false);
    if (!aParent) return Status::failure(aParent.error());
    Result<Folder> bParent = parentOf(b, &bLast, false);
    if (!bParent) return Status::failure(bParent.error());
    if (aLast.empty() || bLast.empty()) return Status::failure("cannot exchange '" + shown(a) + "': not a movable path");
    // RENAME_EXCHANGE makes the swap one step in the kernel: no moment exists at which either name
    // is absent, which two or three plain renames could not give.
    if (::renameat2(aParent->fd_, aLast.c_str(), bParent->fd_, bLast.c_str(), RENAME_EXCHANGE) != 0)
        return Status::failure(failure("exchange", shown(a), errno));
    return Status::success();
}

namespace {

// Copies the regular file `from` (open descriptor `in`, mode `mode`) to `to` in `target`.
Status copyRegular(ReadableFile in, unsigned mode, const Folder& target, const std::string& to) {
    Result<PartialFile> out = PartialFile::create(target, to);
    if (!out) return Status::failure(out.error());
    if (Status s = out->writeFrom(in); !s) return s;
    if (Status s = out->setMode(mode); !s) return s;
    return out->commit();
}

}  // namespace

// Files go through copyRegular, and folders are made first and then filled by calling this method
// per child. Each level takes back its own target on failure, so a failure deep in the tree
// removes the copy level by level up to the first call.
Status Folder::copyFrom(const Folder& source, std::string_view from, std::string_view to) const {
    std::string fromLast, toLast;
    Result<Folder> fromParent = source.parentOf(from, &fromLast, false);
    if (!fromParent) return Status::failure(fromParent.error());
    Result<Folder> toParent = parentOf(to, &toLast, false);
    if (!toParent) return Status::failure(toParent.error());
    if (fromLast.empty() || toLast.empty()) return Status::failure("cannot copy '" + source.shown(from) + "': not a copyable path");
    const std::string shownFrom = fromParent->shown(fromLast);
    struct stat st;
    if (::fstatat(fromParent->fd_, fromLast.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::failure(failure("copy", shownFrom, errno));
    // Not following links here means that even a dangling link at the target counts as something
    // standing there. The call shares `st` with the source, so the source is read again afterwards
    // for its type and mode.
    if (::fstatat(toParent->fd_, toLast.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Status::failure(failure("copy to", toParent->shown(toLast), EEXIST));
    ::fstatat(fromParent->fd_, fromLast.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (S_ISREG(st.st_mode)) {
        Result<ReadableFile> in = fromParent->openFile(fromLast);
        if (!in) return Status::failure(in.error());
        return copyRegular(std::move(*in), st.st_mode & 07777, *toParent, toLast);
    }
    if (!S_ISDIR(st.st_mode)) return Status::failure("cannot copy '" + shownFrom + "': neither a file nor a folder");

    Result<Folder> in = fromParent->openFolder(fromLast);
    if (!in) return Status::failure(in.error());
    // The folder is private while it is being filled and gets the source's mode at the end.
    // Setting that mode at once would stop an ordinary user from filling a copy of a read-only
    // folder, such as one with mode 0555.
    if (::mkdirat(toParent->fd_, toLast.c_str(), 0700) != 0)
        return Status::failure(failure("create folder", toParent->shown(toLast), errno));
    auto undo = [&](Status why) {
        (void)detail::removeAt(toParent->fd_, toLast, toParent->shown(toLast));
        // The result of the removal is dropped so that the caller sees why the copy failed. `why`
        // is built before the removal runs, so its errno text is not disturbed.
        return why;
    };
    Result<Folder> out = toParent->openFolder(toLast);
    if (!out) return undo(Status::failure(out.error()));
    Result<std::vector<std::string>> names = in->list();
    if (!names) return undo(Status::failure(names.error()));
    for (const std::string& child : *names) {
        struct stat cst;
        if (::fstatat(in->fd_, child.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
            return undo(Status::failure(failure("copy", in->shown(child), errno)));
        if (S_ISLNK(cst.st_mode)) {
            // One byte more than the link's stated length shows whether the text was cut: for
            // "a/b" the buffer has 4 bytes and readlinkat returns 3. A return of 4 would mean the
            // link grew since fstatat. Some file systems state length 0, hence the 4096.
            std::string target(static_cast<std::size_t>(cst.st_size > 0 ? cst.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlinkat(in->fd_, child.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size())
                return undo(Status::failure(failure("copy", in->shown(child), n < 0 ? errno : ENAMETOOLONG)));
            target.resize(static_cast<std::size_t>(n));
            if (::symlinkat(target.c_str(), out->fd_, child.c_str()) != 0)
                return undo(Status::failure(failure("copy", out->shown(child), errno)));
            continue;
        }
        // A FIFO, device or socket inside the tree is refused by the nested call, which fails the
        // whole copy.
        if (Status s = out->copyFrom(*in, child, child); !s) return undo(s);
    }
    // Done last, when no more entries need to be made inside. fchmod is not subject to the umask,
    // so the bits match the source exactly.
    if (::fchmod(out->fd_, st.st_mode & 07777) != 0) return undo(Status::failure(failure("copy", shownFrom, errno)));
    return Status::success();
}

Result<ReadableFile> Folder::openFile(std::string_view name) const {
    using R = Result<ReadableFile>;
    std::string last;
    Result<Folder> parent = parentOf(name, &last, false);
    if (!parent) return R::failure(parent.error());
    if (last.empty()) return R::failure("cannot open '" + shown(name) + "': not a regular file");
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, O_NOFOLLOW refuses a link
    // in the last part, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::openat(parent->fd_, last.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return R::failure(failure("open", parent->shown(last), errno));
    return ReadableFile::adopt(fd, parent->shown(last));
}

Result<Data> Folder::readFile(std::string_view name, std::uint64_t maxBytes) const {
    Result<ReadableFile> file = openFile(name);
    if (!file) return Result<Data>::failure(file.error());
    return file->readAll(maxBytes);
}

}  // namespace plat::fs
