#pragma once
// An ordered list of retained objects. Indices are 0-based; CC_INVALID_INDEX means "not
// found". Out-of-range indices fire CCAssert and are ignored (NULL for a lookup).
#include <climits>
#include <vector>

#include "CCObject.h"

#define CC_INVALID_INDEX 0xffffffff

NS_CC_BEGIN

class CCArray : public CCObject {
public:
    ~CCArray() override;

    // Autoreleased factories.
    static CCArray* create();
    static CCArray* create(CCObject* pObject, ...);  // NULL-terminated list
    static CCArray* createWithObject(CCObject* pObject);
    static CCArray* createWithCapacity(unsigned int capacity);
    static CCArray* createWithArray(CCArray* otherArray);

    bool init();
    bool initWithObject(CCObject* pObject);
    bool initWithCapacity(unsigned int capacity);
    bool initWithArray(CCArray* otherArray);

    unsigned int count() const { return static_cast<unsigned int>(m_objects.size()); }
    unsigned int capacity() const { return static_cast<unsigned int>(m_objects.capacity()); }
    unsigned int indexOfObject(CCObject* object) const;
    CCObject* objectAtIndex(unsigned int index);
    CCObject* lastObject();
    CCObject* randomObject();
    bool containsObject(CCObject* object) const;
    bool isEqualToArray(CCArray* pOtherArray);

    void addObject(CCObject* object);
    void addObjectsFromArray(CCArray* otherArray);
    void insertObject(CCObject* object, unsigned int index);

    void removeLastObject(bool bReleaseObj = true);
    void removeObject(CCObject* object, bool bReleaseObj = true);  // the first occurrence
    void removeObjectAtIndex(unsigned int index, bool bReleaseObj = true);
    void removeObjectsInArray(CCArray* otherArray);
    void removeAllObjects();
    // Removes by moving the last object into the hole (order not kept).
    void fastRemoveObject(CCObject* object);
    void fastRemoveObjectAtIndex(unsigned int index);

    void exchangeObject(CCObject* object1, CCObject* object2);
    void exchangeObjectAtIndex(unsigned int index1, unsigned int index2);
    void replaceObjectAtIndex(unsigned int uIndex, CCObject* pObject, bool bReleaseObject = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    CCObject* copyWithZone(CCZone* pZone) override;

    // Direct access for the engine's own loops.
    std::vector<CCObject*>& objects() { return m_objects; }

    CCArray();
    explicit CCArray(unsigned int capacity);

private:
    std::vector<CCObject*> m_objects;
};

NS_CC_END

// Iterates an array (which may be NULL) front to back, assigning each object to __object__.
#define CCARRAY_FOREACH(__array__, __object__)                                                  \
    if ((__array__) && (__array__)->count() > 0)                                                \
        for (unsigned int __idx_##__object__ = 0;                                               \
             __idx_##__object__ < (__array__)->count() &&                                       \
             (((__object__) = (__array__)->objectAtIndex(__idx_##__object__)) != NULL);         \
             ++__idx_##__object__)

#define CCARRAY_FOREACH_REVERSE(__array__, __object__)                                          \
    if ((__array__) && (__array__)->count() > 0)                                                \
        for (unsigned int __idx_##__object__ = (__array__)->count();                            \
             __idx_##__object__ > 0 && __idx_##__object__ <= (__array__)->count() &&            \
             (((__object__) = (__array__)->objectAtIndex(__idx_##__object__ - 1)) != NULL);     \
             --__idx_##__object__)
