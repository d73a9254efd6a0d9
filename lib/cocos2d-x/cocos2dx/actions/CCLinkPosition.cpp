/*
 * Copies the linked node's position to the target on each step. The action manager steps first and
 * asks isDone afterwards, so the position is copied once more in the step that finds the linked
 * node no longer running.
 */
#include "CCLinkPosition.h"

#include "CCNode.h"
#include "CCZone.h"
#include "ccMacros.h"

NS_CC_BEGIN

CCLinkPosition* CCLinkPosition::create(CCNode* pNode)
{
    // Asserted before anything is made: a script engine may turn the assertion into a
    // script error that unwinds past this call.
    CCAssert(pNode != NULL, "");
    if (!pNode) return NULL;
    CCLinkPosition* action = new CCLinkPosition();
    if (!action->initWithTarget(pNode)) {
        delete action;
        return NULL;
    }
    action->autorelease();
    return action;
}

CCLinkPosition::CCLinkPosition() : m_pLinkedNode(NULL) {}

CCLinkPosition::~CCLinkPosition()
{
    CC_SAFE_RELEASE(m_pLinkedNode);
}

bool CCLinkPosition::initWithTarget(CCNode* pNode)
{
    CCAssert(pNode != NULL, "");
    if (!pNode) return false;
    // Retaining before releasing keeps the node alive when the same one is set again.
    pNode->retain();
    CC_SAFE_RELEASE(m_pLinkedNode);
    m_pLinkedNode = pNode;
    return true;
}

CCObject* CCLinkPosition::copyWithZone(CCZone* pZone)
{
    CCZone* newZone = NULL;
    CCLinkPosition* copy = NULL;
    if (pZone && pZone->m_pCopyObject) {
        copy = static_cast<CCLinkPosition*>(pZone->m_pCopyObject);
    } else {
        copy = new CCLinkPosition();
        pZone = newZone = new CCZone(copy);
    }
    // The zone must already carry the CCLinkPosition here; without a copy object the base would
    // make a plain CCAction. The base fills in the tag, and initWithTarget gives the copy its own
    // reference to the linked node.
    CCAction::copyWithZone(pZone);
    copy->initWithTarget(m_pLinkedNode);
    CC_SAFE_DELETE(newZone);
    return copy;
}

void CCLinkPosition::step(float dt)
{
    CC_UNUSED_PARAM(dt);
    if (m_pTarget && m_pLinkedNode) m_pTarget->setPosition(m_pLinkedNode->getPosition());
}

bool CCLinkPosition::isDone()
{
    return !m_pLinkedNode || !m_pLinkedNode->isRunning();
}

void CCLinkPosition::stop()
{
    CCAction::stop();
}

NS_CC_END
