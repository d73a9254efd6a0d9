#pragma once
// A textured quad: a rectangle of a texture, drawn with the position-texture-colour program,
// tinted by its colour and opacity. A sprite without a texture draws with texture name 0.
// Main thread only.
#include <memory>

#include "CCNode.h"
#include "CCProtocols.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;
class CCSpriteFrame;

#define CC_BLEND_SRC GL_ONE
#define CC_BLEND_DST GL_ONE_MINUS_SRC_ALPHA

class CCSprite : public CCNodeRGBA, public CCTextureProtocol {
public:
    // Autoreleased factories; NULL when the texture or file cannot be used.
    static CCSprite* create();
    static CCSprite* create(const char* pszFileName);
    static CCSprite* create(const char* pszFileName, const CCRect& rect);
    static CCSprite* createWithTexture(CCTexture2D* pTexture);
    static CCSprite* createWithTexture(CCTexture2D* pTexture, const CCRect& rect);
    static CCSprite* createWithSpriteFrame(CCSpriteFrame* pSpriteFrame);
    // The frame of that name in the sprite-frame cache; NULL (after an assertion) when none.
    static CCSprite* createWithSpriteFrameName(const char* pszSpriteFrameName);

    CCSprite(void);
    ~CCSprite(void) override;

    bool init(void) override;
    virtual bool initWithTexture(CCTexture2D* pTexture);
    virtual bool initWithTexture(CCTexture2D* pTexture, const CCRect& rect);
    // rect in points of the texture; rotated: the rectangle is stored turned 90 degrees.
    virtual bool initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated);
    virtual bool initWithFile(const char* pszFilename);
    virtual bool initWithFile(const char* pszFilename, const CCRect& rect);
    virtual bool initWithSpriteFrame(CCSpriteFrame* pSpriteFrame);
    virtual bool initWithSpriteFrameName(const char* pszSpriteFrameName);

    // Shows another frame (its texture and rectangle).
    virtual void setDisplayFrame(CCSpriteFrame* pNewFrame);
    // The content size, as for every node.
    CCSize getTextureSize() override;

    void setTexture(CCTexture2D* texture) override;
    CCTexture2D* getTexture(void) override;
    void setBlendFunc(ccBlendFunc blendFunc) override { m_sBlendFunc = blendFunc; }
    ccBlendFunc getBlendFunc(void) override { return m_sBlendFunc; }

    void draw(void) override;

    void setColor(const ccColor3B& color3) override;
    void updateDisplayedColor(const ccColor3B& parentColor) override;
    void setOpacity(GLubyte opacity) override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB(void) override;
    void updateDisplayedOpacity(GLubyte parentOpacity) override;

    virtual void setTextureRect(const CCRect& rect);
    virtual void setTextureRect(const CCRect& rect, bool rotated, const CCSize& untrimmedSize);
    virtual void setVertexRect(const CCRect& rect);

    void setFlipX(bool bFlipX);
    bool isFlipX(void);
    void setFlipY(bool bFlipY);
    bool isFlipY(void);

    inline ccV3F_C4B_T2F_Quad getQuad(void) { return m_sQuad; }
    inline bool isTextureRectRotated(void) { return m_bRectRotated; }
    inline const CCRect& getTextureRect(void) { return m_obRect; }
    inline const CCPoint& getOffsetPosition(void) { return m_obOffsetPosition; }

protected:
    // new T, then init: the object autoreleased, or NULL with the object freed. The factories
    // of sprites and of their subclasses. The object is also freed when init is left by a
    // script error (an assertion raised inside a script call unwinds through here).
    template <class T, class Init>
    static T* createAutoreleased(Init init)
    {
        std::unique_ptr<T> sprite(new T());
        if (!init(sprite.get())) return NULL;
        T* made = sprite.release();
        made->autorelease();
        return made;
    }
    // The frame of that name in the sprite-frame cache; NULL (after an assertion) when none.
    static CCSpriteFrame* cachedFrameNamed(const char* pszSpriteFrameName);
    // Points the position, colour and texture-coordinate attributes at the quad and draws it
    // (program, blending and textures set up before).
    void drawQuad();

    void updateColor(void);
    virtual void setTextureCoords(CCRect rect);
    virtual void updateBlendFunc(void);

    ccBlendFunc m_sBlendFunc;
    CCTexture2D* m_pobTexture;
    CCRect m_obRect;
    bool m_bRectRotated;
    CCPoint m_obOffsetPosition;
    CCPoint m_obUnflippedOffsetPositionFromCenter;
    ccV3F_C4B_T2F_Quad m_sQuad;
    bool m_bOpacityModifyRGB;
    bool m_bFlipX;
    bool m_bFlipY;
};

NS_CC_END
