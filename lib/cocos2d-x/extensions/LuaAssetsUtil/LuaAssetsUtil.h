#pragma once
// What the game's scripts need for a hot update of their own scripts and resources:
// downloads into the writable folder, unpacking zip archives there, file digests, folder
// helpers and the resource search paths. Scripts reach the singleton through the binding
// (LuaAssetsUtilBinding.h, with the script support) as LuaAssetsUtil:sharedLuaAsstsUtil().
//
// Paths: every path argument except that of unzipFromRootPath is relative to the engine's
// writable path (CCFileUtils::getWritablePath, ending in "/") and joined to it as given,
// without adding or removing a separator ("/upd" is writable path + "/upd", inside it). A
// path that could leave the writable folder (a drive letter, a ".." part, a zero byte:
// plat::checkRelativePath after any leading "/") is refused with a log line. Beneath the
// writable folder no path part is followed as a link (plat::fs::Folder), only regular files
// are opened, without waiting, and whole reads are bounded. Main thread only.
#include <string>

class LuaAssetsUtil {
public:
    // The singleton, created on first use and never freed.
    static LuaAssetsUtil* sharedLuaAsstsUtil();

    // True when writable path + path names an existing file or folder.
    bool fileExist(const std::string& path);
    // Creates one folder level (process umask applies); true when it was made or a folder
    // already stands there; false for any other failure (a missing parent included).
    bool createDir(const std::string& path);
    // Deletes the folder and everything in it; links are removed, never followed (a link at
    // the path goes itself). True when nothing is left at the path (a missing folder
    // included); false when a file or a FIFO stands there (it is left alone) or a part of the
    // path is a link or a file.
    bool removeDir(const std::string& path);
    // Copies writable path + from over writable path + to through a partial file; false,
    // with the destination as it was, when the source is no regular file, cannot be read or
    // the write fails.
    bool copyFile(const std::string& from, const std::string& to);
    // Extracts writable path + zipPath into the writable path (see ZipExtract.h).
    bool unzip(const std::string& zipPath);
    // Extracts the archive that the resource lookup finds for the name into the writable path;
    // false when the name is found on no search path (nothing is opened from the working
    // folder) or is absolute or has a ".." part.
    bool unzipFromRootPath(const std::string& resName);
    // Downloads url into writable path + path, blocking; redirects followed (at most 5, to
    // allowed schemes only). True only for a complete 2xx answer; otherwise the old file at
    // path stays as it was. Logs "responseInfo: %d" for every transfer that was attempted.
    bool syncDownload(const std::string& url, const std::string& path);
    // Starts the background download of url into writable path + path (AsyncDownload);
    // true when it started.
    bool asyncDownload(const std::string& url, const std::string& path);
    // The file's text up to its first zero byte; "" when it cannot be read.
    std::string readTextFile(const std::string& path);
    // Appends the writable path, writable path + "update/scripts" and + "update/res" to the
    // resource search paths.
    void setWritableAsSearchPath();
    // Drops every search path, then appends the writable path, + "scripts" and + "res".
    void setRootAsSearchPath();
    // The native layer's version text, "1.0.0".
    std::string cppVersion();
    // 32 lower-case hexadecimal digits of the file's MD5; "" when it cannot be read.
    std::string fileMD5(const std::string& path);

    // Native only. The extraction behind unzipFromRootPath (full archive path; a relative one
    // is refused).
    bool unzipImp(const std::string& zipFullPath);
    // Creates every level of a folder path relative to the writable path.
    bool createDirR(const std::string& relativePath);
    // Deletes a folder tree by full path without following links (beneath the writable folder
    // none at all); true when nothing is left, false for a file or a FIFO.
    bool delete_folder_tree(const std::string& fullPath);

private:
    LuaAssetsUtil() = default;
    // writable path + path, or false (logged) when path is unsafe.
    bool writablePathFor(const std::string& path, std::string* fullPath);
};
