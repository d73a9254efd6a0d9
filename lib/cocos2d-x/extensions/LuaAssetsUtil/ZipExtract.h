#pragma once
// Unpacks a zip archive (minizip) into a folder. Entry names are outside input: an archive
// holding any entry whose name is absolute, starts with a drive letter, has a ".." part,
// holds a zero byte or does not fit the 260-byte name buffer is refused before anything is
// written. Folders are opened and created one level at a time without following symbolic
// links, and each file is written to a temporary file beside it and renamed into place once
// its content, length and CRC have been checked, so no link an entry's path meets is
// written through and a bad entry leaves the file it would replace as it was.
// Main thread or any thread; the caller owns both paths.
#include <string>

namespace hotupdate {

// Extracts every entry of the archive at zipPath, in archive order, to destRoot + entry
// name; destRoot is an existing folder given with a trailing "/". Folder entries (names
// ending in "/") create folders. Each failure is logged to the script console and to the
// engine log and answers false; entries extracted before it stay.
bool extractZip(const std::string& zipPath, const std::string& destRoot);

}  // namespace hotupdate
