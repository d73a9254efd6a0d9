/*
 * Resolves resource names against the application bundle and answers whether files and folders
 * exist. The shared instance is built on first request, and its init fixes the root that later
 * relative lookups are prefixed with.
 */
#include "CCFileUtilsIOS.h"

#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"

namespace cocos2d {

CCFileUtils* CCFileUtils::sharedFileUtils()
{
    if (!s_sharedFileUtils) {
        auto* utils = new CCFileUtilsIOS();
        utils->init();
        s_sharedFileUtils = utils;
    }
    return s_sharedFileUtils;
}

bool CCFileUtilsIOS::init()
{
    m_strDefaultResRootPath = plat::bundlePath();
    // The root must end in a slash because names are appended directly: "/a/App" becomes
    // "/a/App/". The empty test comes first since back() is undefined on an empty string.
    if (m_strDefaultResRootPath.empty() || m_strDefaultResRootPath.back() != '/') m_strDefaultResRootPath += '/';
    return CCFileUtils::init();
}

std::string CCFileUtilsIOS::getWritablePath()
{
    return plat::documentsPath() + "/";
}

bool CCFileUtilsIOS::isFileExist(const std::string& strFilePath)
{
    if (strFilePath.empty()) return false;
    // Only the default root is tried for a relative name; a folder counts as existing too.
    const std::string path = isAbsolutePath(strFilePath) ? strFilePath : m_strDefaultResRootPath + strFilePath;
    // One stat per candidate: most lookups probe several folders that miss.
    return plat::fs::isFileOrFolder(path);
}

bool CCFileUtilsIOS::isDirectoryExist(const std::string& strDirPath)
{
    // Unlike isFileExist, a relative path is refused and not looked up in the bundle.
    if (strDirPath.empty() || strDirPath[0] != '/') return false;
    return plat::fs::isDirectory(strDirPath);
}

}  // namespace cocos2d
