/*
 * Ties a retained display node to a named bone and draws it under the bone's transform when the
 * armature asks.
 */
#include "CCBone.h"

#include "kazmath/GL/matrix.h"

NS_CC_EXT_BEGIN

using namespace cocos2d;

CCBone* CCBone::create(const char* name)
{
    CCBone* bone = new CCBone();
    if (bone->init(name)) {
        bone->autorelease();
        return bone;
    }
    delete bone;
    return NULL;
}

CCBone::CCBone() : m_pDisplay(NULL) {}

CCBone::~CCBone()
{
    CC_SAFE_RELEASE(m_pDisplay);
}

bool CCBone::init(const char* name)
{
    if (!CCNodeRGBA::init()) return false;
    m_strName = name ? name : "";
    return true;
}

void CCBone::setDisplay(CCNode* display)
{
    if (display == m_pDisplay) return;
    CC_SAFE_RETAIN(display);
    CC_SAFE_RELEASE(m_pDisplay);
    m_pDisplay = display;
}

void CCBone::drawDisplay()
{
    if (!m_bVisible || !m_pDisplay) return;
    kmGLPushMatrix();
    transform();
    // The display is not a child of the bone, so it has to be visited by hand; its own transform
    // stacks on the bone's.
    m_pDisplay->visit();
    kmGLPopMatrix();
}

NS_CC_EXT_END
