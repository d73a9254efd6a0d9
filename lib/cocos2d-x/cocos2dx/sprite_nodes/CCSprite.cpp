/*
 * Draws one textured rectangle from a quad that is kept ready in m_sQuad. The factories and
 * initialisers all lead to the three-argument initWithTexture, which resets the sprite, then sets
 * the texture and the rectangle. Setters rewrite just the part of the quad they affect:
 * setTextureRect the vertices and texture coordinates, updateColor the four colours. draw only
 * sets GL state and submits the quad. The sprite holds a reference to its texture, and whether
 * that texture is premultiplied decides both the blend function and how opacity enters the vertex
 * colours.
 */
#include "CCSprite.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCSpriteFrame.h"
#include "CCSpriteFrameCache.h"
#include "CCString.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

CCSprite* CCSprite::create()
{
    return createAutoreleased<CCSprite>([](CCSprite* s) { return s->init(); });
}

CCSprite* CCSprite::create(const char* pszFileName)
{
    return createAutoreleased<CCSprite>([&](CCSprite* s) { return s->initWithFile(pszFileName); });
}

CCSprite* CCSprite::create(const char* pszFileName, const CCRect& rect)
{
    return createAutoreleased<CCSprite>([&](CCSprite* s) { return s->initWithFile(pszFileName, rect); });
}

CCSprite* CCSprite::createWithTexture(CCTexture2D* pTexture)
{
    return createAutoreleased<CCSprite>([&](CCSprite* s) { return s->initWithTexture(pTexture); });
}

CCSprite* CCSprite::createWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    return createAutoreleased<CCSprite>([&](CCSprite* s) { return s->initWithTexture(pTexture, rect); });
}

CCSprite* CCSprite::createWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    // A NULL frame makes the initialiser fail before it is used, so initWithSpriteFrame's
    // assertion is not reached.
    return createAutoreleased<CCSprite>([&](CCSprite* s) { return pSpriteFrame && s->initWithSpriteFrame(pSpriteFrame); });
}

// Shared lookup for the factories that take a frame name. The message is built only on failure,
// with an empty string in place of a NULL name for %s. Assertions may be compiled out, so callers
// still check for NULL.
CCSpriteFrame* CCSprite::cachedFrameNamed(const char* pszSpriteFrameName)
{
    CCSpriteFrame* frame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(pszSpriteFrameName);
    if (!frame) {
        CCString* msg = CCString::createWithFormat("Invalid spriteFrameName: %s", pszSpriteFrameName ? pszSpriteFrameName : "");
        CCAssert(frame != NULL, msg->getCString());
    }
    return frame;
}

CCSprite* CCSprite::createWithSpriteFrameName(const char* pszSpriteFrameName)
{
    CCSpriteFrame* frame = cachedFrameNamed(pszSpriteFrameName);
    return frame ? createWithSpriteFrame(frame) : NULL;
}

CCSprite::CCSprite(void)
    : m_pobTexture(NULL), m_bRectRotated(false), m_bOpacityModifyRGB(true), m_bFlipX(false), m_bFlipY(false)
{
    m_sBlendFunc.src = CC_BLEND_SRC;
    m_sBlendFunc.dst = CC_BLEND_DST;
    // Gives the quad defined contents before any initialiser runs.
    std::memset(&m_sQuad, 0, sizeof(m_sQuad));
}

CCSprite::~CCSprite(void)
{
    // Balances the retain in setTexture.
    CC_SAFE_RELEASE(m_pobTexture);
}

// Makes a sprite with no texture and zero size; a texture can be set later.
bool CCSprite::init(void)
{
    return initWithTexture(NULL, CCRectZero);
}

bool CCSprite::initWithTexture(CCTexture2D* pTexture)
{
    CCAssert(pTexture != NULL, "Invalid texture for sprite");
    if (!pTexture) return false;
    CCRect rect = CCRectZero;
    rect.size = pTexture->getContentSize();
    return initWithTexture(pTexture, rect);
}

bool CCSprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect)
{
    return initWithTexture(pTexture, rect, false);
}

// The initialiser the others end in. It is virtual, so a subclass can override it and still be
// reached from every path.
bool CCSprite::initWithTexture(CCTexture2D* pTexture, const CCRect& rect, bool rotated)
{
    if (!CCNodeRGBA::init()) return false;
    // Must be set before setTexture: for a texture without premultiplied alpha,
    // setOpacityModifyRGB(false) then sees a change and refreshes the colours.
    m_bOpacityModifyRGB = true;
    m_sBlendFunc.src = CC_BLEND_SRC;
    m_sBlendFunc.dst = CC_BLEND_DST;
    m_bFlipX = m_bFlipY = false;
    setAnchorPoint(ccp(0.5f, 0.5f));
    m_obOffsetPosition = CCPointZero;
    std::memset(&m_sQuad, 0, sizeof(m_sQuad));
    // White at full alpha becomes 1.0 per channel in the shader, so the texture shows unchanged.
    const ccColor4B white = {255, 255, 255, 255};
    m_sQuad.bl.colors = white;
    m_sQuad.br.colors = white;
    m_sQuad.tl.colors = white;
    m_sQuad.tr.colors = white;
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    // Comes before setTextureRect, which divides by the texture's size. On a new sprite a NULL
    // texture equals the current one, so setTexture does nothing and the blend function set above
    // stays.
    setTexture(pTexture);
    setTextureRect(rect, rotated, rect.size);
    return true;
}

bool CCSprite::initWithFile(const char* pszFilename)
{
    CCAssert(pszFilename != NULL, "Invalid filename for sprite");
    if (!pszFilename) return false;
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(pszFilename);
    // An image that cannot be loaded makes the initialiser, and so create, fail.
    if (!texture) return false;
    CCRect rect = CCRectZero;
    rect.size = texture->getContentSize();
    return initWithTexture(texture, rect);
}

// The rectangle is in points; setTextureCoords converts it to pixels.
bool CCSprite::initWithFile(const char* pszFilename, const CCRect& rect)
{
    CCAssert(pszFilename != NULL, "Invalid filename for sprite");
    if (!pszFilename) return false;
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(pszFilename);
    if (!texture) return false;
    return initWithTexture(texture, rect);
}

bool CCSprite::initWithSpriteFrame(CCSpriteFrame* pSpriteFrame)
{
    CCAssert(pSpriteFrame != NULL, "");
    if (!pSpriteFrame) return false;
    if (!initWithTexture(pSpriteFrame->getTexture(), pSpriteFrame->getRect())) return false;
    // Follows initWithTexture because that call sets the rectangle as unrotated and untrimmed;
    // this one applies the frame's rotation, offset and original size.
    setDisplayFrame(pSpriteFrame);
    return true;
}

bool CCSprite::initWithSpriteFrameName(const char* pszSpriteFrameName)
{
    CCAssert(pszSpriteFrameName != NULL, "");
    if (!pszSpriteFrameName) return false;
    // An unknown name arrives as NULL and is turned away by initWithSpriteFrame.
    return initWithSpriteFrame(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(pszSpriteFrameName));
}

// Offset and texture are stored before setTextureRect, since it uses both to work out the quad.
void CCSprite::setDisplayFrame(CCSpriteFrame* pNewFrame)
{
    if (!pNewFrame) return;
    m_obUnflippedOffsetPositionFromCenter = pNewFrame->getOffset();
    if (pNewFrame->getTexture() != m_pobTexture) setTexture(pNewFrame->getTexture());
    m_bRectRotated = pNewFrame->isRotated();
    setTextureRect(pNewFrame->getRect(), m_bRectRotated, pNewFrame->getOriginalSize());
}

// Gives the node's content size, which setTextureRect sets to the untrimmed size; it is not the
// size of the whole texture.
CCSize CCSprite::getTextureSize()
{
    return m_obContentSize;
}

// Changes the texture and blend function but not the quad, so a caller must also call
// setTextureRect when the new texture needs other coordinates. The new texture is retained before
// the old one is released, in case the old one held the last reference to it.
void CCSprite::setTexture(CCTexture2D* texture)
{
    if (m_pobTexture != texture) {
        CC_SAFE_RETAIN(texture);
        CC_SAFE_RELEASE(m_pobTexture);
        m_pobTexture = texture;
        updateBlendFunc();
    }
}

CCTexture2D* CCSprite::getTexture(void)
{
    return m_pobTexture;
}

void CCSprite::updateBlendFunc(void)
{
    // With plain alpha the blend function multiplies colour by alpha, so vertex RGB must stay
    // unscaled. Premultiplied texels already contain that factor, so vertex RGB has to be scaled
    // by opacity instead. No texture counts as plain alpha.
    if (!m_pobTexture || !m_pobTexture->hasPremultipliedAlpha()) {
        m_sBlendFunc.src = GL_SRC_ALPHA;
        m_sBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
        setOpacityModifyRGB(false);
    } else {
        m_sBlendFunc.src = CC_BLEND_SRC;
        m_sBlendFunc.dst = CC_BLEND_DST;
        setOpacityModifyRGB(true);
    }
}

void CCSprite::setTextureRect(const CCRect& rect)
{
    setTextureRect(rect, false, rect.size);
}

// Places the trimmed rectangle inside the untrimmed size. With a 40x20 rect, untrimmed 50x30 and
// offset (3, -2), the lower left corner is (3 + 5, -2 + 5) = (8, 3) and the upper right (48, 23).
// Flipped in x, the corner starts at -3 + 5 = 2, which mirrors the 2 points left on the other
// side.
void CCSprite::setTextureRect(const CCRect& rect, bool rotated, const CCSize& untrimmedSize)
{
    // Rotation, content size and rect are stored first because the steps below read them back from
    // the members.
    m_bRectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    CCPoint relativeOffset = m_obUnflippedOffsetPositionFromCenter;
    if (m_bFlipX) relativeOffset.x = -relativeOffset.x;
    if (m_bFlipY) relativeOffset.y = -relativeOffset.y;
    m_obOffsetPosition.x = relativeOffset.x + (m_obContentSize.width - m_obRect.size.width) / 2;
    m_obOffsetPosition.y = relativeOffset.y + (m_obContentSize.height - m_obRect.size.height) / 2;

    const float x1 = m_obOffsetPosition.x;
    const float y1 = m_obOffsetPosition.y;
    const float x2 = x1 + m_obRect.size.width;
    const float y2 = y1 + m_obRect.size.height;
    m_sQuad.bl.vertices = vertex3(x1, y1, 0);
    m_sQuad.br.vertices = vertex3(x2, y1, 0);
    m_sQuad.tl.vertices = vertex3(x1, y2, 0);
    m_sQuad.tr.vertices = vertex3(x2, y2, 0);
}

void CCSprite::setVertexRect(const CCRect& rect)
{
    m_obRect = rect;
}

void CCSprite::setTextureCoords(CCRect rect)
{
    // The texture's size is in pixels, so the rect must be too before dividing.
    rect = CC_RECT_POINTS_TO_PIXELS(rect);
    CCTexture2D* tex = m_pobTexture;
    if (!tex) return;
    const float atlasWidth = static_cast<float>(tex->getPixelsWide());
    const float atlasHeight = static_cast<float>(tex->getPixelsHigh());
    // Avoids dividing by zero; the old coordinates stay, as they do without a texture.
    if (atlasWidth <= 0 || atlasHeight <= 0) return;

    // A rotated frame lies turned 90 degrees clockwise in the atlas, while rect keeps its upright
    // size, so width runs down the atlas and height across. For origin (10, 20), size 40x30 and a
    // 100x200 atlas: left 0.1, right (10 + 30) / 100 = 0.4, top 0.1, bottom (20 + 40) / 200 = 0.3.
    if (m_bRectRotated) {
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.height) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        // The sprite's x axis follows the atlas's vertical axis here, so flipping x swaps top and
        // bottom.
        if (m_bFlipX) std::swap(top, bottom);
        if (m_bFlipY) std::swap(left, right);
        m_sQuad.bl.texCoords = tex2(left, top);
        m_sQuad.br.texCoords = tex2(left, bottom);
        m_sQuad.tl.texCoords = tex2(right, top);
        m_sQuad.tr.texCoords = tex2(right, bottom);
    } else {
        // The same rect unrotated gives left 0.1, right 0.5, top 0.1 and bottom 0.25. The vertical
        // coordinate grows downwards in the image, so the lower corners get the larger value.
        float left = rect.origin.x / atlasWidth;
        float right = (rect.origin.x + rect.size.width) / atlasWidth;
        float top = rect.origin.y / atlasHeight;
        float bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (m_bFlipX) std::swap(left, right);
        if (m_bFlipY) std::swap(top, bottom);
        m_sQuad.bl.texCoords = tex2(left, bottom);
        m_sQuad.br.texCoords = tex2(right, bottom);
        m_sQuad.tl.texCoords = tex2(left, top);
        m_sQuad.tr.texCoords = tex2(right, top);
    }
}

void CCSprite::draw(void)
{
    CCGLProgram* program = getShaderProgram();
    // Without a program nothing is drawn and no GL state is touched.
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins();
    ccGLBlendFunc(m_sBlendFunc.src, m_sBlendFunc.dst);
    if (m_pobTexture && m_pobTexture->getAlphaName()) {
        // A split-alpha texture always draws with its own program, colour on unit 0 and
        // alpha plane on unit 1.
        ccGLBindSplitAlphaTexture(m_pobTexture, ccGLUseSplitAlphaProgram(m_pobTexture));
    } else {
        ccGLBindTexture2D(m_pobTexture ? m_pobTexture->getName() : 0);
    }
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);

    drawQuad();
    CHECK_GL_ERROR_DEBUG();
}

// Needs program, textures, blending and the three attribute arrays set beforehand;
// CCGraySprite::draw uses it too. The pointers lead into m_sQuad itself, so no buffer may be bound
// to GL_ARRAY_BUFFER, or GL would take them as offsets into it.
void CCSprite::drawQuad()
{
    const GLsizei stride = sizeof(m_sQuad.bl);
    const char* base = reinterpret_cast<const char*>(&m_sQuad);
    glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV3F_C4B_T2F, texCoords));
    // GL_TRUE maps the bytes 0 to 255 onto 0.0 to 1.0.
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ccV3F_C4B_T2F, colors));
    // Four strip vertices make two triangles; the corners are taken in the order they lie in the
    // quad's memory.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    CC_INCREMENT_GL_DRAWS(1);
}

void CCSprite::setFlipX(bool bFlipX)
{
    if (m_bFlipX != bFlipX) {
        m_bFlipX = bFlipX;
        // Runs the whole calculation again from the stored values, since a flip changes both the
        // texture coordinates and the trim offset. Passing the content size keeps the untrimmed
        // size as it was.
        setTextureRect(m_obRect, m_bRectRotated, m_obContentSize);
    }
}

bool CCSprite::isFlipX(void) { return m_bFlipX; }

void CCSprite::setFlipY(bool bFlipY)
{
    if (m_bFlipY != bFlipY) {
        m_bFlipY = bFlipY;
        setTextureRect(m_obRect, m_bRectRotated, m_obContentSize);
    }
}

bool CCSprite::isFlipY(void) { return m_bFlipY; }

// Writes the displayed colour and opacity to all four corners. With scaling on, colour (200, 100,
// 50) at opacity 128 becomes (100, 50, 25) with alpha 128; fractions are cut off.
void CCSprite::updateColor(void)
{
    ccColor4B color4 = {_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};
    if (m_bOpacityModifyRGB) {
        color4.r = static_cast<GLubyte>(color4.r * _displayedOpacity / 255.0f);
        color4.g = static_cast<GLubyte>(color4.g * _displayedOpacity / 255.0f);
        color4.b = static_cast<GLubyte>(color4.b * _displayedOpacity / 255.0f);
    }
    m_sQuad.bl.colors = color4;
    m_sQuad.br.colors = color4;
    m_sQuad.tl.colors = color4;
    m_sQuad.tr.colors = color4;
}

void CCSprite::setOpacity(GLubyte opacity)
{
    // The base class must run first, because updateColor reads the displayed values it updates.
    CCNodeRGBA::setOpacity(opacity);
    updateColor();
}

void CCSprite::setColor(const ccColor3B& color3)
{
    CCNodeRGBA::setColor(color3);
    updateColor();
}

void CCSprite::setOpacityModifyRGB(bool modify)
{
    // The stored colours depend on this flag, so a change has to recompute them.
    if (m_bOpacityModifyRGB != modify) {
        m_bOpacityModifyRGB = modify;
        updateColor();
    }
}

bool CCSprite::isOpacityModifyRGB(void)
{
    return m_bOpacityModifyRGB;
}

// Refreshes the quad when a displayed colour is worked out from a parent's, a path that does not
// go through setColor.
void CCSprite::updateDisplayedColor(const ccColor3B& parentColor)
{
    CCNodeRGBA::updateDisplayedColor(parentColor);
    updateColor();
}

void CCSprite::updateDisplayedOpacity(GLubyte opacity)
{
    CCNodeRGBA::updateDisplayedOpacity(opacity);
    updateColor();
}

NS_CC_END
