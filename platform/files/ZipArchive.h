#pragma once
// The one checked unzip (minizip). Entry names are outside input: an archive holding any
// entry whose name is absolute, starts with a drive letter or a backslash, has a ".." part,
// holds a zero byte, is empty or does not fit 259 bytes is refused before anything is
// written, and so is one whose declared sizes add up to more than an optional bound.
// Folders are walked and created beneath the destination Folder without following links;
// each file is written to its own partial file and renamed into place once its length and
// CRC have been checked, so a bad entry leaves the file it would replace as it was.
// Entries extracted before a failure stay. One thread at a time per archive.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/Folder.h"
#include "platform/files/ReadableFile.h"

namespace plat {

enum class UnzipError {
    None,
    OpenArchive,      // not a zip archive (or unreadable)
    GlobalInfo,       // its directory cannot be read
    EntryInfo,        // an entry's information cannot be read
    UnsafeName,       // `reason` says why (PathSafety's words, "name too long", "empty name")
    TooLarge,         // the declared sizes exceed the bound; nothing was written
    CreateFolder,     // `entry` holds the folder part that could not be opened or made
    OpenEntry,        // the entry's data cannot be opened
    OpenDestination,  // the partial file cannot be created; `code` is errno
    ReadEntry,        // corrupt data, wrong length or CRC; `code` is minizip's error
    WriteDestination, // writing or renaming failed; `code` is errno
    NextEntry,        // the next entry cannot be reached
};

struct UnzipOutcome {
    UnzipError error = UnzipError::None;
    std::string entry;   // the entry's name (or folder part) the failure concerns
    std::string reason;  // one line for logs
    int code = 0;
    bool ok() const { return error == UnzipError::None; }
};

struct UnzipOptions {
    std::uint64_t maxTotalSize = 0;  // bound on the sum of the entries' sizes; 0: none
};

class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive in `file` (taken over) and reads its directory: OpenArchive or
    // GlobalInfo on failure.
    UnzipOutcome open(fs::ReadableFile file);
    // Entries announced by the directory (after a successful open).
    std::uint64_t entryCount() const;
    // Extracts every entry, in archive order, beneath `destination`; names ending in "/"
    // make folders.
    UnzipOutcome extractTo(const fs::Folder& destination, const UnzipOptions& options = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace plat
