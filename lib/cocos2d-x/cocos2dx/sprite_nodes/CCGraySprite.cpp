/*
 * Draws a sprite in grey by giving it another shader program and otherwise reusing CCSprite's
 * set-up and quad. The factories call CCSprite's initialisers, which end in the virtual
 * three-argument initWithTexture; the override here then swaps the program. draw repeats
 * CCSprite's steps but keeps the sprite's own program for split-alpha textures too.
 */
#include "CCGraySprite.h"

#include <cstddef>

#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCSpriteFrame.h"
#include "CCTexture2D.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

CCGraySprite* CCGraySprite::create()
{
    // The qualified call still reaches the override below, because CCSprite::init goes on to the
    // virtual initWithTexture.
    return createAutoreleased<CCGraySprite>([](CCGraySprite* s) { return s->CCSprite::init(); });
}

CCGraySprite* CCGraySprite::create(const char* pszFileName)
{
    return createAutoreleased<CCGraySprite>([&](CCGraySprite* s) { return s->CCSprite::initWithFile(pszFileName); });
}

CCGraySprite* CCGraySprite::create(const char* pszFileName, const CCRect& rect)
{
    return createAutoreleased<CCGraySprite>([&](CCGraySprite* s) { return s->CCSprite::initWithFile(pszFileName, rect); });
}

CCGraySprite* CCGraySprite::createWithTexture(CCTexture2D* pTexture)
{
    return createAutoreleased<CCGraySprite>([&](CCGraySprite* s) {
        if (!pTexture) return false;
        // Origin zero plus the content size covers the whole texture.
        CCRect rect = CCRectZero;
        rect.size = pTexture->getContentSize();
        return s->initWithTexture(pTexture, rect, false);
    });
}

CCGraySprite* CCGraySprite::createWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    return createAutoreleased<CCGraySprite>([&](CCGraySprite* s) { return s->initWithTexture(pTexture, rect, false); });
}

CCGraySprite* CCGraySprite::createWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    // Checked first because CCSprite::initWithSpriteFrame asserts on NULL.
    if (!pSpriteFrame) return NULL;
    return createAutoreleased<CCGraySprite>([&](CCGraySprite* s) { return s->CCSprite::initWithSpriteFrame(pSpriteFrame); });
}

CCGraySprite* CCGraySprite::createWithSpriteFrameName(const char* pszSpriteFrameName)
{
    CCSpriteFrame* frame = cachedFrameNamed(pszSpriteFrameName);
    return frame ? createWithSpriteFrame(frame) : NULL;
}

bool CCGraySprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated)
{
    // CCSprite's version sets the ordinary colour program, so the grey one must be set after it.
    if (!CCSprite::initWithTexture(pTexture, rect, rotated)) return false;
    const char* key = pTexture && pTexture->getAlphaName() ? kCCShader_PositionTextureColorGrayEtc1
                                                           : kCCShader_PositionTextureGray;
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(key));
    return true;
}

void CCGraySprite::draw(void)
{
    CCGLProgram* program = getShaderProgram();
    // programForKey may have returned NULL; then nothing is drawn.
    if (!program) return;
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
    ccGLBlendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
    program->use();
    program->setUniformsForBuiltins();

    // CCSprite::draw would switch a split-alpha texture to the coloured split-alpha program; here
    // the grey program is passed on instead.
    if (m_pobTexture && m_pobTexture->getAlphaName()) {
        ccGLBindSplitAlphaTexture(m_pobTexture, program);
    } else {
        ccGLBindTexture2D(m_pobTexture ? m_pobTexture->getName() : 0);
    }

    // Reads attribute arrays and textures, so the state above must be set first.
    drawQuad();
}

NS_CC_END
