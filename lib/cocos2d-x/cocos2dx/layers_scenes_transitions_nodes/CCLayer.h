#pragma once
// Layers: a window-sized node (CCLayer), with colour and opacity (CCLayerRGBA), and filled
// with a colour (CCLayerColor). Touches and keys do not reach layers on this platform; the
// flags are kept for the scripts that set them.
#include "CCNode.h"
#include "CCProtocols.h"

NS_CC_BEGIN

class CCLayer : public CCNode {
public:
    CCLayer();
    ~CCLayer() override;
    bool init() override;
    static CCLayer* create(void);  // autoreleased

    virtual bool isTouchEnabled() { return m_bTouchEnabled; }
    virtual void setTouchEnabled(bool value) { m_bTouchEnabled = value; }
    virtual bool isKeypadEnabled() { return m_bKeypadEnabled; }
    virtual void setKeypadEnabled(bool value) { m_bKeypadEnabled = value; }

protected:
    bool m_bTouchEnabled;
    bool m_bKeypadEnabled;
};

class CCLayerRGBA : public CCLayer, public CCRGBAProtocol {
public:
    CREATE_FUNC(CCLayerRGBA);
    CCLayerRGBA();
    ~CCLayerRGBA() override;
    bool init() override;

    GLubyte getOpacity() override;
    GLubyte getDisplayedOpacity() override;
    void setOpacity(GLubyte opacity) override;
    void updateDisplayedOpacity(GLubyte parentOpacity) override;
    bool isCascadeOpacityEnabled() override;
    void setCascadeOpacityEnabled(bool cascadeOpacityEnabled) override;

    const ccColor3B& getColor() override;
    const ccColor3B& getDisplayedColor() override;
    void setColor(const ccColor3B& color) override;
    void updateDisplayedColor(const ccColor3B& parentColor) override;
    bool isCascadeColorEnabled() override;
    void setCascadeColorEnabled(bool cascadeColorEnabled) override;

    void setOpacityModifyRGB(bool bValue) override { CC_UNUSED_PARAM(bValue); }
    bool isOpacityModifyRGB() override { return false; }

protected:
    GLubyte _displayedOpacity, _realOpacity;
    ccColor3B _displayedColor, _realColor;
    bool _cascadeOpacityEnabled, _cascadeColorEnabled;
};

// A layer filled with one colour (drawn with the position-colour program).
class CCLayerColor : public CCLayerRGBA, public CCBlendProtocol {
public:
    CCLayerColor();
    ~CCLayerColor() override;

    void draw() override;
    void setContentSize(const CCSize& var) override;

    // Autoreleased factories: transparent black the size of the window; a colour the size of
    // the window; a colour of the given size.
    static CCLayerColor* create();
    static CCLayerColor* create(const ccColor4B& color, GLfloat width, GLfloat height);
    static CCLayerColor* create(const ccColor4B& color);

    bool init() override;
    virtual bool initWithColor(const ccColor4B& color, GLfloat width, GLfloat height);
    virtual bool initWithColor(const ccColor4B& color);

    void changeWidth(GLfloat w);
    void changeHeight(GLfloat h);
    void changeWidthAndHeight(GLfloat w, GLfloat h);

    ccBlendFunc getBlendFunc() override { return m_tBlendFunc; }
    void setBlendFunc(ccBlendFunc var) override { m_tBlendFunc = var; }

    void setColor(const ccColor3B& color) override;
    void setOpacity(GLubyte opacity) override;

protected:
    virtual void updateColor();

    ccBlendFunc m_tBlendFunc;
    ccVertex2F m_pSquareVertices[4];
    ccColor4F m_pSquareColors[4];
};

NS_CC_END
