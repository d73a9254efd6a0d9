/*
 * Stores each entry as one heap element that is reached in two ways: through a doubly linked list,
 * which gives insertion order, and through a hash index on the key, which gives fast lookup. The
 * first accepted setObject fixes the key type, and from then on only the index of that type is
 * used. storeObject and unlinkAndDelete change list, index and count together, and other code
 * relies on the three agreeing. Each element holds one reference to its object. Emptying the
 * dictionary does not reset its key type.
 */
#include "CCDictionary.h"

#include <cstdlib>

#include "CCInteger.h"

NS_CC_BEGIN

CCDictionary::CCDictionary() : m_eDictType(kCCDictUnknown) {}

CCDictionary::~CCDictionary()
{
    removeAllObjects();
}

void CCDictionary::link(CCDictElement* e)
{
    e->m_pPrev = m_pTail;
    if (m_pTail) m_pTail->m_pNext = e; else m_pHead = e;
    m_pTail = e;
    ++m_uCount;
}

// Expects an element of this dictionary, since it adjusts this dictionary's head, tail, count and
// index. A missing neighbour means the element was at that end, so the head or tail moves instead.
void CCDictionary::unlinkAndDelete(CCDictElement* e)
{
    if (e->m_pPrev) e->m_pPrev->m_pNext = e->m_pNext; else m_pHead = e->m_pNext;
    if (e->m_pNext) e->m_pNext->m_pPrev = e->m_pPrev; else m_pTail = e->m_pPrev;
    --m_uCount;
    // The key is read from the element, so the index entry has to go before the element is
    // deleted.
    if (m_eDictType == kCCDictStr) m_strIndex.erase(e->m_strKey); else m_intIndex.erase(e->m_iKey);
    CCObject* obj = e->m_pObject;
    delete e;
    // Released last: a destructor that calls back into this dictionary then finds list, index and
    // count consistent.
    obj->release();
}

// The element's key as a CCString or a CCInteger, by the dictionary's key type.
void CCDictionary::appendKey(CCArray* keys, const CCDictElement* e) const
{
    if (m_eDictType == kCCDictStr) {
        CCString* s = new CCString(e->m_strKey);
        keys->addObject(s);
        // The array has retained the key, so this gives up the creating reference and leaves the
        // array as its owner.
        s->release();
    } else {
        CCInteger* i = new CCInteger(static_cast<int>(e->m_iKey));
        keys->addObject(i);
        i->release();
    }
}

CCArray* CCDictionary::allKeys()
{
    if (m_uCount == 0) return NULL;
    CCArray* keys = CCArray::createWithCapacity(m_uCount);
    for (CCDictElement* e = m_pHead; e; e = e->m_pNext) appendKey(keys, e);
    return keys;
}

// Matches by pointer, not by isEqual. An empty dictionary gives NULL, but a filled one without a
// match gives an empty array, so callers must handle both.
CCArray* CCDictionary::allKeysForObject(CCObject* object)
{
    if (m_uCount == 0) return NULL;
    CCArray* keys = CCArray::create();
    for (CCDictElement* e = m_pHead; e; e = e->m_pNext) {
        if (e->m_pObject != object) continue;
        appendKey(keys, e);
    }
    return keys;
}

CCObject* CCDictionary::objectForKey(const std::string& key)
{
    // Before the first key is stored either kind of lookup is a plain miss; the assertion is kept
    // for a type that is already fixed.
    if (m_eDictType == kCCDictUnknown) return NULL;
    CCAssert(m_eDictType == kCCDictStr, "this dictionary does not use string as key.");
    if (m_eDictType != kCCDictStr) return NULL;
    auto it = m_strIndex.find(key);
    return it == m_strIndex.end() ? NULL : it->second->m_pObject;
}

CCObject* CCDictionary::objectForKey(intptr_t key)
{
    if (m_eDictType == kCCDictUnknown) return NULL;
    CCAssert(m_eDictType == kCCDictInt, "this dictionary does not use integer as key.");
    if (m_eDictType != kCCDictInt) return NULL;
    auto it = m_intIndex.find(key);
    return it == m_intIndex.end() ? NULL : it->second->m_pObject;
}

const CCString* CCDictionary::valueForKey(const std::string& key)
{
    // dynamic_cast turns NULL into NULL, so an absent key and a value of another kind share the
    // same fallback.
    if (CCString* s = dynamic_cast<CCString*>(objectForKey(key))) return s;
    return CCString::create("");
}

const CCString* CCDictionary::valueForKey(intptr_t key)
{
    if (CCString* s = dynamic_cast<CCString*>(objectForKey(key))) return s;
    return CCString::create("");
}

template <class Index, class Key>
void CCDictionary::storeObject(Index& index, const Key& key, CCObject* pObject)
{
    // Retained first because the same object may already be stored under this key, and releasing
    // the old value could otherwise free it.
    pObject->retain();
    auto it = index.find(key);
    if (it != index.end()) {
        CCObject* old = it->second->m_pObject;
        // Only the object is swapped. The element stays linked where it is, so replacing a value
        // keeps its place in the insertion order.
        it->second->m_pObject = pObject;
        old->release();
        return;
    }
    CCDictElement* e = new CCDictElement(key, pObject);
    index.emplace(key, e);
    link(e);
}

void CCDictionary::setObject(CCObject* pObject, const std::string& key)
{
    CCAssert(key.length() > 0 && pObject != NULL, "Invalid Argument!");
    if (key.empty() || !pObject) return;
    // Set only after the arguments pass, so a rejected call does not fix the key type.
    if (m_eDictType == kCCDictUnknown) m_eDictType = kCCDictStr;
    CCAssert(m_eDictType == kCCDictStr, "this dictionary doesn't use string as key.");
    if (m_eDictType != kCCDictStr) return;
    storeObject(m_strIndex, key, pObject);
}

void CCDictionary::setObject(CCObject* pObject, intptr_t key)
{
    CCAssert(pObject != NULL, "Invalid Argument!");
    if (!pObject) return;
    if (m_eDictType == kCCDictUnknown) m_eDictType = kCCDictInt;
    CCAssert(m_eDictType == kCCDictInt, "this dictionary doesn't use integer as key.");
    if (m_eDictType != kCCDictInt) return;
    storeObject(m_intIndex, key, pObject);
}

void CCDictionary::removeObjectForKey(const std::string& key)
{
    if (m_eDictType != kCCDictStr) return;
    auto it = m_strIndex.find(key);
    if (it != m_strIndex.end()) unlinkAndDelete(it->second);
}

void CCDictionary::removeObjectForKey(intptr_t key)
{
    if (m_eDictType != kCCDictInt) return;
    auto it = m_intIndex.find(key);
    if (it != m_intIndex.end()) unlinkAndDelete(it->second);
}

// A NULL array is skipped by the loop macro. Keys of the kind this dictionary does not use are
// ignored by the type check in removeObjectForKey.
void CCDictionary::removeObjectsForKeys(CCArray* pKeyArray)
{
    CCObject* key = NULL;
    CCARRAY_FOREACH(pKeyArray, key) {
        if (CCString* s = dynamic_cast<CCString*>(key)) removeObjectForKey(s->m_sString);
        else if (CCInteger* i = dynamic_cast<CCInteger*>(key)) removeObjectForKey(static_cast<intptr_t>(i->getValue()));
    }
}

void CCDictionary::removeObjectForElememt(CCDictElement* pElement)
{
    if (pElement) unlinkAndDelete(pElement);
}

void CCDictionary::removeAllObjects()
{
    while (m_pHead) unlinkAndDelete(m_pHead);
}

CCObject* CCDictionary::randomObject()
{
    if (m_uCount == 0) return NULL;
    // Gives a step count from 0 to count - 1. With 3 elements and a random value of 7, n is 1 and
    // the second element is returned. The walk takes linear time.
    unsigned int n = static_cast<unsigned int>(std::rand()) % m_uCount;
    CCDictElement* e = m_pHead;
    while (n-- > 0) e = e->m_pNext;
    return e->m_pObject;
}

CCObject* CCDictionary::copyWithZone(CCZone* pZone)
{
    CCAssert(pZone == NULL, "CCDictionary should not be inherited.");
    CCDictionary* copy = new CCDictionary();
    for (CCDictElement* e = m_pHead; e; e = e->m_pNext) {
        CCObject* c = e->m_pObject->copy();
        if (!c) continue;
        // Walking the list keeps the insertion order, and the first stored key fixes the copy's
        // type. A copy that receives no entries stays open to either type.
        if (m_eDictType == kCCDictStr) copy->setObject(c, e->m_strKey); else copy->setObject(c, e->m_iKey);
        c->release();
    }
    return copy;
}

CCDictionary* CCDictionary::create()
{
    CCDictionary* d = new CCDictionary();
    d->autorelease();
    return d;
}

CCDictionary* CCDictionary::createWithDictionary(CCDictionary* srcDict)
{
    if (!srcDict) return NULL;
    CCDictionary* d = static_cast<CCDictionary*>(srcDict->copy());
    d->autorelease();
    return d;
}

NS_CC_END
