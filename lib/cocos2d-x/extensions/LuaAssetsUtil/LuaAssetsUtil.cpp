/*
 * Gives scripts file, archive, download and search-path operations rooted in the engine's writable
 * folder. Methods taking a relative path first pass it through writablePathFor, which refuses
 * unsafe ones; most then open the writable folder as a handle and address the entry by the name
 * that beneath returns. Downloads go on to downloadToFile or AsyncDownload and archives to
 * extractZip. Failures come back as false or an empty string, and where both logs are written,
 * full paths and addresses go to the engine log only.
 */
#include "LuaAssetsUtil.h"

#include <cstring>

#include "AsyncDownload.h"
#include "CCCommon.h"
#include "CCFileUtils.h"
#include "CMD5Checksum.h"
#include "DownloadToFile.h"
#include "platform/base/Log.h"
#include "ZipExtract.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/PartialFile.h"
#include "platform/files/PathSafety.h"
#include "platform/runtime/MainThreadWork.h"

using cocos2d::CCFileUtils;
using cocos2d::CCLog;

namespace {

// Overrides the option's default of 0, under which a redirect answer counts as a failure.
constexpr long kSyncMaxRedirects = 5;

std::string writablePath()
{
    return CCFileUtils::sharedFileUtils()->getWritablePath();
}

// Downloads go to https addresses only (and http ones while plain http is allowed).
bool isAllowedAddress(const std::string& url)
{
    if (plat::net::isAllowedUrl(url)) return true;
    plat::logf(plat::LogChannel::Script, "refused download address: scheme not allowed");
    CCLog("refused download address %s: scheme not allowed", url.c_str());
    return false;
}

// The writable folder by handle: everything beneath it is reached without following links.
plat::Result<plat::fs::Folder> writableFolder()
{
    plat::Result<plat::fs::Folder> folder = plat::fs::Folder::open(writablePath());
    if (!folder) CCLog("%s", folder.error().c_str());
    return folder;
}

// A name as the folder handle takes it: the leading "/" of a script path is the separator
// that concatenation to the writable path would double.
std::string_view beneath(const std::string& path)
{
    // "//upd/a" gives "upd/a", while "" and "/" give an empty view. The view points into path, so
    // it must not outlive that string.
    const std::size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string_view() : std::string_view(path).substr(start);
}

}  // namespace

LuaAssetsUtil* LuaAssetsUtil::sharedLuaAsstsUtil()
{
    static LuaAssetsUtil* instance = new LuaAssetsUtil();
    return instance;
}

// The check runs on the name without its leading slashes, but the join uses path as given: "/w/"
// and "/upd" make "/w//upd". On refusal fullPath is left untouched.
bool LuaAssetsUtil::writablePathFor(const std::string& path, std::string* fullPath)
{
    const plat::RelativePathProblem problem = plat::checkRelativePath(beneath(path));
    if (problem != plat::RelativePathProblem::None) {
        plat::logf(plat::LogChannel::Script, "refused unsafe path: %s", plat::describe(problem));
        CCLog("refused unsafe path %s: %s", path.c_str(), plat::describe(problem));
        return false;
    }
    *fullPath = writablePath() + path;
    return true;
}

bool LuaAssetsUtil::fileExist(const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    return CCFileUtils::sharedFileUtils()->isFileExist(full);
}

bool LuaAssetsUtil::createDir(const std::string& path)
{
    // Here the joined path serves only as the safety check; the folder itself is created through
    // the handle.
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    auto folder = writableFolder();
    return folder && folder->createFolder(beneath(path));
}

// Creates the parents from the top down, then the last level: "update/res/img" makes "update",
// "update/res" and "update/res/img". A level that already exists counts as success. The first
// failure stops the walk, and levels made before it stay.
bool LuaAssetsUtil::createDirR(const std::string& relativePath)
{
    for (std::size_t i = 0; i < relativePath.size(); ++i) {
        if (relativePath[i] != '/' && relativePath[i] != '\\') continue;
        if (!createDir(relativePath.substr(0, i))) return false;
    }
    return createDir(relativePath);
}

bool LuaAssetsUtil::removeDir(const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    auto folder = writableFolder();
    if (!folder) return false;
    // Only a folder, or a link standing where one is asked for, is removed; a file or a FIFO
    // there is left alone and answered false.
    const plat::fs::EntryType type = folder->typeOf(beneath(path));
    if (type == plat::fs::EntryType::File || type == plat::fs::EntryType::Other) {
        CCLog("can not remove %s: not a folder", full.c_str());
        return false;
    }
    // Folders, links and missing entries get this far, and the status of the removal is the
    // answer.
    const plat::Status removed = folder->remove(beneath(path));
    if (!removed) CCLog("%s", removed.error.c_str());
    return removed.ok;
}

// Takes a full path, so it also works outside the writable folder; downloadTargetFor splits it
// into an open folder and a name.
bool LuaAssetsUtil::delete_folder_tree(const std::string& fullPath)
{
    const hotupdate::DownloadTarget target = hotupdate::downloadTargetFor(fullPath);
    // With no folder to work from nothing can be deleted, so the answer is true only if nothing
    // exists at the path.
    if (!target.folder.isOpen()) return !plat::fs::exists(fullPath);
    const plat::fs::EntryType type = target.folder.typeOf(target.name);
    if (type == plat::fs::EntryType::File || type == plat::fs::EntryType::Other) return false;
    const plat::Status removed = target.folder.remove(target.name);
    if (!removed) CCLog("%s", removed.error.c_str());
    return removed.ok;
}

// Each step runs only if the one before succeeded, and commit comes last, so the destination is
// replaced only by a complete copy that already carries the source's mode.
bool LuaAssetsUtil::copyFile(const std::string& from, const std::string& to)
{
    std::string source, destination;
    if (!writablePathFor(from, &source) || !writablePathFor(to, &destination)) return false;
    auto folder = writableFolder();
    if (!folder) return false;
    auto in = folder->openFile(beneath(from));
    if (!in) {
        CCLog("%s", in.error().c_str());
        return false;
    }
    auto out = plat::fs::PartialFile::create(*folder, beneath(to));
    // A failed create is turned into a Status as well, so the single log line below covers every
    // step.
    plat::Status copied = out ? out->writeFrom(*in) : plat::Status::failure(out.error());
    if (copied) copied = out->setMode(in->mode());
    if (copied) copied = out->commit();
    if (!copied) CCLog("%s", copied.error.c_str());
    return copied.ok;
}

bool LuaAssetsUtil::unzip(const std::string& zipPath)
{
    std::string full;
    if (!writablePathFor(zipPath, &full)) return false;
    auto folder = writableFolder();
    if (!folder) return false;
    // The result of opening the archive is passed on unchecked, because extractZip logs a failed
    // one and returns false.
    return hotupdate::extractZip(folder->openFile(beneath(zipPath)), full, *folder, writablePath());
}

// The name is checked as it stands, without beneath, so a leading "/" is refused here although the
// other methods accept it.
bool LuaAssetsUtil::unzipFromRootPath(const std::string& resName)
{
    // A resource name: relative, searched on the resource paths.
    const plat::RelativePathProblem problem = plat::checkRelativePath(resName);
    if (problem != plat::RelativePathProblem::None) {
        plat::logf(plat::LogChannel::Script, "refused unsafe path: %s", plat::describe(problem));
        CCLog("refused unsafe path %s: %s", resName.c_str(), plat::describe(problem));
        return false;
    }
    return unzipImp(CCFileUtils::sharedFileUtils()->fullPathForFilename(resName.c_str()));
}

bool LuaAssetsUtil::unzipImp(const std::string& zipFullPath)
{
    // A name found in no search path comes back as given; it is not looked for in the
    // process's working folder.
    if (!CCFileUtils::sharedFileUtils()->isAbsolutePath(zipFullPath)) {
        // The failed result makes extractZip log the usual message and return before it touches
        // the unopened folder.
        return hotupdate::extractZip(plat::Result<plat::fs::ReadableFile>::failure("not found on the search paths"),
                                     zipFullPath, plat::fs::Folder(), writablePath());
    }
    auto folder = writableFolder();
    if (!folder) return false;
    return hotupdate::extractZip(plat::fs::ReadableFile::open(zipFullPath), zipFullPath, *folder, writablePath());
}

// Path and address are both checked before libcurl is set up, so a refused call starts no transfer
// and logs no response line.
bool LuaAssetsUtil::syncDownload(const std::string& url, const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    if (!isAllowedAddress(url)) return false;
    plat::net::initCurlOnce();
    hotupdate::DownloadOptions options;  // the transfer's default time limits
    options.maxRedirects = kSyncMaxRedirects;
    // Lives until the method returns and so spans the whole blocking transfer.
    const plat::MainThreadWork work("downloading a file");
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(url, full, options);
    // A transfer that timed out logs "responseInfo: 0", since a status is kept only when libcurl
    // reports success.
    if (outcome.reachedCurl) plat::logf(plat::LogChannel::Script, "responseInfo: %d", static_cast<int>(outcome.responseCode));
    return outcome.ok;
}

// Makes the same checks as syncDownload, but the result tells only whether the download started,
// not whether it will succeed.
bool LuaAssetsUtil::asyncDownload(const std::string& url, const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    if (!isAllowedAddress(url)) return false;
    plat::net::initCurlOnce();
    return AsyncDownload::shared().start(url, full);
}

std::string LuaAssetsUtil::readTextFile(const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return "";
    auto folder = writableFolder();
    if (!folder) return "";
    plat::Result<plat::Data> data = folder->readFile(beneath(path));
    if (!data) {
        CCLog("%s", data.error().c_str());
        return "";
    }
    const auto* bytes = reinterpret_cast<const char*>(data->data());
    // The scan is bounded by the data size, so content without a zero byte is returned whole; the
    // bytes "ab", zero, "cd" give "ab".
    return std::string(bytes, ::strnlen(bytes, data->size()));
}

void LuaAssetsUtil::setWritableAsSearchPath()
{
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string root = writablePath();
    // Lookups try the paths in the order they were added, so those already registered come before
    // these three.
    utils->addSearchPath(root.c_str());
    utils->addSearchPath((root + "update/scripts").c_str());
    utils->addSearchPath((root + "update/res").c_str());
}

void LuaAssetsUtil::setRootAsSearchPath()
{
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string root = writablePath();
    // Clearing first puts the writable path at the front of the lookup order.
    utils->removeAllPaths();
    utils->addSearchPath(root.c_str());
    utils->addSearchPath((root + "scripts").c_str());
    utils->addSearchPath((root + "res").c_str());
}

std::string LuaAssetsUtil::cppVersion()
{
    return "1.0.0";
}

std::string LuaAssetsUtil::fileMD5(const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return "";
    auto folder = writableFolder();
    if (!folder) return "";
    auto file = folder->openFile(beneath(path));
    if (!file) return "";
    // Hashes the file already opened through the folder handle; going by full path would lose the
    // handle's refusal of links.
    plat::Result<plat::crypto::Md5Digest> digest = plat::crypto::md5File(*file);
    return digest ? plat::crypto::toHex(*digest) : "";
}
