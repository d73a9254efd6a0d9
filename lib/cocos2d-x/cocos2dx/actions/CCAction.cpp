/*
 * Gives actions their neutral base behaviour: step and update change nothing, isDone is true at
 * once, and starting or stopping merely sets or clears the target.
 */
#include "CCAction.h"

#include "CCZone.h"
#include "ccMacros.h"

NS_CC_BEGIN

CCAction::CCAction() : m_pOriginalTarget(NULL), m_pTarget(NULL), m_nTag(kCCActionTagInvalid) {}

CCAction::~CCAction() {}

CCAction* CCAction::create()
{
    CCAction* action = new CCAction();
    action->autorelease();
    return action;
}

CCObject* CCAction::copyWithZone(CCZone* pZone)
{
    // newZone is set when this call makes the copy itself, so a zone passed in by a subclass is
    // never deleted here.
    CCZone* newZone = NULL;
    CCAction* copy = NULL;
    if (pZone && pZone->m_pCopyObject) {
        copy = static_cast<CCAction*>(pZone->m_pCopyObject);
    } else {
        copy = new CCAction();
        pZone = newZone = new CCZone(copy);
    }
    copy->m_nTag = m_nTag;
    CC_SAFE_DELETE(newZone);
    return copy;
}

bool CCAction::isDone()
{
    return true;
}

void CCAction::startWithTarget(CCNode* aTarget)
{
    m_pOriginalTarget = m_pTarget = aTarget;
}

void CCAction::stop()
{
    m_pTarget = NULL;
}

void CCAction::step(float dt)
{
    CC_UNUSED_PARAM(dt);
}

void CCAction::update(float time)
{
    CC_UNUSED_PARAM(time);
}

NS_CC_END
