#pragma once
// Files and folders. Errors come back as results carrying the system's message.
// Tree walks never follow symbolic links.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/ReadableFile.h"
#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat::fs {

bool exists(const std::string& path);        // anything, a dangling link included
bool isDirectory(const std::string& path);   // a folder (links followed)
bool isRegularFile(const std::string& path); // a regular file (links followed)
bool isSymlink(const std::string& path);
// A regular file or a folder (links followed), in one system call.
bool isFileOrFolder(const std::string& path);

Result<std::uint64_t> fileSize(const std::string& path);

Status createDirectories(const std::string& path);  // like mkdir -p; ok when it exists
Status copyFile(const std::string& from, const std::string& to);   // replaces `to` atomically
Status copyTree(const std::string& from, const std::string& to);   // links copied as links
Status move(const std::string& from, const std::string& to);       // rename, or copy+remove across devices
Status removeTree(const std::string& path);  // ok when absent; links removed, never followed
Status removeFile(const std::string& path);
// Removes whatever stands at `path` unless it is a regular file: a link (as itself, never
// followed), a folder with everything in it, a FIFO, a device or a socket. Ok when a regular
// file or nothing is there.
Status removeUnlessRegularFile(const std::string& path);

// Names in a folder (no "." or ".."), sorted.
Result<std::vector<std::string>> list(const std::string& folder);

// The whole regular file (opened without waiting: a FIFO or a device is refused); fails when
// it holds more than `maxBytes`.
Result<Data> readFile(const std::string& path, std::uint64_t maxBytes = kDefaultReadLimit);
// Writes through a partial file in the same folder (PartialFile) and a rename; keeps nothing
// half-written.
Status writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace plat::fs
