#pragma once
// A sprite that draws its texture in grey (0.299 R + 0.587 G + 0.114 B, the texel's alpha);
// its colour and opacity do not show. A texture with an alpha plane draws with the grey
// split-alpha program. Created by scripts; autoreleased like every sprite. Main thread only.
#include "CCSprite.h"

NS_CC_BEGIN

class CCGraySprite : public CCSprite {
public:
    // Each returns an autoreleased sprite, or NULL when the initialisation fails.
    static CCGraySprite* create();
    static CCGraySprite* create(const char* pszFileName);
    static CCGraySprite* create(const char* pszFileName, const CCRect& rect);
    // The whole texture.
    static CCGraySprite* createWithTexture(CCTexture2D* pTexture);
    static CCGraySprite* createWithTexture(CCTexture2D* pTexture, const CCRect& rect);
    // NULL for a NULL frame.
    static CCGraySprite* createWithSpriteFrame(CCSpriteFrame* pSpriteFrame);
    // NULL, after the assertion "Invalid spriteFrameName: <name>", when the frame cache has
    // no frame of that name.
    static CCGraySprite* createWithSpriteFrameName(const char* pszSpriteFrameName);

    // CCSprite's initialisation, then the grey program (the split-alpha one when the texture
    // has an alpha plane).
    bool initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated) override;
    using CCSprite::initWithTexture;

    void draw(void) override;
};

NS_CC_END
