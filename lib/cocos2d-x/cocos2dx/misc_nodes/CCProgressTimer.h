#pragma once
// Shows part of a sprite as progress: a radial sweep (clockwise from twelve o'clock around
// the midpoint) or a bar growing from the midpoint along the bar change rate. Percentage in
// [0, 100]. Draws with the sprite's texture, colour and blend function; a texture with an
// alpha plane draws with its own split-alpha program. Main thread only.
#include <vector>

#include "CCNode.h"
#include "CCSprite.h"
#include "ccTypes.h"

NS_CC_BEGIN

typedef enum {
    kCCProgressTimerTypeRadial,
    kCCProgressTimerTypeBar,
} CCProgressTimerType;

class CCProgressTimer : public CCNodeRGBA {
public:
    // Autoreleased; NULL without a sprite.
    static CCProgressTimer* create(CCSprite* sp);

    CCProgressTimer();
    ~CCProgressTimer() override;

    bool initWithSprite(CCSprite* sp);

    CCProgressTimerType getType() { return m_eType; }
    void setType(CCProgressTimerType type);
    float getPercentage() { return m_fPercentage; }
    void setPercentage(float fPercentage);  // clamped to [0, 100]
    CCSprite* getSprite() { return m_pSprite; }
    void setSprite(CCSprite* pSprite);  // retained
    // Radial only: sweep counter-clockwise.
    void setReverseProgress(bool reverse);
    bool isReverseDirection() { return m_bReverseDirection; }
    // In [0, 1] of the sprite: the sweep's centre, or where the bar starts.
    void setMidpoint(const CCPoint& point);
    const CCPoint& getMidpoint() { return m_tMidpoint; }
    // Per axis, 1 grows the bar along that axis, 0 keeps it whole.
    void setBarChangeRate(const CCPoint& rate) { m_tBarChangeRate = rate; updateProgress(); }
    const CCPoint& getBarChangeRate() { return m_tBarChangeRate; }

    void draw(void) override;

    // The vertices the next draw uses (for tests of the shape).
    const std::vector<ccV2F_C4B_T2F>& getVertexData() { return m_vertexData; }

private:
    void updateProgress();
    void updateRadial();
    void updateBar();
    ccV2F_C4B_T2F vertexAt(const CCPoint& alpha);

    CCProgressTimerType m_eType;
    float m_fPercentage;
    CCSprite* m_pSprite;
    std::vector<ccV2F_C4B_T2F> m_vertexData;
    CCPoint m_tMidpoint;
    CCPoint m_tBarChangeRate;
    bool m_bReverseDirection;
};

NS_CC_END
