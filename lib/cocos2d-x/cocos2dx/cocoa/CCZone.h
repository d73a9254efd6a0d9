#pragma once
// The copy zone of the engine's copy pattern: copyWithZone reuses pZone->m_pCopyObject when
// a subclass already made the copy, or creates a new object.
#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCObject;

class CCZone {
public:
    explicit CCZone(CCObject* pObject = 0) : m_pCopyObject(pObject) {}
    CCObject* m_pCopyObject;
};

NS_CC_END
