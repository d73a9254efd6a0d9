#pragma once
// The engine's file utilities: where resources are looked up (search paths, resolution
// folders, the filename lookup dictionary), the full-path cache, and reading files.
// The singleton is used from the main thread; a lookup of an absolute name touches no shared
// state and may come from any thread.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cocos2d {

class CCDictionary;

class CCFileUtils {
public:
    // The shared instance (the platform's implementation), created on first use.
    static CCFileUtils* sharedFileUtils();
    // Deletes the shared instance: search paths, lookup dictionary and cache are forgotten.
    static void purgeFileUtils();

    virtual ~CCFileUtils();

    // Forgets the full-path cache.
    virtual void purgeCachedEntries();

    // Reads the whole file found for pszFileName. Returns a new[] buffer the caller frees with
    // delete[] and stores its length in *pSize; NULL (and *pSize = 0) when the file cannot be
    // read or is not a regular file (a name found in no search path is never read from the
    // working folder). pszMode is the fopen mode; the read is always binary ("rb").
    virtual unsigned char* getFileData(const char* pszFileName, const char* pszMode, unsigned long* pSize);
    // Reads a scrambled data file found for pszFileName (under its plain or its hashed name)
    // and restores it with the data-file scrambling key. Returns a new[] buffer of the file's
    // length plus one, ending in a NUL, that the caller frees with delete[]; no length is
    // returned. NULL, with the line "Get cryto data from file(<name>) failed!" in the engine
    // log, when the name is found in no search path, or the path is not a regular file or
    // cannot be read whole; NULL and "Invalid parameters." for a null name.
    virtual unsigned char* getCrytoFileData(const char* pszFileName);

    // The full path of a resource: an absolute name unchanged (before any cache access, so it
    // may come from any thread); else the cached answer; else the first existing file over
    // (search paths, then the resource root) x resolution folders (after the lookup-dictionary
    // substitution), first under the name itself, then under its hashed resource name. A hit
    // under either name is cached under the name as requested. The name itself when nothing
    // is found (not cached).
    virtual std::string fullPathForFilename(const char* pszFileName);

    // The second name a resource may ship under: the lower-case hex MD5 of the whole name
    // followed by the name's text from its first point ("scripts/main.lua" is the exception:
    // "scripts/" + MD5 of "main.lua" + ".lua"). "" when the name has no point or its ending is
    // exactly ".zip" or ".ttf". Pure; any thread.
    static std::string hashedResourceName(const std::string& name);

    // Reads a property list {"metadata": {"version": 1}, "filenames": {name: new name}} and
    // uses its "filenames" as the lookup dictionary. A missing or bad file is logged.
    virtual void loadFilenameLookupDictionaryFromFile(const char* filename);
    // Replaces the lookup dictionary with the text values of pFilenameLookupDict (NULL clears
    // it) and forgets the cache.
    virtual void setFilenameLookupDictionary(CCDictionary* pFilenameLookupDict);

    // The path of pszFilename in the folder of pszRelativeFile (an absolute name unchanged).
    virtual std::string fullPathFromRelativeFile(const char* pszFilename, const char* pszRelativeFile);

    // Resolution folders tried inside each search path, in order; each gets a trailing "/".
    // The list always ends with "" (the search path itself).
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const char* order);
    virtual const std::vector<std::string>& getSearchResolutionsOrder();

    // Search paths, in order. The resource root (the bundle) is no entry of this list: it is
    // always searched after every listed path, so a hot update's folder wins over the bundle's
    // copy, and it stays when the list is replaced or emptied (a root listed explicitly is
    // searched where it is listed, not twice). A relative path is taken inside the resource
    // root. Each path gets a trailing "/" (so "res" and "res/" are the same path and
    // removeSearchPath finds either), and every change to the list clears the full-path cache:
    // a folder added later must win over an answer cached before it existed.
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual void addSearchPath(const char* path);
    virtual void removeSearchPath(const char* path);
    void removeAllPaths();
    virtual const std::vector<std::string>& getSearchPaths();

    // The application's writable folder: the Documents folder followed by "/".
    virtual std::string getWritablePath() = 0;
    // True when the path names an existing file or folder (a relative path is taken inside
    // the resource root).
    virtual bool isFileExist(const std::string& strFilePath) = 0;
    // True only for an absolute path naming an existing folder (links followed); false for an
    // empty or relative path, whatever the working folder holds.
    virtual bool isDirectoryExist(const std::string& strDirPath) = 0;
    virtual bool isAbsolutePath(const std::string& strPath);

    // Whether a failed getFileData is reported in the engine log.
    virtual void setPopupNotify(bool bNotify);
    virtual bool isPopupNotify();

    // Writes nLength bytes of pData (when nLength < 1: the text of pData up to its first NUL)
    // to the writable folder + pszFileName, replacing the file whole (a temporary file and a
    // rename, so a failed write leaves the old file). Refused, with a line in the engine log,
    // for a null buffer and for a name that is null, empty, absolute or has a ".." part; the
    // name's folders must already exist.
    virtual void writeDataToDisk(const char* pszFileName, const char* pData, int nLength);

protected:
    CCFileUtils();
    virtual bool init();

    // The lookup-dictionary substitution of a name (the name itself when absent).
    virtual std::string getNewFilename(const char* pszFileName);
    // searchPath + folder part of filename + resolutionDirectory + file part when it exists,
    // else "".
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath);
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& strDirectory,
                                                           const std::string& strFilename);

    // One pass of the lookup for a candidate name over search paths x resolution folders
    // (after the lookup-dictionary substitution); "" when nothing exists.
    std::string searchFullPath(const std::string& name);
    // A search path as listed: inside the resource root when relative, with a trailing "/".
    std::string searchPathEntry(const std::string& path);
    // After any change to the search paths: notes whether the root is listed, forgets the cache.
    void searchPathsChanged();

    std::unordered_map<std::string, std::string> m_filenameLookupDict;
    std::vector<std::string> m_searchResolutionsOrderArray;
    std::vector<std::string> m_searchPathArray;  // the resource root is searched after these
    std::string m_strDefaultResRootPath;         // with a trailing "/"
    bool m_rootListed = false;                   // the root is also an entry of m_searchPathArray
    // Hashes names as views, so that a cached name is found without a copy of it. Not declared
    // noexcept on purpose: the standard library then keeps each entry's hash code beside it, so
    // a lookup hashes the name once and walks its bucket comparing codes, instead of hashing
    // every key it passes to learn where the bucket ends.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> m_fullPathCache;
    bool m_bPopupNotify;

    static CCFileUtils* s_sharedFileUtils;
};

}  // namespace cocos2d
