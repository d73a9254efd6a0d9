#include "CCObject.h"

#include "CCAutoreleasePool.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

CCObject* CCCopying::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    CCAssert(0, "not implement");
    return 0;
}

CCObject::CCObject() : m_nLuaID(0), m_uReference(1), m_uAutoReleaseCount(0)
{
    static unsigned int uObjectCount = 0;
    m_uID = ++uObjectCount;
}

CCObject::~CCObject()
{
    // An object deleted while still in a pool (released once too often by its owner) must not
    // be released again when the pool drains.
    if (m_uAutoReleaseCount > 0) CCPoolManager::sharedPoolManager()->removeObject(this);
    if (m_nLuaID) {
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
            engine->removeScriptObjectByCCObject(this);
    }
}

CCObject* CCObject::copy()
{
    return copyWithZone(0);
}

void CCObject::release()
{
    CCAssert(m_uReference > 0, "reference count should greater than 0");
    if (m_uReference == 0) return;  // released once too often: never delete twice
    --m_uReference;
    if (m_uReference == 0) delete this;
}

void CCObject::retain()
{
    CCAssert(m_uReference > 0, "reference count should greater than 0");
    ++m_uReference;
}

CCObject* CCObject::autorelease()
{
    CCPoolManager::sharedPoolManager()->addObject(this);
    return this;
}

NS_CC_END
