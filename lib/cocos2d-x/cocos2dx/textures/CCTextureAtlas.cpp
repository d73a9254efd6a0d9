/*
 * Keeps a packed array of quads with a matching 16-bit index list and draws a run of them in one
 * GL call. The indices depend only on a quad's position, so adding or removing quads within the
 * capacity leaves them alone, and only a capacity change goes through fillIndices. The quad
 * storage, the index list and m_uCapacity must stay in step, because the draw expects six indices
 * for each stored quad.
 */
#include "CCTextureAtlas.h"

#include <cstddef>

#include "CCGLProgram.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "ccGLStateCache.h"
#include "ccMacros.h"

NS_CC_BEGIN

CCTextureAtlas* CCTextureAtlas::create(const char* file, unsigned int capacity)
{
    CCTextureAtlas* atlas = new CCTextureAtlas();
    if (atlas->initWithFile(file, capacity)) {
        atlas->autorelease();
        return atlas;
    }
    atlas->release();
    return NULL;
}

CCTextureAtlas* CCTextureAtlas::createWithTexture(CCTexture2D* texture, unsigned int capacity)
{
    CCTextureAtlas* atlas = new CCTextureAtlas();
    if (atlas->initWithTexture(texture, capacity)) {
        atlas->autorelease();
        return atlas;
    }
    atlas->release();
    return NULL;
}

CCTextureAtlas::CCTextureAtlas() : m_uCapacity(0), m_pTexture(NULL) {}

CCTextureAtlas::~CCTextureAtlas()
{
    CC_SAFE_RELEASE(m_pTexture);
}

bool CCTextureAtlas::initWithFile(const char* file, unsigned int capacity)
{
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(file);
    if (!texture) {
        CCLog("cocos2d: Could not open file: %s", file ? file : "");
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool CCTextureAtlas::initWithTexture(CCTexture2D* texture, unsigned int capacity)
{
    setTexture(texture);
    m_quads.clear();
    m_uCapacity = capacity;
    m_quads.reserve(capacity);
    fillIndices(0);
    return true;
}

// The new texture is retained before the old one is released, so passing the texture already held
// cannot destroy it in between. With NULL the atlas draws with texture name 0.
void CCTextureAtlas::setTexture(CCTexture2D* texture)
{
    CC_SAFE_RETAIN(texture);
    CC_SAFE_RELEASE(m_pTexture);
    m_pTexture = texture;
}

// Sizes the list to six entries per quad of capacity and writes those from fromQuad on. Quad 3,
// for example, owns vertices 12 to 15 and gets 12, 13, 14, 15, 14, 13 in entries 18 to 23.
void CCTextureAtlas::fillIndices(unsigned int fromQuad)
{
    m_indices.resize(static_cast<size_t>(m_uCapacity) * 6);
    for (unsigned int i = fromQuad; i < m_uCapacity; ++i) {
        const GLushort v = static_cast<GLushort>(i * 4);
        GLushort* idx = &m_indices[static_cast<size_t>(i) * 6];
        // bl, br, tl and br, tl, tr of the quad's vertex order (tl, bl, tr, br in memory).
        idx[0] = static_cast<GLushort>(v + 0);
        idx[1] = static_cast<GLushort>(v + 1);
        idx[2] = static_cast<GLushort>(v + 2);
        idx[3] = static_cast<GLushort>(v + 3);
        idx[4] = static_cast<GLushort>(v + 2);
        idx[5] = static_cast<GLushort>(v + 1);
    }
}

// Growing from 4 to 8 keeps the first 24 indices and fills in quads 4 to 7; shrinking cuts off the
// quads past the new end and just trims the index list. The limit is 16384 quads, whose last
// vertex is 65535. A pointer from getQuads may dangle afterwards, since reserve can move the
// array.
bool CCTextureAtlas::resizeCapacity(unsigned int newCapacity)
{
    if (newCapacity == m_uCapacity) return true;
    // Quad indices are 16-bit: four vertices per quad.
    if (newCapacity > 65536 / 4) return false;
    const unsigned int old = m_uCapacity;
    m_uCapacity = newCapacity;
    if (m_quads.size() > newCapacity) m_quads.resize(newCapacity);
    m_quads.reserve(newCapacity);
    fillIndices(old < newCapacity ? old : newCapacity);
    return true;
}

void CCTextureAtlas::updateQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index)
{
    if (!quad || index > m_quads.size()) return;
    if (index == m_quads.size()) {
        insertQuad(quad, index);
        return;
    }
    m_quads[index] = *quad;
}

void CCTextureAtlas::insertQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index)
{
    if (!quad || index > m_quads.size()) return;
    // A full atlas doubles its capacity, or starts at 4 when it has none. If the resize is
    // refused, the quad is not added.
    if (m_quads.size() == m_uCapacity && !resizeCapacity(m_uCapacity ? m_uCapacity * 2 : 4)) return;
    m_quads.insert(m_quads.begin() + index, *quad);
}

void CCTextureAtlas::removeQuadAtIndex(unsigned int index)
{
    if (index < m_quads.size()) m_quads.erase(m_quads.begin() + index);
}

void CCTextureAtlas::removeAllQuads()
{
    m_quads.clear();
}

void CCTextureAtlas::drawQuads()
{
    drawNumberOfQuads(getTotalQuads(), 0);
}

void CCTextureAtlas::drawNumberOfQuads(unsigned int n)
{
    drawNumberOfQuads(n, 0);
}

void CCTextureAtlas::drawNumberOfQuads(unsigned int n, unsigned int start)
{
    if (start >= m_quads.size()) return;
    // start is below the size here, so the subtraction cannot wrap. With 10 quads, start 8 and n
    // 5, n becomes 2.
    if (n > m_quads.size() - start) n = static_cast<unsigned int>(m_quads.size()) - start;
    if (n == 0) return;

    if (m_pTexture && m_pTexture->getAlphaName()) {
        ccGLBindSplitAlphaTexture(m_pTexture, ccGLUseSplitAlphaProgram(m_pTexture));
    } else {
        ccGLBindTexture2D(m_pTexture ? m_pTexture->getName() : 0);
    }
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);
    const GLsizei stride = sizeof(ccV3F_C4B_T2F);
    const char* base = reinterpret_cast<const char*>(m_quads.data());
    // These are addresses inside m_quads, not buffer offsets, so no buffer object may be bound
    // during this setup and the draw.
    glVertexAttribPointer(kCCVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ccV3F_C4B_T2F, colors));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV3F_C4B_T2F, texCoords));
    // Index values count from the first quad of the array, so start moves only the index pointer
    // (start 8 gives entry 48) while base stays put.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n * 6), GL_UNSIGNED_SHORT, &m_indices[static_cast<size_t>(start) * 6]);
    CC_INCREMENT_GL_DRAWS(1);
    CHECK_GL_ERROR_DEBUG();
}

NS_CC_END
