#pragma once
// A folder opened by descriptor, and everything beneath it reached one path part at a time
// without ever following a symbolic link: a link met where a folder or a file is expected is
// refused ("too many levels of symbolic links"), and removal takes a link away as itself.
// Names beneath a folder are relative and split at "/"; empty and "." parts are skipped;
// absolute names, drive letters, ".." parts and zero bytes are refused (plat::PathSafety).
// Errors come back as one line naming the shown path and the system's reason.
// Move-only; a Folder is used by one thread at a time, separate Folders on separate threads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/ReadableFile.h"
#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat::fs {

// What stands at a name, the name's last part not followed.
enum class EntryType {
    Missing,  // nothing (or a part before it is not a folder)
    File,     // a regular file
    Folder,
    Link,     // a symbolic link, whatever it points at
    Other,    // a FIFO, a device or a socket
};

class Folder {
public:
    Folder() = default;  // not open
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at `path`. Its last part must be a folder, not a link; the parts
    // before it are the caller's own (the home, the bundle) and are taken as they are.
    static Result<Folder> open(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    // The path this folder was reached by, for messages (no trailing "/").
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string shown(std::string_view name) const;

    // The folder `name` beneath this one; "" is this folder again.
    Result<Folder> openFolder(std::string_view name) const;
    // The same, creating missing levels (mode 0777 less the process's umask).
    Result<Folder> openFolderCreating(std::string_view name) const;
    // Creates the one folder `name`; its parent must exist. Ok when a folder stands there
    // already; a link or a file there is a failure.
    Status createFolder(std::string_view name) const;

    EntryType typeOf(std::string_view name) const;
    // Names in the folder `name` ("" for this one), without "." and "..", sorted.
    Result<std::vector<std::string>> list(std::string_view name = {}) const;
    // Removes the file, link or whole folder tree at `name`; ok when nothing is there.
    // Links inside are removed, never followed. "" (this folder itself) is refused.
    Status remove(std::string_view name) const;
    // Renames `from` beneath this folder to `to` beneath `target` (same file system), replacing
    // a file or an empty folder there.
    Status rename(std::string_view from, const Folder& target, std::string_view to) const;
    // Swaps the entries `a` and `b` beneath this folder in one step (both must exist): each
    // name then holds what the other held, whatever kind of entry it is.
    Status exchange(std::string_view a, std::string_view b) const;
    // Copies the regular file or folder tree at `from` beneath `source` to `to` beneath this
    // folder, which must not exist yet. Files keep their permission bits; links inside a
    // folder are copied as links. Anything else (a FIFO, a device, a link at `from`) is refused.
    // On failure what was made at `to` is removed again.
    Status copyFrom(const Folder& source, std::string_view from, std::string_view to) const;

    // The regular file `name`, opened without waiting (see ReadableFile).
    Result<ReadableFile> openFile(std::string_view name) const;
    // The whole regular file `name`; fails when it holds more than `maxBytes`.
    Result<Data> readFile(std::string_view name, std::uint64_t maxBytes = kDefaultReadLimit) const;

private:
    friend class PartialFile;
    friend class ZipArchive;
    Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // The folder holding the last part of `name` and that part ("" when `name` names this
    // folder itself); the parent levels are created first when `create` is set.
    // On failure *err (when given) holds the errno value, EINVAL for a refused name.
    Result<Folder> parentOf(std::string_view name, std::string* last, bool create, int* err = nullptr) const;
    Result<Folder> walk(std::string_view name, bool create, int* err = nullptr) const;
    void close();

    int fd_ = -1;
    std::string path_;
};

// Splits a relative name into its parts, dropping empty and "." parts ("a//./b/" -> a, b).
std::vector<std::string_view> pathParts(std::string_view name);

}  // namespace plat::fs
