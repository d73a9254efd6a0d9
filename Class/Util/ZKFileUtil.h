#pragma once
// File helpers of the kit for the application's Documents folder, the transactional copy by
// which the kit replaces its channel property list and its component copies, and the checks
// of a file against a stored hash code or an MD5 text. Class methods only; stateless; any
// thread. Failure is NO / nullopt; nothing raises and only recordCallMethodLog logs.
#include <optional>
#include <string>

#include "platform/files/ReadableFile.h"
#include "platform/base/Value.h"

class ZKFileUtil {
public:
    // The Documents folder, no trailing "/".
    static std::string getDocumentDirectory();
    // Documents/name.
    static std::string getAbsoluteUrlOnDocumentDirectory(const std::string& name);

    // Copies the bundle's item `name` to Documents/name when that is missing (a failure is
    // ignored), then reads Documents/name as a property-list dictionary.
    static std::optional<plat::Dictionary> readFileOfDocumentDirectory(const std::string& name);
    static bool fileExitForAbsoluteFilePath(const std::string& path);
    // Writes a property-list object (a data value: its bytes) to Documents/name atomically.
    static void writeToFileOfDocumentDirectory(const plat::Value& object, const std::string& name);
    static bool writeDataToDocumentDirectory(const plat::Data& data, const std::string& name);
    static std::optional<plat::Data> readDataFromDocumentDirectory(const std::string& name);
    // YES when Documents/name was missing, else whether the removal worked.
    static bool removeFileFromDocumentDirectory(const std::string& name);
    // YES when an item exists at the path; else creates the folder and its missing parents.
    static bool createPathWithAbsoluteFilePath(const std::string& path);
    static bool createPathWithRelativeToDocFilePath(const std::string& relativePath);
    // Removes a file or a whole folder (links removed, never followed).
    static bool removeFile(const std::string& path);

    // Replaces the item at `dstPath` (file or folder) by a copy of `srcPath`, all or nothing:
    // the source is copied to a sibling temporary first, the old item is moved to
    // "<dstPath>.bak", the copy is renamed into place and the backup removed. On any failure
    // the partial copy is removed and the old item moved back; the backup is removed only
    // when the old item is back in place, so it is never lost. A source that is missing or
    // neither a regular file nor a folder gives NO with nothing changed. Trailing "/" in
    // either path are ignored ("x.framework/" is backed up as "x.framework.bak").
    static bool copyFileInTrasaction(const std::string& dstPath, const std::string& srcPath);

    // Appends the text and "\r" to Documents/"callMethodLog", starting the file with
    // "开始了:\r" when it is missing.
    static void recordCallMethodLog(const std::string& text);

    // YES when the file exists and kv_hash_arithmetic of its lower-case hexadecimal MD5 text
    // equals `hashCode` byte for byte (a hash code of any length other than 16 never matches).
    static bool verifyHashCodeForFilePath(const std::string& path, const plat::Data& hashCode);
    // The same check of a file already open, over what it holds from its read position (all
    // of it when freshly opened) to its end, so that what is checked is what the caller goes
    // on to use through the same descriptor. The position ends at the end of the file.
    static bool verifyHashCodeForFile(plat::fs::ReadableFile& file, const plat::Data& hashCode);
    // The 16-byte hash code of an open file's contents from its read position; nullopt when it
    // cannot be read.
    static std::optional<plat::Data> hashCodeForFile(plat::fs::ReadableFile& file);
    // YES when the file exists and its lower-case hexadecimal MD5 equals `md5String` exactly.
    static bool verifyMD5ForFilePath(const std::string& path, const std::string& md5String);
};
