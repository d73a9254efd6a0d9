/*
 * Keeps an ordered vector of object pointers in which each entry stands for one reference held by
 * the array. The methods that add an entry retain the object first, and removals take the entry
 * out of the vector before releasing it, so code run by a destructor finds the list already up to
 * date. Searches compare pointers, while isEqualToArray asks the objects themselves through
 * isEqual. A search that finds nothing yields CC_INVALID_INDEX, which removal and exchange by
 * object treat as nothing to do.
 */
#include "CCArray.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

NS_CC_BEGIN

CCArray::CCArray() = default;

CCArray::CCArray(unsigned int capacity)
{
    m_objects.reserve(capacity);
}

CCArray::~CCArray()
{
    removeAllObjects();
}

CCArray* CCArray::create()
{
    CCArray* a = new CCArray();
    a->autorelease();
    return a;
}

CCArray* CCArray::create(CCObject* pObject, ...)
{
    CCArray* a = create();
    // A NULL first argument is itself the terminator, so the variable arguments are not read and
    // the result is an empty array.
    if (!pObject) return a;
    a->addObject(pObject);
    va_list args;
    va_start(args, pObject);
    while (CCObject* next = va_arg(args, CCObject*)) a->addObject(next);
    va_end(args);
    return a;
}

CCArray* CCArray::createWithObject(CCObject* pObject)
{
    CCArray* a = create();
    a->addObject(pObject);
    return a;
}

CCArray* CCArray::createWithCapacity(unsigned int capacity)
{
    CCArray* a = new CCArray(capacity);
    a->autorelease();
    return a;
}

CCArray* CCArray::createWithArray(CCArray* otherArray)
{
    CCArray* a = create();
    a->addObjectsFromArray(otherArray);
    return a;
}

bool CCArray::init()
{
    removeAllObjects();
    return true;
}

bool CCArray::initWithObject(CCObject* pObject)
{
    removeAllObjects();
    addObject(pObject);
    return true;
}

bool CCArray::initWithCapacity(unsigned int capacity)
{
    removeAllObjects();
    // Reserving changes only capacity(); count() stays 0 until objects are added.
    m_objects.reserve(capacity);
    return true;
}

bool CCArray::initWithArray(CCArray* otherArray)
{
    // Must come before removeAllObjects(), which would empty the source when both arrays are the
    // same.
    if (otherArray == this) return true;
    removeAllObjects();
    addObjectsFromArray(otherArray);
    return true;
}

unsigned int CCArray::indexOfObject(CCObject* object) const
{
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    return it == m_objects.end() ? CC_INVALID_INDEX : static_cast<unsigned int>(it - m_objects.begin());
}

CCObject* CCArray::objectAtIndex(unsigned int index)
{
    CCAssert(index < m_objects.size(), "index out of range in objectAtIndex()");
    // The caller gets a borrowed pointer: no reference is added, so it must retain the object to
    // keep it beyond its removal from the array.
    return index < m_objects.size() ? m_objects[index] : NULL;
}

CCObject* CCArray::lastObject()
{
    return m_objects.empty() ? NULL : m_objects.back();
}

CCObject* CCArray::randomObject()
{
    if (m_objects.empty()) return NULL;
    return m_objects[static_cast<size_t>(std::rand()) % m_objects.size()];
}

bool CCArray::containsObject(CCObject* object) const
{
    return indexOfObject(object) != CC_INVALID_INDEX;
}

bool CCArray::isEqualToArray(CCArray* pOtherArray)
{
    if (!pOtherArray || pOtherArray->count() != count()) return false;
    for (unsigned int i = 0; i < count(); ++i) {
        // Order matters: the arrays are equal only if each position matches, so [A, B] differs
        // from [B, A] unless A and B are equal.
        if (!m_objects[i]->isEqual(pOtherArray->m_objects[i])) return false;
    }
    return true;
}

void CCArray::addObject(CCObject* object)
{
    CCAssert(object, "Invalid parameter!");
    if (!object) return;
    object->retain();
    m_objects.push_back(object);
}

void CCArray::addObjectsFromArray(CCArray* otherArray)
{
    if (!otherArray) return;
    // Copy first: otherArray may be this array.
    std::vector<CCObject*> items = otherArray->m_objects;
    m_objects.reserve(m_objects.size() + items.size());
    for (CCObject* o : items) addObject(o);
}

void CCArray::insertObject(CCObject* object, unsigned int index)
{
    CCAssert(object, "Invalid parameter!");
    CCAssert(index <= m_objects.size(), "Invalid index. Out of bounds");
    // An index equal to the size is valid and appends, so an empty array accepts index 0.
    if (!object || index > m_objects.size()) return;
    object->retain();
    m_objects.insert(m_objects.begin() + index, object);
}

void CCArray::removeLastObject(bool bReleaseObj)
{
    CCAssert(!m_objects.empty(), "no objects added");
    if (m_objects.empty()) return;
    CCObject* o = m_objects.back();
    m_objects.pop_back();
    // With bReleaseObj false the array's reference is not dropped but passes to the caller, who
    // must release it later.
    if (bReleaseObj) o->release();
}

void CCArray::removeObject(CCObject* object, bool bReleaseObj)
{
    const unsigned int idx = indexOfObject(object);
    if (idx != CC_INVALID_INDEX) removeObjectAtIndex(idx, bReleaseObj);
}

void CCArray::removeObjectAtIndex(unsigned int index, bool bReleaseObj)
{
    CCAssert(index < m_objects.size(), "Invalid index. Out of bounds");
    if (index >= m_objects.size()) return;
    CCObject* o = m_objects[index];
    m_objects.erase(m_objects.begin() + index);
    if (bReleaseObj) o->release();
}

void CCArray::removeObjectsInArray(CCArray* otherArray)
{
    if (!otherArray) return;
    // Works on a snapshot, so passing this array itself is fine. Each entry removes one
    // occurrence: taking [A] from [A, A, B] leaves [A, B].
    std::vector<CCObject*> items = otherArray->m_objects;
    for (CCObject* o : items) removeObject(o);
}

void CCArray::removeAllObjects()
{
    // Released after the list is emptied: a release may reach back into this array.
    std::vector<CCObject*> items;
    items.swap(m_objects);
    for (CCObject* o : items) o->release();
}

void CCArray::fastRemoveObject(CCObject* object)
{
    const unsigned int idx = indexOfObject(object);
    if (idx != CC_INVALID_INDEX) fastRemoveObjectAtIndex(idx);
}

void CCArray::fastRemoveObjectAtIndex(unsigned int index)
{
    CCAssert(index < m_objects.size(), "Invalid index. Out of bounds");
    if (index >= m_objects.size()) return;
    CCObject* o = m_objects[index];
    // Avoids shifting the tail: removing index 1 from [A, B, C, D] gives [A, D, C]. For the last
    // index this assigns the entry to itself and the pop removes it.
    m_objects[index] = m_objects.back();
    m_objects.pop_back();
    o->release();
}

void CCArray::exchangeObject(CCObject* object1, CCObject* object2)
{
    const unsigned int i1 = indexOfObject(object1);
    const unsigned int i2 = indexOfObject(object2);
    // Both objects must be present or nothing moves. With duplicates, the first occurrence of each
    // is exchanged.
    if (i1 == CC_INVALID_INDEX || i2 == CC_INVALID_INDEX) return;
    std::swap(m_objects[i1], m_objects[i2]);
}

void CCArray::exchangeObjectAtIndex(unsigned int index1, unsigned int index2)
{
    CCAssert(index1 < m_objects.size() && index2 < m_objects.size(), "Invalid index. Out of bounds");
    if (index1 >= m_objects.size() || index2 >= m_objects.size()) return;
    std::swap(m_objects[index1], m_objects[index2]);
}

void CCArray::replaceObjectAtIndex(unsigned int uIndex, CCObject* pObject, bool bReleaseObject)
{
    CCAssert(pObject && uIndex < m_objects.size(), "Invalid index. Out of bounds");
    if (!pObject || uIndex >= m_objects.size()) return;
    // Retained before the old entry is released, so replacing an object with itself cannot free it
    // in between.
    pObject->retain();
    CCObject* old = m_objects[uIndex];
    m_objects[uIndex] = pObject;
    if (bReleaseObject) old->release();
}

void CCArray::reverseObjects()
{
    std::reverse(m_objects.begin(), m_objects.end());
}

void CCArray::reduceMemoryFootprint()
{
    m_objects.shrink_to_fit();
}

// Makes a deep copy: each element is copied too. The result is not autoreleased, so the caller
// owns its one reference.
CCObject* CCArray::copyWithZone(CCZone* pZone)
{
    CCAssert(pZone == NULL, "CCArray should not be inherited.");
    CCArray* copy = new CCArray(count());
    for (CCObject* o : m_objects) {
        CCObject* c = o->copy();
        // Elements whose copy() gives NULL are left out, so the copy can be shorter than the
        // source and later indices move down.
        if (!c) continue;
        copy->addObject(c);
        // Drops the reference that came from copy(); the one taken by addObject keeps the element
        // alive.
        c->release();
    }
    return copy;
}

NS_CC_END
