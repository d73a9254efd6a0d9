#pragma once
// The hot update's unpacking: the platform's checked unzip (plat::ZipArchive) with the
// utility's log lines, each failure written to the script console and to the engine log.
// Main thread or any thread; the caller owns the archive and the folder.
#include <string>

#include "platform/files/Folder.h"
#include "platform/files/ReadableFile.h"
#include "platform/base/Result.h"

namespace hotupdate {

// Extracts every entry of the archive `zip` (shown as zipPath in the log) beneath
// `destination`, whose path is shown as destRoot ("/"-terminated) for destination files.
// False, logged, on the first failure; entries extracted before it stay.
bool extractZip(plat::Result<plat::fs::ReadableFile> zip, const std::string& zipPath,
                const plat::fs::Folder& destination, const std::string& destRoot);
// The same with the archive opened by its path and the destination folder by destRoot.
bool extractZip(const std::string& zipPath, const std::string& destRoot);

}  // namespace hotupdate
