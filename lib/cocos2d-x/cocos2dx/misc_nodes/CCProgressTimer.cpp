/*
 * Rebuilds a small vertex list when the progress or its shape changes, and draws that list with
 * the sprite's texture. The setters end in updateProgress, which clears the list and lets
 * updateRadial or updateBar fill it. Both work in unit coordinates of the sprite, and vertexAt
 * turns each point into a position, texture coordinate and colour. An empty list means nothing is
 * drawn. The vertices are copies, so a later change to the sprite's quad shows only after the next
 * rebuild.
 */
#include "CCProgressTimer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCTexture2D.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

CCProgressTimer* CCProgressTimer::create(CCSprite* sp)
{
    CCProgressTimer* timer = new CCProgressTimer();
    // A null sprite skips initWithSprite, and the release below then gives up the reference that
    // new created.
    if (sp && timer->initWithSprite(sp)) {
        timer->autorelease();
        return timer;
    }
    timer->release();
    return NULL;
}

CCProgressTimer::CCProgressTimer()
    : m_eType(kCCProgressTimerTypeRadial), m_fPercentage(0), m_pSprite(NULL), m_bReverseDirection(false)
{
}

CCProgressTimer::~CCProgressTimer()
{
    CC_SAFE_RELEASE(m_pSprite);
}

bool CCProgressTimer::initWithSprite(CCSprite* sp)
{
    if (!CCNodeRGBA::init()) return false;
    m_fPercentage = 0;
    m_vertexData.clear();
    setAnchorPoint(ccp(0.5f, 0.5f));
    m_eType = kCCProgressTimerTypeRadial;
    m_bReverseDirection = false;
    m_tMidpoint = ccp(0.5f, 0.5f);
    m_tBarChangeRate = ccp(1, 1);
    // Comes after the midpoint, change rate and type are set, because setSprite may rebuild the
    // vertices from them at once.
    setSprite(sp);
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    return true;
}

void CCProgressTimer::setSprite(CCSprite* pSprite)
{
    if (m_pSprite == pSprite) return;
    // Retaining the new sprite before releasing the old one matters when the old one holds the
    // last reference to the new.
    CC_SAFE_RETAIN(pSprite);
    CC_SAFE_RELEASE(m_pSprite);
    m_pSprite = pSprite;
    if (m_pSprite) setContentSize(m_pSprite->getContentSize());
    updateProgress();
}

void CCProgressTimer::setType(CCProgressTimerType type)
{
    if (type != m_eType) {
        m_eType = type;
        // The vertices must be rebuilt with the type, since draw picks fan or strip from m_eType
        // and the two orders differ.
        updateProgress();
    }
}

void CCProgressTimer::setPercentage(float fPercentage)
{
    const float clamped = std::clamp(fPercentage, 0.0f, 100.0f);
    // An empty list forces a rebuild even when the percentage is unchanged.
    if (m_fPercentage != clamped || m_vertexData.empty()) {
        m_fPercentage = clamped;
        updateProgress();
    }
}

void CCProgressTimer::setReverseProgress(bool reverse)
{
    if (m_bReverseDirection != reverse) {
        m_bReverseDirection = reverse;
        updateProgress();
    }
}

void CCProgressTimer::setMidpoint(const CCPoint& point)
{
    m_tMidpoint = ccp(std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f));
    updateProgress();
}

// The sprite's vertex and texture coordinate at a point given in [0, 1] of its quad.
ccV2F_C4B_T2F CCProgressTimer::vertexAt(const CCPoint& alpha)
{
    ccV2F_C4B_T2F v{};
    const ccV3F_C4B_T2F_Quad quad = m_pSprite->getQuad();
    CCPoint a = alpha;
    // For a rotated texture rect, u runs along the sprite's height and v along its width, so only
    // the texture lookup uses swapped axes. The lower right point (1, 0) then takes u from the bl
    // corner and v from the tr corner, while its position still uses alpha unswapped.
    if (m_pSprite->isTextureRectRotated()) std::swap(a.x, a.y);
    const ccTex2F tmin = quad.bl.texCoords;
    const ccTex2F tmax = quad.tr.texCoords;
    v.texCoords = tex2(tmin.u * (1 - a.x) + tmax.u * a.x, tmin.v * (1 - a.y) + tmax.v * a.y);
    const ccVertex3F pmin = quad.bl.vertices;
    const ccVertex3F pmax = quad.tr.vertices;
    v.vertices = vertex2(pmin.x + (pmax.x - pmin.x) * alpha.x, pmin.y + (pmax.y - pmin.y) * alpha.y);
    v.colors = quad.bl.colors;
    return v;
}

void CCProgressTimer::updateProgress()
{
    m_vertexData.clear();
    if (!m_pSprite) return;
    if (m_eType == kCCProgressTimerTypeRadial) updateRadial();
    else updateBar();
}

void CCProgressTimer::updateBar()
{
    const float alpha = m_fPercentage / 100.0f;
    // Half the bar's extent on each axis: rate 0 gives 0.5, the whole side, and rate 1 gives half
    // the progress. With midpoint (0, 0.5), rate (1, 0) and 25 percent, x first spans -0.125 to
    // 0.125, and the shift below makes it 0 to 0.25, while y stays 0 to 1.
    const CCPoint offset((1 - m_tBarChangeRate.x + alpha * m_tBarChangeRate.x) * 0.5f,
                         (1 - m_tBarChangeRate.y + alpha * m_tBarChangeRate.y) * 0.5f);
    CCPoint min = m_tMidpoint - offset;
    CCPoint max = m_tMidpoint + offset;
    // Keep the bar inside the sprite, moving it rather than cutting it.
    if (min.x < 0) { max.x -= min.x; min.x = 0; }
    if (max.x > 1) { min.x -= max.x - 1; max.x = 1; }
    if (min.y < 0) { max.y -= min.y; min.y = 0; }
    if (max.y > 1) { min.y -= max.y - 1; max.y = 1; }
    m_vertexData = {vertexAt(ccp(min.x, max.y)), vertexAt(ccp(min.x, min.y)), vertexAt(ccp(max.x, max.y)),
                    vertexAt(ccp(max.x, min.y))};
}

// Builds a triangle fan: midpoint, top edge point, the corners already passed, then the point
// where the sweep ends. With a centred midpoint at 25 percent the sweep is a quarter turn, so the
// points are (0.5, 0.5), (0.5, 1), (1, 1) and (1, 0.5).
void CCProgressTimer::updateRadial()
{
    const float alpha = m_fPercentage / 100.0f;
    if (alpha <= 0) return;
    const float twoPi = 2.0f * static_cast<float>(M_PI);
    const float sweep = alpha * twoPi;
    const float dir = m_bReverseDirection ? -1.0f : 1.0f;
    const CCPoint mid = m_tMidpoint;

    // Clockwise angle from twelve o'clock (counter-clockwise when reversed) of a point.
    auto angleOf = [&](const CCPoint& p) {
        // Passing x before y puts angle zero straight up and makes it grow to the right; dir
        // mirrors that. Negative results gain a full turn, so angles compare directly with the
        // sweep.
        float a = std::atan2(dir * (p.x - mid.x), p.y - mid.y);
        if (a < 0) a += twoPi;
        return a;
    };
    // Where the ray from the midpoint at that angle leaves the unit square.
    auto edgeAt = [&](float angle) {
        const float dx = dir * std::sin(angle);
        const float dy = std::cos(angle);
        // The nearest edge gives the smallest t. Directions almost parallel to an edge skip it,
        // which avoids dividing by a value near zero.
        float t = 1e9f;
        if (dx > 1e-6f) t = std::min(t, (1 - mid.x) / dx);
        if (dx < -1e-6f) t = std::min(t, -mid.x / dx);
        if (dy > 1e-6f) t = std::min(t, (1 - mid.y) / dy);
        if (dy < -1e-6f) t = std::min(t, -mid.y / dy);
        return CCPoint(mid.x + dx * t, mid.y + dy * t);
    };

    const CCPoint top(mid.x, 1);
    std::vector<std::pair<float, CCPoint>> corners;
    for (const CCPoint& c : {CCPoint(1, 1), CCPoint(1, 0), CCPoint(0, 0), CCPoint(0, 1)}) {
        const float a = angleOf(c);
        // A corner at angle zero is left out because it lies straight above the midpoint, where
        // top already stands.
        if (a > 0 && a < sweep) corners.emplace_back(a, c);
    }
    // The fan needs rising angles, and a reversed sweep meets the corners in the opposite order to
    // the list above.
    std::sort(corners.begin(), corners.end(), [](const auto& x, const auto& y) { return x.first < y.first; });

    m_vertexData.push_back(vertexAt(mid));
    m_vertexData.push_back(vertexAt(top));
    for (const auto& corner : corners) m_vertexData.push_back(vertexAt(corner.second));
    // At a full turn the first edge point is reused, so the outline closes exactly, without
    // rounding from sin and cos.
    m_vertexData.push_back(vertexAt(alpha >= 1 ? top : edgeAt(sweep)));
}

void CCProgressTimer::draw(void)
{
    if (m_vertexData.empty() || !m_pSprite) return;
    CC_NODE_DRAW_SETUP();
    const ccBlendFunc blend = m_pSprite->getBlendFunc();
    ccGLBlendFunc(blend.src, blend.dst);
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_PosColorTex);

    CCTexture2D* texture = m_pSprite->getTexture();
    if (texture && texture->getAlphaName()) {
        // The split-alpha program is chosen after the draw setup, so it replaces the node's own
        // program, and its result is passed on to the texture binding.
        ccGLBindSplitAlphaTexture(texture, ccGLUseSplitAlphaProgram(texture));
    } else {
        ccGLBindTexture2D(texture ? texture->getName() : 0);
    }

    const GLsizei stride = sizeof(ccV2F_C4B_T2F);
    const char* base = reinterpret_cast<const char*>(m_vertexData.data());
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV2F_C4B_T2F, vertices));
    glVertexAttribPointer(kCCVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ccV2F_C4B_T2F, texCoords));
    // GL_TRUE scales the colour bytes to the range 0 to 1.
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ccV2F_C4B_T2F, colors));
    const GLenum mode = m_eType == kCCProgressTimerTypeRadial ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP;
    glDrawArrays(mode, 0, static_cast<GLsizei>(m_vertexData.size()));
    CC_INCREMENT_GL_DRAWS(1);
}

NS_CC_END
