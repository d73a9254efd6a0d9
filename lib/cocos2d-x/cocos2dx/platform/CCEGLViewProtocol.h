#pragma once
// The GL view's portable part: the frame size (the surface in pixels), the design resolution
// with its policy, the visible area, and the viewport and scissor in points.
#include <string>

#include "CCGeometry.h"

NS_CC_BEGIN

enum ResolutionPolicy {
    // The whole design area fills the frame; aspect ratio may change.
    kResolutionExactFit,
    // The frame is filled without distortion; parts of the design area may be cut off.
    kResolutionNoBorder,
    // The whole design area is visible without distortion; borders may appear.
    kResolutionShowAll,
    // The design height is kept; the width follows the frame's aspect ratio.
    kResolutionFixedHeight,
    // The design width is kept; the height follows the frame's aspect ratio.
    kResolutionFixedWidth,
    kResolutionUnKnown,
};

class CCEGLViewProtocol {
public:
    CCEGLViewProtocol();
    virtual ~CCEGLViewProtocol();

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool bOpen) = 0;

    virtual const CCSize& getFrameSize() const;
    virtual void setFrameSize(float width, float height);
    virtual CCSize getVisibleSize() const;
    virtual CCPoint getVisibleOrigin() const;

    // Sets the design resolution; the director's window size becomes the design size
    // (adjusted for the fixed-height and fixed-width policies).
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const CCSize& getDesignResolutionSize() const;

    // In points of the design resolution.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    virtual CCRect getScissorRect();

    virtual void setViewName(const char* pszViewName);
    const char* getViewName();

    const CCRect& getViewPortRect() const;
    float getScaleX() const;
    float getScaleY() const;

protected:
    CCSize m_obScreenSize;      // the frame, in pixels
    CCSize m_obDesignResolutionSize;
    CCRect m_obViewPortRect;
    std::string m_szViewName;
    float m_fScaleX;
    float m_fScaleY;
    ResolutionPolicy m_eResolutionPolicy;
};

NS_CC_END
