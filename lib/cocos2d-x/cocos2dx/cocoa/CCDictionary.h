#pragma once
// A map from texts or integers (one kind per dictionary, fixed by the first key) to retained
// objects. Iteration (CCDICT_FOREACH) follows insertion order; removing the element being
// visited is allowed.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "CCArray.h"
#include "CCObject.h"
#include "CCString.h"

NS_CC_BEGIN

class CCDictionary;

class CCDictElement {
public:
    const char* getStrKey() const { return m_strKey.c_str(); }
    intptr_t getIntKey() const { return m_iKey; }
    CCObject* getObject() const { return m_pObject; }
    CCDictElement* nextElement() const { return m_pNext; }

private:
    friend class CCDictionary;
    CCDictElement(const std::string& key, CCObject* obj) : m_strKey(key), m_iKey(0), m_pObject(obj) {}
    CCDictElement(intptr_t key, CCObject* obj) : m_iKey(key), m_pObject(obj) {}

    std::string m_strKey;
    intptr_t m_iKey;
    CCObject* m_pObject;
    CCDictElement* m_pPrev = nullptr;
    CCDictElement* m_pNext = nullptr;
};

class CCDictionary : public CCObject {
public:
    CCDictionary();
    ~CCDictionary() override;

    unsigned int count() const { return m_uCount; }
    // Keys as CCString (text keys) or CCInteger (integer keys), in insertion order;
    // autoreleased; NULL when empty.
    CCArray* allKeys();
    CCArray* allKeysForObject(CCObject* object);

    CCObject* objectForKey(const std::string& key);  // NULL when absent
    CCObject* objectForKey(intptr_t key);
    // The CCString under key, or an empty CCString when absent or of another kind.
    const CCString* valueForKey(const std::string& key);
    const CCString* valueForKey(intptr_t key);

    // Retains pObject; replaces (and releases) an existing value under the same key.
    void setObject(CCObject* pObject, const std::string& key);
    void setObject(CCObject* pObject, intptr_t key);

    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(intptr_t key);
    void removeObjectsForKeys(CCArray* pKeyArray);
    void removeObjectForElememt(CCDictElement* pElement);
    void removeAllObjects();

    CCObject* randomObject();
    CCObject* copyWithZone(CCZone* pZone) override;

    // Autoreleased factories.
    static CCDictionary* create();
    static CCDictionary* createWithDictionary(CCDictionary* srcDict);
    // The root dictionary of a property-list file (XML or binary), found through the file
    // utilities: dictionaries as CCDictionary, arrays as CCArray, every other value as a
    // CCString (numbers as their text, booleans as "1" / "0"). NULL when the file is
    // missing, cannot be parsed or holds no dictionary. This one is autoreleased ...
    static CCDictionary* createWithContentsOfFile(const char* pFileName);
    // ... and this one is not: the caller owns its one reference.
    static CCDictionary* createWithContentsOfFileThreadSafe(const char* pFileName);

    CCDictElement* firstElement() const { return m_pHead; }

    enum CCDictType { kCCDictUnknown = 0, kCCDictStr, kCCDictInt };
    CCDictType m_eDictType;

private:
    void link(CCDictElement* e);
    void unlinkAndDelete(CCDictElement* e);
    void appendKey(CCArray* keys, const CCDictElement* e) const;
    // Stores the object (retained) under the key of that index, in place of any object there.
    template <class Index, class Key>
    void storeObject(Index& index, const Key& key, CCObject* pObject);

    std::unordered_map<std::string, CCDictElement*> m_strIndex;
    std::unordered_map<intptr_t, CCDictElement*> m_intIndex;
    CCDictElement* m_pHead = nullptr;
    CCDictElement* m_pTail = nullptr;
    unsigned int m_uCount = 0;
};

NS_CC_END

// Visits every element of a dictionary (which may be NULL) in insertion order, assigning it
// to __el__ (a CCDictElement* declared by the caller).
#define CCDICT_FOREACH(__dict__, __el__)                                                        \
    for (cocos2d::CCDictElement* __next_##__el__ =                                              \
             (((__el__) = ((__dict__) ? (__dict__)->firstElement() : NULL)) != NULL)            \
                 ? (__el__)->nextElement() : NULL;                                              \
         (__el__) != NULL;                                                                      \
         (__el__) = __next_##__el__,                                                            \
         __next_##__el__ = (__el__) ? (__el__)->nextElement() : NULL)
