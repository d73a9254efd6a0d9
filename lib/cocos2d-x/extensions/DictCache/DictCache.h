#pragma once
// A fixed number of parsed property-list dictionaries kept by file name, so that a sheet
// loaded again is not parsed again. Slot order is recency order: slot 0 goes first when room
// is needed; a hit moves its entry up one slot. A plain object (not reference-counted).
//
// Ownership: each cached dictionary holds two references, the one it was created with (the
// cache's own) and the container's. getDict lends its result: valid while it stays cached;
// the caller neither retains nor releases it. Main thread only (no lock).
#include <string>
#include <vector>

#include "CCDictionary.h"
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

class DictCache {
public:
    explicit DictCache(int capacity);
    // Gives up the cache's own reference to every entry and the container.
    ~DictCache();

    DictCache(const DictCache&) = delete;
    DictCache& operator=(const DictCache&) = delete;

    // The parsed dictionary of fileName (the key is the text as given). *hit, when given,
    // tells whether it came from the cache. NULL when the file cannot be parsed; the cache
    // is unchanged then.
    cocos2d::CCDictionary* getDict(const char* fileName, bool* hit = NULL);
    // Parses the file (not autoreleased, one reference for the caller); NULL, after the
    // assertion "Can not create dictionary", when it cannot be parsed.
    cocos2d::CCDictionary* dictFromFile(const char* fileName);

    // The file names of the occupied slots, slot 0 first.
    std::vector<std::string> getSlotNames() const;
    int getCapacity() const { return m_nCapacity; }

private:
    cocos2d::CCDictionary* m_pDicts;  // slot index -> dictionary
    std::vector<std::string> m_names;
    int m_nLast;
    int m_nCapacity;
};

NS_CC_EXT_END
