/*
 * Maps design points to frame pixels through two scales and a viewport rectangle. setFrameSize
 * stores the pixel size, then setDesignResolutionSize derives the scales and viewport from it and
 * updates the director, so they must be called in that order. The viewport and scissor calls apply
 * this mapping, and getScissorRect reverses it.
 */
#include "CCEGLViewProtocol.h"

#include <algorithm>
#include <cmath>

#include "CCDirector.h"
#include "CCGL.h"

NS_CC_BEGIN

CCEGLViewProtocol::CCEGLViewProtocol()
    : m_fScaleX(1.0f), m_fScaleY(1.0f), m_eResolutionPolicy(kResolutionUnKnown)
{
}

CCEGLViewProtocol::~CCEGLViewProtocol() = default;

void CCEGLViewProtocol::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    CCAssert(resolutionPolicy != kResolutionUnKnown, "should set resolutionPolicy");
    // A zero side would make the divisions below fail, so such a call leaves the earlier setup in
    // place.
    if (width == 0.0f || height == 0.0f || resolutionPolicy == kResolutionUnKnown) return;
    m_obDesignResolutionSize.setSize(width, height);
    m_fScaleX = m_obScreenSize.width / m_obDesignResolutionSize.width;
    m_fScaleY = m_obScreenSize.height / m_obDesignResolutionSize.height;
    // For a 1000 by 600 frame and a 500 by 400 design the scales are 2 and 1.5. No-border takes 2
    // and overflows the frame's height; show-all takes 1.5 and leaves bars at the sides.
    if (resolutionPolicy == kResolutionNoBorder) m_fScaleX = m_fScaleY = std::max(m_fScaleX, m_fScaleY);
    if (resolutionPolicy == kResolutionShowAll) m_fScaleX = m_fScaleY = std::min(m_fScaleX, m_fScaleY);
    if (resolutionPolicy == kResolutionFixedHeight) {
        m_fScaleX = m_fScaleY;
        // The free side is recomputed to fill the frame: in the same example the width becomes
        // 1000 / 1.5, rounded up to 667.
        m_obDesignResolutionSize.width = std::ceil(m_obScreenSize.width / m_fScaleX);
    }
    if (resolutionPolicy == kResolutionFixedWidth) {
        m_fScaleY = m_fScaleX;
        m_obDesignResolutionSize.height = std::ceil(m_obScreenSize.height / m_fScaleY);
    }
    const float viewPortW = m_obDesignResolutionSize.width * m_fScaleX;
    const float viewPortH = m_obDesignResolutionSize.height * m_fScaleY;
    // Centres the viewport. The origin is negative when it overflows the frame: no-border above
    // gives 1000 by 800 at (0, -100).
    m_obViewPortRect.setRect((m_obScreenSize.width - viewPortW) / 2, (m_obScreenSize.height - viewPortH) / 2, viewPortW, viewPortH);
    m_eResolutionPolicy = resolutionPolicy;

    CCDirector* director = CCDirector::sharedDirector();
    // Read after the policy has run, so the director gets the adjusted design size.
    director->m_obWinSizeInPoints = getDesignResolutionSize();
    director->setGLDefaultValues();
}

const CCSize& CCEGLViewProtocol::getDesignResolutionSize() const { return m_obDesignResolutionSize; }
const CCSize& CCEGLViewProtocol::getFrameSize() const { return m_obScreenSize; }

void CCEGLViewProtocol::setFrameSize(float width, float height)
{
    // This also replaces the design size, while the scales and viewport keep their old values
    // until setDesignResolutionSize runs again.
    m_obDesignResolutionSize = m_obScreenSize = CCSize(width, height);
}

CCSize CCEGLViewProtocol::getVisibleSize() const
{
    // Only no-border crops the design area, so the visible part is the frame measured in points:
    // 1000 by 600 at scale 2 gives 500 by 300. getVisibleOrigin then answers (0, 50) for the 500
    // by 400 design.
    if (m_eResolutionPolicy == kResolutionNoBorder)
        return CCSize(m_obScreenSize.width / m_fScaleX, m_obScreenSize.height / m_fScaleY);
    return m_obDesignResolutionSize;
}

CCPoint CCEGLViewProtocol::getVisibleOrigin() const
{
    if (m_eResolutionPolicy == kResolutionNoBorder)
        return CCPoint((m_obDesignResolutionSize.width - m_obScreenSize.width / m_fScaleX) / 2,
                       (m_obDesignResolutionSize.height - m_obScreenSize.height / m_fScaleY) / 2);
    return CCPointZero;
}

void CCEGLViewProtocol::setViewPortInPoints(float x, float y, float w, float h)
{
    // Scales first, then adds the viewport's pixel offset. The casts drop fractions.
    glViewport(static_cast<GLint>(x * m_fScaleX + m_obViewPortRect.origin.x),
               static_cast<GLint>(y * m_fScaleY + m_obViewPortRect.origin.y), static_cast<GLsizei>(w * m_fScaleX),
               static_cast<GLsizei>(h * m_fScaleY));
}

void CCEGLViewProtocol::setScissorInPoints(float x, float y, float w, float h)
{
    glScissor(static_cast<GLint>(x * m_fScaleX + m_obViewPortRect.origin.x),
              static_cast<GLint>(y * m_fScaleY + m_obViewPortRect.origin.y), static_cast<GLsizei>(w * m_fScaleX),
              static_cast<GLsizei>(h * m_fScaleY));
}

bool CCEGLViewProtocol::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
}

// Asks GL for the current box in pixels and undoes setScissorInPoints. Since that call drops
// fractions, the answer can differ slightly from the points passed in.
CCRect CCEGLViewProtocol::getScissorRect()
{
    GLfloat params[4];
    glGetFloatv(GL_SCISSOR_BOX, params);
    const float x = (params[0] - m_obViewPortRect.origin.x) / m_fScaleX;
    const float y = (params[1] - m_obViewPortRect.origin.y) / m_fScaleY;
    return CCRectMake(x, y, params[2] / m_fScaleX, params[3] / m_fScaleY);
}

void CCEGLViewProtocol::setViewName(const char* pszViewName)
{
    m_szViewName = pszViewName ? pszViewName : "";
}

// The pointer belongs to the stored string and may stop being valid once setViewName changes it.
const char* CCEGLViewProtocol::getViewName() { return m_szViewName.c_str(); }
const CCRect& CCEGLViewProtocol::getViewPortRect() const { return m_obViewPortRect; }
float CCEGLViewProtocol::getScaleX() const { return m_fScaleX; }
float CCEGLViewProtocol::getScaleY() const { return m_fScaleY; }

NS_CC_END
