#pragma once
// The engine's reference-counted object. A new object has a count of 1; release() deletes it
// at 0. autorelease() hands one release to the current autorelease pool, which the director
// drains once per frame. Main thread only.
#include "CCPlatformMacros.h"
#include "CCZone.h"
#include "ccMacros.h"

NS_CC_BEGIN

class CCObject;
class CCNode;
class CCEvent;

class CCCopying {
public:
    virtual ~CCCopying() {}
    // The engine's copy pattern; the base logs and returns NULL (not copyable).
    virtual CCObject* copyWithZone(CCZone* pZone);
};

class CCObject : public CCCopying {
public:
    unsigned int m_uID;  // unique per process
    int m_nLuaID;        // the script binding's id for this object, 0 when none

protected:
    unsigned int m_uReference;        // retain count
    unsigned int m_uAutoReleaseCount; // pending autoreleases in pools

public:
    CCObject();
    virtual ~CCObject();

    void release();
    void retain();
    // Adds the object to the current pool; returns this. Each call costs one release at drain.
    CCObject* autorelease();
    // copyWithZone(NULL): a new object with count 1 that the caller releases.
    CCObject* copy();
    bool isSingleReference() const { return m_uReference == 1; }
    unsigned int retainCount() const { return m_uReference; }
    virtual bool isEqual(const CCObject* pObject) { return this == pObject; }

    // Per-frame callback used by CCScheduler::scheduleUpdateForTarget; dt in seconds.
    virtual void update(float dt) { CC_UNUSED_PARAM(dt); }

    friend class CCAutoreleasePool;
};

// Holds one reference to an object (NULL: none) for the life of a scope: for code that calls
// out to a script, whose handler may drop every other reference, and then goes on using it.
class CCObjectHold {
public:
    explicit CCObjectHold(CCObject* object) : m_pObject(object) { CC_SAFE_RETAIN(m_pObject); }
    ~CCObjectHold() { CC_SAFE_RELEASE(m_pObject); }
    CCObjectHold(const CCObjectHold&) = delete;
    CCObjectHold& operator=(const CCObjectHold&) = delete;

private:
    CCObject* m_pObject;
};

typedef void (CCObject::*SEL_SCHEDULE)(float);
typedef void (CCObject::*SEL_CallFunc)();
typedef void (CCObject::*SEL_CallFuncN)(CCNode*);
typedef void (CCObject::*SEL_CallFuncND)(CCNode*, void*);
typedef void (CCObject::*SEL_CallFuncO)(CCObject*);
typedef void (CCObject::*SEL_MenuHandler)(CCObject*);
typedef void (CCObject::*SEL_EventHandler)(CCEvent*);
typedef int (CCObject::*SEL_Compare)(CCObject*);

#define schedule_selector(_SELECTOR) (cocos2d::SEL_SCHEDULE)(&_SELECTOR)
#define callfunc_selector(_SELECTOR) (cocos2d::SEL_CallFunc)(&_SELECTOR)
#define callfuncN_selector(_SELECTOR) (cocos2d::SEL_CallFuncN)(&_SELECTOR)
#define callfuncND_selector(_SELECTOR) (cocos2d::SEL_CallFuncND)(&_SELECTOR)
#define callfuncO_selector(_SELECTOR) (cocos2d::SEL_CallFuncO)(&_SELECTOR)
#define menu_selector(_SELECTOR) (cocos2d::SEL_MenuHandler)(&_SELECTOR)
#define event_selector(_SELECTOR) (cocos2d::SEL_EventHandler)(&_SELECTOR)
#define compare_selector(_SELECTOR) (cocos2d::SEL_Compare)(&_SELECTOR)

NS_CC_END
