#pragma once
// A rectangle of a texture as a sprite shows it: the rectangle (points and pixels), whether
// it is stored turned 90 degrees, and the trim offset and untrimmed size. Main thread only.
#include "CCGeometry.h"
#include "CCObject.h"

NS_CC_BEGIN

class CCTexture2D;

class CCSpriteFrame : public CCObject {
public:
    // Autoreleased; rect in points.
    static CCSpriteFrame* createWithTexture(CCTexture2D* pobTexture, const CCRect& rect);
    // Autoreleased; rect, offset and originalSize in pixels.
    static CCSpriteFrame* createWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated,
                                            const CCPoint& offset, const CCSize& originalSize);

    CCSpriteFrame();
    ~CCSpriteFrame() override;

    bool initWithTexture(CCTexture2D* pobTexture, const CCRect& rect);
    bool initWithTexture(CCTexture2D* pobTexture, const CCRect& rect, bool rotated, const CCPoint& offset,
                         const CCSize& originalSize);

    const CCRect& getRectInPixels() { return m_obRectInPixels; }
    bool isRotated() { return m_bRotated; }
    const CCRect& getRect() { return m_obRect; }
    const CCPoint& getOffsetInPixels() { return m_obOffsetInPixels; }
    const CCPoint& getOffset() { return m_obOffset; }
    const CCSize& getOriginalSizeInPixels() { return m_obOriginalSizeInPixels; }
    const CCSize& getOriginalSize() { return m_obOriginalSize; }
    CCTexture2D* getTexture() { return m_pobTexture; }
    void setTexture(CCTexture2D* pobTexture);  // retained

    CCObject* copyWithZone(CCZone* pZone) override;

protected:
    CCPoint m_obOffset;
    CCSize m_obOriginalSize;
    CCRect m_obRectInPixels;
    bool m_bRotated;
    CCRect m_obRect;
    CCPoint m_obOffsetInPixels;
    CCSize m_obOriginalSizeInPixels;
    CCTexture2D* m_pobTexture;
};

NS_CC_END
