#include "CCGraySprite.h"

#include <cstddef>

#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

namespace {

// new + init + autorelease, or NULL with the object freed.
template <class Init>
CCGraySprite* made(Init init)
{
    CCGraySprite* sprite = new CCGraySprite();
    if (init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return NULL;
}

}  // namespace

CCGraySprite* CCGraySprite::create()
{
    return made([](CCGraySprite* s) { return s->CCSprite::init(); });
}

CCGraySprite* CCGraySprite::create(const char* pszFileName)
{
    return made([&](CCGraySprite* s) { return s->CCSprite::initWithFile(pszFileName); });
}

CCGraySprite* CCGraySprite::create(const char* pszFileName, const CCRect& rect)
{
    return made([&](CCGraySprite* s) { return s->CCSprite::initWithFile(pszFileName, rect); });
}

CCGraySprite* CCGraySprite::createWithTexture(CCTexture2D* pTexture)
{
    return made([&](CCGraySprite* s) {
        if (!pTexture) return false;
        CCRect rect = CCRectZero;
        rect.size = pTexture->getContentSize();
        return s->initWithTexture(pTexture, rect, false);
    });
}

CCGraySprite* CCGraySprite::createWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    return made([&](CCGraySprite* s) { return s->initWithTexture(pTexture, rect, false); });
}

CCGraySprite* CCGraySprite::createWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    if (!pSpriteFrame) return NULL;
    return made([&](CCGraySprite* s) { return s->CCSprite::initWithSpriteFrame(pSpriteFrame); });
}

CCGraySprite* CCGraySprite::createWithSpriteFrameName(const char* pszSpriteFrameName)
{
    CCSpriteFrame* frame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(pszSpriteFrameName);
    if (!frame) {
        CCString* msg = CCString::createWithFormat("Invalid spriteFrameName: %s", pszSpriteFrameName ? pszSpriteFrameName : "");
        CCAssert(frame != NULL, msg->getCString());
        return NULL;
    }
    return createWithSpriteFrame(frame);
}

bool CCGraySprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated)
{
    if (!CCSprite::initWithTexture(pTexture, rect, rotated)) return false;
    const char* key = pTexture && pTexture->getAlphaName() ? kCCShader_PositionTextureColorGrayEtc1
                                                           : kCCShader_PositionTextureGray;
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(key));
    return true;
}

void CCGraySprite::draw(void)
{
    CCGLProgram* program = getShaderProgram();
    if (!program) return;
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
    ccGLBlendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
    program->use();
    program->setUniformsForBuiltins();

    if (m_pobTexture && m_pobTexture->getAlphaName()) {
        ccGLBindSplitAlphaTexture(m_pobTexture, program);
    } else {
        ccGLBindTexture2D(m_pobTexture ? m_pobTexture->getName() : 0);
    }

    const GLsizei stride = sizeof(m_sQuad.bl);
    const char* base = reinterpret_cast<const char*>(&m_sQuad);
    glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ccV3F_C4B_T2F, colors));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV3F_C4B_T2F, texCoords));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    CC_INCREMENT_GL_DRAWS(1);
}

NS_CC_END
