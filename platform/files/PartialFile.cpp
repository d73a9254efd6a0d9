// Partial files beside their targets, renamed into place when complete.
#include "platform/files/PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files/Paths.h"
#include "platform/files/Descriptor.h"

namespace plat::fs {
namespace {

using detail::failure;
using detail::writeAll;

// Serves both as the write buffer and as the chunk size of writeFrom(), so a full chunk is written
// straight through without being copied into the buffer.
constexpr std::size_t kBufferSize = 128 * 1024;
// Room for the unique suffix within the system's 255-byte name limit.
constexpr std::size_t kMaxBaseInPartialName = 200;

// A name no other writer uses: the target's name, the process, a counter and the clock.
std::string uniquePartialName(const std::string& target) {
    // Shared by all threads of the process, so two calls in the same clock tick still get
    // different names.
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%x.%x.%llx.part", static_cast<unsigned>(::getpid()),
                  counter.fetch_add(1), ticks & 0xffffffffull);
    // Target "a.txt" in process 0x1234 at count 0 and ticks 0xabc gives ".a.txt.1234.0.abc.part".
    // Each number has at most 8 hex digits, so the suffix is at most 32 characters and the name at
    // most 1 + 200 + 32 = 233.
    return "." + target.substr(0, kMaxBaseInPartialName) + suffix;
}

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace

// Everything behind an open partial file. `fd` is -1 once the file is committed or discarded,
// which is what isOpen() tests, while the names and the first error stay readable.
struct PartialFile::State {
    // create() points both folder descriptors at the same folder; openResumable() may have them in
    // different folders, even on different devices.
    int partialDir = -1;  // owned
    std::string partialName;
    std::string partialShown;
    int targetDir = -1;  // owned
    std::string targetName;
    std::string targetShown;
    int fd = -1;
    bool resumable = false;
    // Bytes accepted so far, those still in the buffer included, plus what an appended file
    // already held.
    std::uint64_t size = 0;
    Status error;  // the first failure
    std::vector<char> buffer;
    std::size_t buffered = 0;
    // -1 leaves the mode the file was created with.
    int mode = -1;

    ~State() {
        // A resumable file keeps what it received for the next transfer.
        if (resumable && fd >= 0) (void)flush();
        // Must run before the folder descriptors are closed, because the unlink goes through
        // partialDir. After commit() `fd` is -1 and this does nothing, so a file already renamed
        // is not touched.
        closeFile(!resumable);
        if (partialDir >= 0) ::close(partialDir);
        if (targetDir >= 0) ::close(targetDir);
    }
    void closeFile(bool removePartial) {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
        if (removePartial) ::unlinkat(partialDir, partialName.c_str(), 0);
    }
    bool flush() {
        if (buffered == 0) return true;
        const bool ok = writeAll(fd, buffer.data(), buffered);
        // Reset even when the write failed: part of the bytes may have gone out, and a later
        // flush, such as the one in the destructor, must not write them twice.
        buffered = 0;
        return ok;
    }
    int errorCode = 0;  // errno of the first failure
    Status fail(const char* what, const std::string& path, int err) {
        // A Status is true while there is no failure, so this records the first one and later
        // calls return it unchanged.
        if (error) {
            error = Status::failure(failure(what, path, err));
            errorCode = err;
        }
        return error;
    }
};

PartialFile::PartialFile() = default;
PartialFile::~PartialFile() = default;
PartialFile::PartialFile(PartialFile&& other) noexcept = default;
PartialFile& PartialFile::operator=(PartialFile&& other) noexcept = default;

Result<PartialFile> PartialFile::create(const Folder& folder, std::string_view name) {
    using R = Result<PartialFile>;
    std::string last;
    Result<Folder> parent = folder.parentOf(name, &last, false);
    if (!parent) return R::failure(parent.error());
    if (last.empty()) return R::failure("cannot write '" + folder.shown(name) + "': not a file name");

    auto state = std::make_unique<State>();
    state->targetShown = parent->shown(last);
    // `parent` closes its descriptor when this method returns, so the state keeps duplicates of
    // its own.
    state->partialDir = duplicate(parent->fd_);
    state->targetDir = duplicate(parent->fd_);
    if (state->partialDir < 0 || state->targetDir < 0) return R::failure(failure("write", state->targetShown, errno));
    state->targetName = last;
    // O_EXCL makes the open fail on any existing entry, so another writer's file is never reused.
    // Only EEXIST is worth another try, with a new count in the name; other errors end the loop at
    // once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        state->partialName = uniquePartialName(last);
        state->fd = ::openat(state->partialDir, state->partialName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (state->fd >= 0 || errno != EEXIST) break;
    }
    if (state->fd < 0) return R::failure(failure("create a partial file for", state->targetShown, errno));
    state->partialShown = parent->shown(state->partialName);
    PartialFile file;
    file.state_ = std::move(state);
    return file;
}

Result<PartialFile> PartialFile::create(const std::string& targetPath) {
    Result<Folder> folder = Folder::open(parentFolderOf(targetPath));
    if (!folder) return Result<PartialFile>::failure(folder.error());
    return create(*folder, lastPathPart(targetPath));
}

Result<PartialFile> PartialFile::openResumable(const std::string& partialPath, const std::string& targetPath, bool append) {
    using R = Result<PartialFile>;
    Result<Folder> partialFolder = Folder::open(parentFolderOf(partialPath));
    if (!partialFolder) return R::failure(partialFolder.error());
    Result<Folder> targetFolder = Folder::open(parentFolderOf(targetPath));
    if (!targetFolder) return R::failure(targetFolder.error());
    auto state = std::make_unique<State>();
    // From here on the destructor keeps the file on disk instead of removing it.
    state->resumable = true;
    state->partialName = lastPathPart(partialPath);
    state->partialShown = partialPath;
    state->targetName = lastPathPart(targetPath);
    state->targetShown = targetPath;
    if (state->partialName.empty() || state->targetName.empty()) return R::failure("cannot write '" + targetPath + "': not a file name");
    state->partialDir = duplicate(partialFolder->fd_);
    state->targetDir = duplicate(targetFolder->fd_);
    if (state->partialDir < 0 || state->targetDir < 0) return R::failure(failure("write", partialPath, errno));
    // Never waits at the open (a FIFO there has no reader) and never truncates what is not a
    // regular file: the file is opened first and emptied only once it is known to be one.
    state->fd = ::openat(state->partialDir, state->partialName.c_str(),
                         O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0666);
    if (state->fd < 0) return R::failure(failure("write", partialPath, errno));
    struct stat st {};
    // The order matters: ftruncate is reached only for a regular file and only when not appending.
    // For another kind of file no call has failed, so EINVAL is reported in place of errno.
    if (::fstat(state->fd, &st) != 0 || !S_ISREG(st.st_mode) || (!append && ::ftruncate(state->fd, 0) != 0)) {
        const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(state->fd);
        state->fd = -1;
        return R::failure(failure("write", partialPath, err));
    }
    const int flags = ::fcntl(state->fd, F_GETFL);
    // O_NONBLOCK was wanted just for the open. Clearing that one bit keeps O_APPEND, so appended
    // writes still go to the end.
    if (flags >= 0) (void)::fcntl(state->fd, F_SETFL, flags & ~O_NONBLOCK);
    // `st` was filled before the truncation. For an old file of 500 bytes size() starts at 0 here,
    // and at 500 when appending.
    if (!append) st.st_size = 0;
    state->size = static_cast<std::uint64_t>(st.st_size);
    PartialFile file;
    file.state_ = std::move(state);
    return file;
}

bool PartialFile::isOpen() const { return state_ && state_->fd >= 0; }

Status PartialFile::write(const void* data, std::size_t size) {
    if (!isOpen()) {
        if (state_ && !state_->error) return state_->error;
        return Status::failure("cannot write '" + targetPath() + "': the partial file is closed");
    }
    State& s = *state_;
    if (!s.error) return s.error;
    if (size == 0) return Status::success();
    if (s.buffer.empty()) s.buffer.resize(kBufferSize);
    // With 100000 bytes buffered, 40000 more would exceed 131072, so the buffer is written out
    // first and then holds just the 40000.
    if (s.buffered + size > s.buffer.size()) {
        if (!s.flush()) return s.fail("write", s.partialShown, errno);
    }
    // A block this large is not buffered. Any earlier bytes were flushed just above, since
    // together they exceed the buffer, so the order in the file is kept.
    if (size >= s.buffer.size()) {
        if (!writeAll(s.fd, data, size)) return s.fail("write", s.partialShown, errno);
    } else {
        std::memcpy(s.buffer.data() + s.buffered, data, size);
        s.buffered += size;
    }
    s.size += size;
    return Status::success();
}

Status PartialFile::flush() {
    // On a closed file write() returns the first failure or the "closed" message before it looks
    // at its arguments.
    if (!isOpen()) return write(nullptr, 0);
    State& s = *state_;
    if (!s.error) return s.error;
    if (!s.flush()) return s.fail("write", s.partialShown, errno);
    return Status::success();
}

Status PartialFile::writeFrom(ReadableFile& in) {
    std::vector<char> chunk(kBufferSize);
    for (;;) {
        Result<std::size_t> n = in.read(chunk.data(), chunk.size());
        if (!n) {
            // Removes the partial file, a resumable one included. The caller gets the read error,
            // while later calls on this object report the cancellation or an earlier failure.
            discard();
            return Status::failure(n.error());
        }
        if (*n == 0) return Status::success();
        if (Status w = write(chunk.data(), *n); !w) return w;
    }
}

std::uint64_t PartialFile::size() const { return state_ ? state_->size : 0; }

Status PartialFile::setMode(unsigned mode) {
    if (!isOpen()) return state_ ? state_->error : Status::failure("cannot write: no partial file");
    // Only noted here; commit() applies it with fchmod, so the umask does not reduce it.
    state_->mode = static_cast<int>(mode & 07777);
    return Status::success();
}

Status PartialFile::commit(bool durable) {
    if (!isOpen()) return state_ ? state_->error : Status::failure("cannot write: no partial file");
    State& s = *state_;
    // Flush, mode, fsync, close and rename run in this order, each step skipped after a failure
    // except the close. The fsync comes before the rename so that the target's name does not lead
    // to content still missing from the disk.
    if (s.error && !s.flush()) s.fail("write", s.partialShown, errno);
    if (s.error && s.mode >= 0 && ::fchmod(s.fd, static_cast<mode_t>(s.mode)) != 0)
        s.fail("write", s.partialShown, errno);
    if (s.error && durable && ::fsync(s.fd) != 0) s.fail("write", s.partialShown, errno);
    const int fd = s.fd;
    // Cleared before the close so that neither the destructor nor a second commit() acts on the
    // descriptor again.
    s.fd = -1;
    // close can report a write error that was delayed until now, so its result counts before the
    // target is replaced.
    if (::close(fd) != 0) s.fail("write", s.partialShown, errno);
    if (!s.error) {
        if (!s.resumable) ::unlinkat(s.partialDir, s.partialName.c_str(), 0);
        return s.error;
    }
    if (::renameat(s.partialDir, s.partialName.c_str(), s.targetDir, s.targetName.c_str()) == 0) return Status::success();
    const int err = errno;
    // A rename cannot cross file systems. Only a resumable file can have its target in another
    // folder, so only that case falls back to copying.
    if (err == EXDEV && s.resumable) return s.error = moveAcrossDevices();
    if (!s.resumable) ::unlinkat(s.partialDir, s.partialName.c_str(), 0);
    return s.fail("replace", s.targetShown, err);
}

// Copies into a second partial file beside the target, so the target is still replaced by a
// rename. That second file is not resumable, so its commit() cannot come back here. The source
// goes only after the copy is committed; a failure leaves it for another try.
Status PartialFile::moveAcrossDevices() {
    State& s = *state_;
    Folder source(duplicate(s.partialDir), parentFolderOf(s.partialShown));
    Folder target(duplicate(s.targetDir), parentFolderOf(s.targetShown));
    Result<ReadableFile> in = source.openFile(s.partialName);
    if (!in) return Status::failure(in.error());
    Result<PartialFile> out = create(target, s.targetName);
    if (!out) return Status::failure(out.error());
    if (Status w = out->writeFrom(*in); !w) return w;
    if (s.mode >= 0) (void)out->setMode(static_cast<unsigned>(s.mode));
    if (Status c = out->commit(); !c) return c;
    ::unlinkat(s.partialDir, s.partialName.c_str(), 0);
    return Status::success();
}

void PartialFile::discard() {
    if (!state_) return;
    State& s = *state_;
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    ::unlinkat(s.partialDir, s.partialName.c_str(), 0);
    // Marks the object as cancelled so that later writes and commits fail; an earlier failure is
    // kept instead.
    s.fail("write", s.targetShown, ECANCELED);
}

int PartialFile::errorCode() const { return state_ ? state_->errorCode : 0; }

std::string PartialFile::partialPath() const { return state_ ? state_->partialShown : std::string(); }
std::string PartialFile::targetPath() const { return state_ ? state_->targetShown : std::string(); }

}  // namespace plat::fs
