/*
 * Keeps dictionaries in slots 0 to m_nLast, where the container and m_names are parallel and must
 * change together. A lookup scans from the top slot down. A hit trades places with its upper
 * neighbour; a miss parses the file and takes the top slot, pushing out slot 0 when all are full.
 */
#include "DictCache.h"

#include "ccMacros.h"

NS_CC_EXT_BEGIN

using namespace cocos2d;

DictCache::DictCache(int capacity)
    : m_pDicts(CCDictionary::create()), m_names(capacity > 0 ? static_cast<size_t>(capacity) : 0), m_nLast(-1),
      m_nCapacity(capacity > 0 ? capacity : 0)
{
    m_pDicts->retain();
}

DictCache::~DictCache()
{
    // Drops the cache's own references; the container's keep the dictionaries alive until
    // removeAllObjects.
    for (int i = 0; i <= m_nLast; ++i) {
        if (CCObject* dict = m_pDicts->objectForKey(static_cast<intptr_t>(i))) dict->release();
    }
    m_pDicts->removeAllObjects();
    m_pDicts->release();
}

CCDictionary* DictCache::dictFromFile(const char* fileName)
{
    CCDictionary* dict = CCDictionary::createWithContentsOfFileThreadSafe(fileName);
    CCAssert(dict != NULL, "Can not create dictionary");
    return dict;
}

CCDictionary* DictCache::getDict(const char* fileName, bool* hit)
{
    const std::string name = fileName ? fileName : "";
    for (int i = m_nLast; i >= 0; --i) {
        if (m_names[static_cast<size_t>(i)] != name) continue;
        CCDictionary* dict = static_cast<CCDictionary*>(m_pDicts->objectForKey(static_cast<intptr_t>(i)));
        if (i < m_nLast) {
            CCObject* above = m_pDicts->objectForKey(static_cast<intptr_t>(i + 1));
            // With slots A, B, C a hit on A gives B, A, C. The dictionary is held across both
            // writes because the first one drops the container's reference to it.
            dict->retain();
            m_pDicts->setObject(above, static_cast<intptr_t>(i));
            m_pDicts->setObject(dict, static_cast<intptr_t>(i + 1));
            dict->release();
            std::swap(m_names[static_cast<size_t>(i)], m_names[static_cast<size_t>(i + 1)]);
        }
        if (hit) *hit = true;
        return dict;
    }

    CCDictionary* dict = fileName ? dictFromFile(fileName) : NULL;
    // No slot has changed yet, and the failure is not remembered: the next call for this name
    // parses again.
    if (!dict) {
        if (hit) *hit = false;
        return NULL;
    }
    if (m_nCapacity == 0) {
        // Nowhere to keep it: the caller's loan ends with this frame's pool.
        dict->autorelease();
        if (hit) *hit = false;
        return dict;
    }
    if (m_nLast == m_nCapacity - 1) {
        // Slot 0 loses the cache's reference here and the container's when the slot is
        // overwritten. With capacity 3, adding D to A, B, C leaves B, C, D and m_nLast stays 2.
        m_pDicts->objectForKey(static_cast<intptr_t>(0))->release();
        for (int i = 1; i <= m_nLast; ++i) {
            m_pDicts->setObject(m_pDicts->objectForKey(static_cast<intptr_t>(i)), static_cast<intptr_t>(i - 1));
            m_names[static_cast<size_t>(i - 1)] = std::move(m_names[static_cast<size_t>(i)]);
        }
    } else {
        ++m_nLast;
    }
    m_names[static_cast<size_t>(m_nLast)] = name;
    m_pDicts->setObject(dict, static_cast<intptr_t>(m_nLast));
    if (hit) *hit = false;
    return dict;
}

std::vector<std::string> DictCache::getSlotNames() const
{
    return std::vector<std::string>(m_names.begin(), m_names.begin() + (m_nLast + 1));
}

NS_CC_EXT_END
