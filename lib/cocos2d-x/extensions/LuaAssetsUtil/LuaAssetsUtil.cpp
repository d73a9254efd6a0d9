#include "LuaAssetsUtil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "AsyncDownload.h"
#include "CCCommon.h"
#include "CCFileUtils.h"
#include "CMD5Checksum.h"
#include "DownloadToFile.h"
#include "platform/Log.h"
#include "ZipExtract.h"
#include "platform/FileSystem.h"
#include "platform/NetPolicy.h"
#include "platform/PathSafety.h"

using cocos2d::CCFileUtils;
using cocos2d::CCLog;

namespace {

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

// A folder by the platform's test that does not follow a link at the path's end.
bool isRealFolder(const std::string& fullPath)
{
    struct stat st;
    return ::lstat(fullPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

LuaAssetsUtil* LuaAssetsUtil::sharedLuaAsstsUtil()
{
    static LuaAssetsUtil* instance = new LuaAssetsUtil();
    return instance;
}

bool LuaAssetsUtil::writablePathFor(const std::string& path, std::string* fullPath)
{
    const plat::RelativePathProblem problem = plat::checkRelativePath(path);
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
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    if (::mkdir(full.c_str(), 0777) == 0) return true;
    return errno == EEXIST && plat::fs::isDirectory(full);
}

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
    return delete_folder_tree(full);
}

bool LuaAssetsUtil::delete_folder_tree(const std::string& fullPath)
{
    // Only a folder, or a link standing where one is asked for, is removed; a plain file is
    // left alone.
    if (!plat::fs::exists(fullPath)) return true;
    if (!plat::fs::isSymlink(fullPath) && !isRealFolder(fullPath)) return true;
    const plat::Status removed = plat::fs::removeTree(fullPath);
    if (!removed) CCLog("%s", removed.error.c_str());
    return removed.ok;
}

bool LuaAssetsUtil::copyFile(const std::string& from, const std::string& to)
{
    std::string source, destination;
    if (!writablePathFor(from, &source) || !writablePathFor(to, &destination)) return false;
    const plat::Status copied = plat::fs::copyFile(source, destination);
    if (!copied) CCLog("%s", copied.error.c_str());
    return copied.ok;
}

bool LuaAssetsUtil::unzip(const std::string& zipPath)
{
    std::string full;
    if (!writablePathFor(zipPath, &full)) return false;
    return unzipImp(full);
}

bool LuaAssetsUtil::unzipFromRootPath(const std::string& resName)
{
    std::string unused;
    if (!writablePathFor(resName, &unused)) return false;
    return unzipImp(CCFileUtils::sharedFileUtils()->fullPathForFilename(resName.c_str()));
}

bool LuaAssetsUtil::unzipImp(const std::string& zipFullPath)
{
    return hotupdate::extractZip(zipFullPath, writablePath());
}

bool LuaAssetsUtil::syncDownload(const std::string& url, const std::string& path)
{
    std::string full;
    if (!writablePathFor(path, &full)) return false;
    if (!isAllowedAddress(url)) return false;
    plat::net::initCurlOnce();
    hotupdate::DownloadOptions options;  // the transfer's default time limits
    options.maxRedirects = kSyncMaxRedirects;
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(url, full, options);
    if (outcome.reachedCurl) plat::logf(plat::LogChannel::Script, "responseInfo: %d", static_cast<int>(outcome.responseCode));
    return outcome.ok;
}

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
    plat::Result<plat::Data> data = plat::fs::readFile(full);
    if (!data) return "";
    const auto* bytes = reinterpret_cast<const char*>(data->data());
    return std::string(bytes, ::strnlen(bytes, data->size()));
}

void LuaAssetsUtil::setWritableAsSearchPath()
{
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string root = writablePath();
    utils->addSearchPath(root.c_str());
    utils->addSearchPath((root + "update/scripts").c_str());
    utils->addSearchPath((root + "update/res").c_str());
}

void LuaAssetsUtil::setRootAsSearchPath()
{
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string root = writablePath();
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
    return CMD5Checksum::GetMD5(full);
}
