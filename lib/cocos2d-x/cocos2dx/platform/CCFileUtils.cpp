/*
 * Turns a resource name into a full path and reads the file behind it, plain or scrambled.
 * fullPathForFilename asks the cache, then runs searchFullPath for the name and again for its
 * hashed form; a run substitutes through the lookup dictionary and probes search paths and
 * resolution folders with isFileExist. A cached hit is returned without looking at the disk again,
 * so the methods that change search paths, resolution folders or dictionary also clear the cache.
 * Both readers hand the resolved path to readWholeFile, which refuses one that came back relative.
 * Writing takes a separate route, straight to the writable folder.
 */
#include "CCFileUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <quellan/BuildSettings.h>

#include "CCDictionary.h"
#include "CCMD5.h"
#include "CCString.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/PropertyList.h"
#include "platform/files/ReadableFile.h"
#include "platform/runtime/MainThreadWork.h"

namespace cocos2d {
namespace {

// The data-file scrambling key, shared with the data-file tool; any 32-bit value may be
// configured, and only the low 8 bits of each entry take part.
const std::int32_t kScrambleKey[3] = {static_cast<std::int32_t>(QUELLAN_SCRAMBLE_KEY_0), static_cast<std::int32_t>(QUELLAN_SCRAMBLE_KEY_1),
                                      static_cast<std::int32_t>(QUELLAN_SCRAMBLE_KEY_2)};

// True for a name holding a ".." part ("..", "../x", "x/../y", "x/..").
bool hasParentPart(std::string_view name)
{
    std::size_t start = 0;
    // The bound includes name.size() so that an empty last part is still visited; the step past it
    // ends the loop. Whole parts are compared, so "a/..b" gives "a" and "..b" and is accepted.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The whole regular file at `path` in a buffer of new[] with a zero byte after the content
// (so that an empty file still yields a buffer the caller can free); its length goes to *size.
// A folder, a FIFO or a device is refused without waiting, a file larger than the platform's
// read bound without allocating, and a name found in no search path (it comes back relative)
// is not read from the process's working folder. NULL on failure.
unsigned char* readWholeFile(const std::string& path, bool absolute, std::size_t* size)
{
    if (!absolute) return nullptr;
    const plat::MainThreadWork work("loading a file");
    plat::Result<plat::fs::ReadableFile> file = plat::fs::ReadableFile::open(path);
    // The size is checked before the cast and the allocation, so both work on a bounded number.
    if (!file || file->size() > plat::fs::kDefaultReadLimit) return nullptr;
    const std::size_t length = static_cast<std::size_t>(file->size());
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length + 1]);
    if (!buffer) return nullptr;
    // A short read returns here with *size untouched, and the unique_ptr frees the buffer.
    if (!file->readExactly(buffer.get(), length)) return nullptr;
    buffer[length] = 0;
    *size = length;
    return buffer.release();
}

}  // namespace

CCFileUtils* CCFileUtils::s_sharedFileUtils = nullptr;

void CCFileUtils::purgeFileUtils()
{
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

CCFileUtils::CCFileUtils() : m_bPopupNotify(true) {}

CCFileUtils::~CCFileUtils() = default;

bool CCFileUtils::init()
{
    // The empty entry stands for the search path itself. Without an entry in this list the inner
    // loop of searchFullPath would not run and no relative name could be found.
    m_searchResolutionsOrderArray.push_back("");
    return true;
}

void CCFileUtils::purgeCachedEntries()
{
    // Needed after files are removed or moved, because a cached path is handed out without a new
    // existence check.
    m_fullPathCache.clear();
}

unsigned char* CCFileUtils::getFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize)
{
    // Zeroed before the checks so that every failure with a non-null pSize reports length 0.
    if (pSize) *pSize = 0;
    if (!pszFileName || !pszMode || !pSize) {
        plat::log(plat::LogChannel::Engine, "Invalid parameters.");
        return nullptr;
    }
    const std::string fullPath = fullPathForFilename(pszFileName);
    (void)pszMode;  // always a binary read here
    std::size_t size = 0;
    unsigned char* buffer = readWholeFile(fullPath, isAbsolutePath(fullPath), &size);
    if (buffer) *pSize = static_cast<unsigned long>(size);
    // The notify flag silences only this message; the one for invalid parameters is logged
    // regardless.
    if (!buffer && m_bPopupNotify) {
        plat::logf(plat::LogChannel::Engine, "Get data from file(%s) failed!", pszFileName);
    }
    return buffer;
}

unsigned char* CCFileUtils::getCrytoFileData(const char* pszFileName)
{
    if (!pszFileName) {
        plat::log(plat::LogChannel::Engine, "Invalid parameters.");
        return nullptr;
    }
    const std::string fullPath = fullPathForFilename(pszFileName);
    std::size_t length = 0;
    if (unsigned char* p = readWholeFile(fullPath, isAbsolutePath(fullPath), &length)) {
        const unsigned char key[3] = {static_cast<unsigned char>(kScrambleKey[0] & 0xFF),
                                      static_cast<unsigned char>(kScrambleKey[1] & 0xFF),
                                      static_cast<unsigned char>(kScrambleKey[2] & 0xFF)};
        // XOR with the repeating three-byte key undoes itself, so the same pass scrambles and
        // restores. With 5 bytes the first loop handles 0 to 2, and the tail loop applies key[0]
        // to byte 3 and key[1] to byte 4. An empty file skips both loops and yields just the
        // closing zero byte.
        std::size_t i = 0;
        for (; i + 3 <= length; i += 3) {
            p[i] ^= key[0];
            p[i + 1] ^= key[1];
            p[i + 2] ^= key[2];
        }
        for (std::size_t k = 0; i < length; ++i, ++k) p[i] ^= key[k];
        return p;
    }
    const std::string message = std::string("Get cryto data from file(") + pszFileName + ") failed!";
    plat::logf(plat::LogChannel::Engine, "%s", message.c_str());
    return nullptr;
}

std::string CCFileUtils::getNewFilename(const char* pszFileName)
{
    auto it = m_filenameLookupDict.find(pszFileName);
    return it == m_filenameLookupDict.end() ? std::string(pszFileName) : it->second;
}

// The resolution folder goes between the name's own folder and the file: "ui/btn.png" with "hd/"
// in "/res/" is probed as "/res/ui/hd/btn.png". The parts are joined as they are, which relies on
// search paths and resolution folders already ending in a slash.
std::string CCFileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                            const std::string& searchPath)
{
    std::string file = filename;
    std::string filePath;
    const size_t pos = filename.find_last_of('/');
    if (pos != std::string::npos) {
        filePath = filename.substr(0, pos + 1);
        file = filename.substr(pos + 1);
    }
    std::string path = searchPath;
    path += filePath;
    path += resolutionDirectory;
    return getFullPathForDirectoryAndFilename(path, file);
}

std::string CCFileUtils::getFullPathForDirectoryAndFilename(const std::string& strDirectory,
                                                            const std::string& strFilename)
{
    std::string ret = strDirectory;
    if (!ret.empty() && ret.back() != '/') ret += '/';
    ret += strFilename;
    // An empty result is how the search loops learn to go on to the next candidate.
    if (!isFileExist(ret)) ret.clear();
    return ret;
}

// Search paths form the outer loop, so an earlier path wins even with its last resolution folder:
// a file directly in the first path beats an "hd/" copy in the second. The dictionary is applied
// to whichever name is passed, so a hashed name can be substituted too.
std::string CCFileUtils::searchFullPath(const std::string& name)
{
    const std::string candidate = getNewFilename(name.c_str());
    const auto searchIn = [&](const std::string& searchPath) -> std::string {
        for (const std::string& resolution : m_searchResolutionsOrderArray) {
            std::string found = getPathForFilename(candidate, resolution, searchPath);
            if (!found.empty()) return found;
        }
        return {};
    };
    for (const std::string& searchPath : m_searchPathArray) {
        std::string found = searchIn(searchPath);
        if (!found.empty()) return found;
    }
    // The resource root comes after every listed path (once: a listed root was just searched).
    if (m_rootListed) return {};
    return searchIn(m_strDefaultResRootPath);
}

void CCFileUtils::searchPathsChanged()
{
    // The comparison is by exact text, which works because searchPathEntry gives listed paths the
    // same trailing slash that the root carries.
    m_rootListed = std::find(m_searchPathArray.begin(), m_searchPathArray.end(), m_strDefaultResRootPath) !=
                   m_searchPathArray.end();
    m_fullPathCache.clear();
}

std::string CCFileUtils::fullPathForFilename(const char* pszFileName)
{
    if (!pszFileName) return {};
    // Only relative names are cached, and a hit is answered without copying the name. An
    // absolute name ("/...") never reaches the cache, so it touches no shared state.
    if (pszFileName[0] != '/') {
        // The string_view lookup relies on the map's transparent hash and equality.
        const auto cached = m_fullPathCache.find(std::string_view(pszFileName));
        if (cached != m_fullPathCache.end()) return cached->second;
    }
    std::string name(pszFileName);
    if (name.empty() || isAbsolutePath(name)) return name;

    // The plain name first, then the hashed one; a hit under either is cached under the name
    // as requested, so the MD5 and the second search run once per name while the cache lives.
    std::string found = searchFullPath(name);
    if (found.empty()) {
        const std::string hashed = hashedResourceName(name);
        if (!hashed.empty()) found = searchFullPath(hashed);
    }
    // The resolved path may come from either search, but the key is the requested name, the only
    // one the next call can look up before hashing.
    if (!found.empty()) {
        m_fullPathCache.emplace(name, found);
        return found;
    }
    // A miss is not cached: the file may appear later (an update) under either name.
    return name;
}

// The folder is hashed along with the file name and dropped from the result, so "ui/btn.png"
// becomes a digest plus ".png" directly under a search path. The ending starts at the first point:
// "pack.v2.zip" has the ending ".v2.zip" and is hashed, while "pack.zip" is not.
std::string CCFileUtils::hashedResourceName(const std::string& name)
{
    const std::size_t point = name.find('.');
    if (point == std::string::npos) return {};
    const std::string ending = name.substr(point);
    if (ending == ".zip" || ending == ".ttf") return {};
    if (name == "scripts/main.lua") return "scripts/" + CCMD5::md5("main.lua") + ".lua";
    return CCMD5::md5(name) + ending;
}

void CCFileUtils::loadFilenameLookupDictionaryFromFile(const char* filename)
{
    if (!filename) return;
    const std::string fullPath = fullPathForFilename(filename);
    auto list = plat::readPropertyList(fullPath);
    if (!list) {
        plat::logf(plat::LogChannel::Engine, "cocos2d: ERROR: Invalid filename lookup file: %s", filename);
        return;
    }
    const plat::Value* metadata = list->find("metadata");
    const auto version = metadata ? metadata->integerAt("version") : std::nullopt;
    // Checked before the dictionary is cleared, so a rejected file leaves the present
    // substitutions and cache in force. A missing version is logged as 0.
    if (!version || *version != 1) {
        plat::logf(plat::LogChannel::Engine,
                   "cocos2d: ERROR: Invalid filenameLookup dictionary version: %lld. Filename: %s",
                   static_cast<long long>(version.value_or(0)), filename);
        return;
    }
    const plat::Value* filenames = list->find("filenames");
    m_filenameLookupDict.clear();
    // A valid file without a "filenames" dictionary leaves the lookup empty, and entries whose
    // value is not text are skipped.
    if (filenames && filenames->asDictionary()) {
        for (const auto& [key, value] : *filenames->asDictionary()) {
            if (const std::string* text = value.asText()) m_filenameLookupDict.emplace(key, *text);
        }
    }
    // Cached paths were found through the old substitutions and could now be wrong.
    m_fullPathCache.clear();
}

void CCFileUtils::setFilenameLookupDictionary(CCDictionary* pFilenameLookupDict)
{
    m_filenameLookupDict.clear();
    m_fullPathCache.clear();
    if (!pFilenameLookupDict) return;
    CCDictElement* element = nullptr;
    CCDICT_FOREACH(pFilenameLookupDict, element)
    {
        // Objects other than CCString are passed over, so their names stay unsubstituted.
        if (auto* text = dynamic_cast<CCString*>(element->getObject()))
            m_filenameLookupDict.emplace(element->getStrKey(), text->getCString());
    }
}

// Works on text alone, without a search or an existence check: "btn.png" beside "ui/menu.plist"
// gives "ui/btn.png", and beside "menu.plist" it stays "btn.png".
std::string CCFileUtils::fullPathFromRelativeFile(const char* pszFilename, const char* pszRelativeFile)
{
    if (!pszFilename) return {};
    std::string name(pszFilename);
    if (isAbsolutePath(name) || !pszRelativeFile) return name;
    std::string relative(pszRelativeFile);
    const size_t pos = relative.find_last_of('/');
    return (pos == std::string::npos ? std::string() : relative.substr(0, pos + 1)) + name;
}

static std::string withTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// An empty entry given by the caller keeps its place and none is added; otherwise one is appended,
// so {"hd"} becomes {"hd/", ""}.
void CCFileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    m_fullPathCache.clear();
    m_searchResolutionsOrderArray.clear();
    bool hasEmpty = false;
    for (const std::string& order : searchResolutionsOrder) {
        if (order.empty()) hasEmpty = true;
        m_searchResolutionsOrderArray.push_back(withTrailingSlash(order));
    }
    if (!hasEmpty) m_searchResolutionsOrderArray.push_back("");
}

void CCFileUtils::addSearchResolutionsOrder(const char* order)
{
    if (!order) return;
    // Goes before the final "" so that the search path itself stays the last resort.
    std::string folder = withTrailingSlash(order);
    // With {"hd/", ""} adding "sd" gives {"hd/", "sd/", ""}. Stepping back from the end is allowed
    // only because the list was found not empty.
    auto end = m_searchResolutionsOrderArray.end();
    if (!m_searchResolutionsOrderArray.empty() && m_searchResolutionsOrderArray.back().empty()) --end;
    m_searchResolutionsOrderArray.insert(end, folder);
    m_fullPathCache.clear();
}

const std::vector<std::string>& CCFileUtils::getSearchResolutionsOrder()
{
    return m_searchResolutionsOrderArray;
}

// Adding and removing both go through this form, which is what makes their entries comparable.
// With the root "/res/", "ui" becomes "/res/ui/", while "/data/ui" only gains the slash.
std::string CCFileUtils::searchPathEntry(const std::string& path)
{
    return withTrailingSlash(isAbsolutePath(path) ? path : m_strDefaultResRootPath + path);
}

void CCFileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    m_searchPathArray.clear();
    for (const std::string& path : searchPaths) m_searchPathArray.push_back(searchPathEntry(path));
    searchPathsChanged();
}

void CCFileUtils::addSearchPath(const char* path)
{
    if (!path) return;
    // Appended last, so it has lower priority than the paths already listed; duplicates are kept.
    m_searchPathArray.push_back(searchPathEntry(path));
    searchPathsChanged();
}

void CCFileUtils::removeSearchPath(const char* path)
{
    if (!path) return;
    // Erases every equal entry, so a path added twice is gone after one call.
    std::erase(m_searchPathArray, searchPathEntry(path));
    searchPathsChanged();
}

void CCFileUtils::removeAllPaths()
{
    m_searchPathArray.clear();
    // Also resets m_rootListed, so the resource root is still searched once the list is empty.
    searchPathsChanged();
}

const std::vector<std::string>& CCFileUtils::getSearchPaths()
{
    return m_searchPathArray;
}

bool CCFileUtils::isAbsolutePath(const std::string& strPath)
{
    return !strPath.empty() && strPath[0] == '/';
}

void CCFileUtils::setPopupNotify(bool bNotify)
{
    m_bPopupNotify = bNotify;
}

bool CCFileUtils::isPopupNotify()
{
    return m_bPopupNotify;
}

void CCFileUtils::writeDataToDisk(const char* pszFileName, const char* pData, int nLength)
{
    // The null tests come first because the later ones build strings from the pointer. Refusing
    // absolute names and ".." parts keeps the joined path textually under the writable folder.
    if (!pszFileName || !*pszFileName || !pData || isAbsolutePath(pszFileName) || hasParentPart(pszFileName)) {
        plat::logf(plat::LogChannel::Engine, "writeDataToDisk: refused to write \"%s\"",
                   pszFileName ? pszFileName : "(null)");
        return;
    }
    // Without a positive nLength, pData must end in a NUL: "abc" with 0 writes 3 bytes. Binary
    // data holding zero bytes needs its length passed.
    const std::size_t length = nLength < 1 ? std::strlen(pData) : static_cast<std::size_t>(nLength);
    const std::string path = getWritablePath() + pszFileName;
    const plat::Status written = plat::fs::writeFileAtomic(path, std::string_view(pData, length));
    if (!written) plat::logf(plat::LogChannel::Engine, "writeDataToDisk: %s", written.error.c_str());
}

}  // namespace cocos2d
