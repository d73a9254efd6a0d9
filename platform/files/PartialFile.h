#pragma once
// A file written beside its target and renamed into place only when complete. The partial
// file is created exclusively and without following links, every write is checked (short
// writes continued, errors reported), and commit() renames it over the target. A writer that
// fails, or is destroyed before commit(), removes its partial file, so the target is either
// the old file or the complete new one. Each writer has its own uniquely named partial file,
// so two writers of the same target never share one; the last to commit wins.
// A resumable writer (openResumable) instead uses a named partial file that it keeps when it
// is destroyed uncommitted, so that a later transfer can continue it.
// Move-only; one thread at a time (it may be handed to another thread).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/Folder.h"
#include "platform/base/Result.h"

namespace plat::fs {

class PartialFile {
public:
    PartialFile();  // not open
    ~PartialFile();
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // A fresh partial file for the target `name` beneath `folder`; the target's folder must
    // exist and no part of `name` may be a link.
    static Result<PartialFile> create(const Folder& folder, std::string_view name);
    // The same for a target given by its full path (the target's folder: Folder::open).
    static Result<PartialFile> create(const std::string& targetPath);
    // The named partial file `partialPath` for `targetPath`, continued at its end when
    // `append` is set, else emptied; kept on disk unless committed or discarded.
    static Result<PartialFile> openResumable(const std::string& partialPath, const std::string& targetPath, bool append);

    bool isOpen() const;
    // Appends the bytes; the first failure is kept and answered by every later call.
    Status write(const void* data, std::size_t size);
    Status write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Appends everything from `in`'s position to its end; a read failure discards the writer.
    Status writeFrom(ReadableFile& in);
    // Writes what the writer still holds to the partial file (a transfer that waits for the
    // network keeps nothing back); answers the first failure like write().
    Status flush();
    // Bytes in the partial file, those it was continued from included.
    std::uint64_t size() const;
    // Permission bits of the file once committed (default 0666 less the process's umask).
    Status setMode(unsigned mode);
    // Flushes, closes and renames over the target. With `durable` the content reaches the
    // disk before the rename. On failure the partial file is removed (a resumable one kept).
    Status commit(bool durable = false);
    // Closes and removes the partial file.
    void discard();
    // The errno value of the first failure; 0 while there was none.
    int errorCode() const;
    // The partial file's and the target's paths, for messages.
    std::string partialPath() const;
    std::string targetPath() const;

private:
    // A resumable partial file on another file system than its target: copied beside the
    // target and renamed there, then removed.
    Status moveAcrossDevices();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plat::fs
