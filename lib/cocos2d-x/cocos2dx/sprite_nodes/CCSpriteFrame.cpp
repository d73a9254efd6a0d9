/*
 * Keeps a frame's geometry in both pixels and points and holds a reference to its texture. Both
 * factories and the copy end in the five-argument initWithTexture, which takes pixels as the
 * source and derives the points from the content scale factor. That method hands the texture to
 * setTexture, which swaps the reference that the destructor finally releases.
 */
#include "CCSpriteFrame.h"

#include "CCDirector.h"
#include "CCTexture2D.h"
#include "CCZone.h"
#include "ccMacros.h"

NS_CC_BEGIN

CCSpriteFrame* CCSpriteFrame::createWithTexture(CCTexture2D* pobTexture, const CCRect& rect)
{
    CCSpriteFrame* frame = new CCSpriteFrame();
    frame->initWithTexture(pobTexture, rect);
    frame->autorelease();
    return frame;
}

CCSpriteFrame* CCSpriteFrame::createWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated,
                                                const CCPoint& offset, const CCSize& originalSize)
{
    CCSpriteFrame* frame = new CCSpriteFrame();
    frame->initWithTexture(pobTexture, rect, rotated, offset, originalSize);
    frame->autorelease();
    return frame;
}

CCSpriteFrame::CCSpriteFrame() : m_bRotated(false), m_pobTexture(NULL) {}

CCSpriteFrame::~CCSpriteFrame()
{
    CC_SAFE_RELEASE(m_pobTexture);
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* pobTexture, const CCRect& rect)
{
    // At a scale factor of 2, (10, 20, 30, 40) points become (20, 40, 60, 80) pixels, and the
    // overload derives the points again for m_obRect.
    const CCRect rectInPixels = CC_RECT_POINTS_TO_PIXELS(rect);
    return initWithTexture(pobTexture, rectInPixels, false, CCPointZero, rectInPixels.size);
}

bool CCSpriteFrame::initWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated, const CCPoint& offset,
                                    const CCSize& originalSize)
{
    setTexture(pobTexture);
    m_obRectInPixels = rect;
    m_obRect = CC_RECT_PIXELS_TO_POINTS(rect);
    m_obOffsetInPixels = offset;
    const float scale = CC_CONTENT_SCALE_FACTOR();
    m_obOffset = CCPoint(offset.x / scale, offset.y / scale);
    m_obOriginalSizeInPixels = originalSize;
    m_obOriginalSize = CC_SIZE_PIXELS_TO_POINTS(originalSize);
    m_bRotated = rotated;
    return true;
}

void CCSpriteFrame::setTexture(CCTexture2D* pobTexture)
{
    // Setting the same texture leaves its count alone; a new one is retained before the old one is
    // released.
    if (m_pobTexture != pobTexture) {
        CC_SAFE_RETAIN(pobTexture);
        CC_SAFE_RELEASE(m_pobTexture);
        m_pobTexture = pobTexture;
    }
}

CCObject* CCSpriteFrame::copyWithZone(CCZone* pZone)
{
    (void)pZone;
    CCSpriteFrame* copy = new CCSpriteFrame();
    // Passes the pixel values because this overload expects pixels. The texture is shared, and the
    // caller owns the returned reference.
    copy->initWithTexture(m_pobTexture, m_obRectInPixels, m_bRotated, m_obOffsetInPixels, m_obOriginalSizeInPixels);
    return copy;
}

NS_CC_END
