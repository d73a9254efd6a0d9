/*
 * Refills one texture atlas on each draw with the quads of the visible children and sends it to GL
 * in one call. The init methods create the atlas, which the node owns until its destructor, and
 * choose the blend factors from the texture's alpha format. addChild lets in only sprites that
 * share the atlas texture, and draw relies on that when it casts the children. visit applies the
 * node's transform, sorts the children and then calls draw.
 */
#include "CCSpriteBatchNode.h"

#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "CCSprite.h"
#include "CCTexture2D.h"
#include "CCTextureAtlas.h"
#include "CCTextureCache.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

CCSpriteBatchNode* CCSpriteBatchNode::createWithTexture(CCTexture2D* tex, unsigned int capacity)
{
    CCSpriteBatchNode* batch = new CCSpriteBatchNode();
    if (batch->initWithTexture(tex, capacity)) {
        batch->autorelease();
        return batch;
    }
    batch->release();
    return NULL;
}

CCSpriteBatchNode* CCSpriteBatchNode::create(const char* fileImage, unsigned int capacity)
{
    CCSpriteBatchNode* batch = new CCSpriteBatchNode();
    if (batch->initWithFile(fileImage, capacity)) {
        batch->autorelease();
        return batch;
    }
    batch->release();
    return NULL;
}

CCSpriteBatchNode::CCSpriteBatchNode() : m_pobTextureAtlas(NULL)
{
    m_blendFunc.src = CC_BLEND_SRC;
    m_blendFunc.dst = CC_BLEND_DST;
}

CCSpriteBatchNode::~CCSpriteBatchNode()
{
    CC_SAFE_RELEASE(m_pobTextureAtlas);
}

bool CCSpriteBatchNode::initWithTexture(CCTexture2D* tex, unsigned int capacity)
{
    if (!tex || !CCNode::init()) return false;
    // Set before updateBlendFunc, which writes only the straight-alpha pair and so leaves these
    // factors in place for a texture with premultiplied alpha.
    m_blendFunc.src = CC_BLEND_SRC;
    m_blendFunc.dst = CC_BLEND_DST;
    CC_SAFE_RELEASE_NULL(m_pobTextureAtlas);
    m_pobTextureAtlas = new CCTextureAtlas();
    // A capacity of 0 falls back to the default, so the atlas is then made for 29 quads.
    m_pobTextureAtlas->initWithTexture(tex, capacity ? capacity : kDefaultSpriteBatchCapacity);
    updateBlendFunc();
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColor));
    return true;
}

bool CCSpriteBatchNode::initWithFile(const char* fileImage, unsigned int capacity)
{
    CCTexture2D* tex = fileImage ? CCTextureCache::sharedTextureCache()->addImage(fileImage) : NULL;
    return initWithTexture(tex, capacity);
}

void CCSpriteBatchNode::addChild(CCNode* child)
{
    // A null child gets order 0 and the invalid tag, so it reaches the assertion in the
    // three-argument overload instead of being dereferenced here.
    addChild(child, child ? child->getZOrder() : 0, child ? child->getTag() : kCCNodeTagInvalid);
}

void CCSpriteBatchNode::addChild(CCNode* child, int zOrder)
{
    addChild(child, zOrder, child ? child->getTag() : kCCNodeTagInvalid);
}

void CCSpriteBatchNode::addChild(CCNode* child, int zOrder, int tag)
{
    CCSprite* sprite = dynamic_cast<CCSprite*>(child);
    CCAssert(sprite != NULL, "CCSpriteBatchNode only supports CCSprites as children");
    if (!sprite) return;
    CCAssert(sprite->getTexture() == getTexture(), "CCSprite is not using the same texture id");
    if (sprite->getTexture() != getTexture()) return;
    CCNode::addChild(child, zOrder, tag);
}

CCTexture2D* CCSpriteBatchNode::getTexture(void)
{
    return m_pobTextureAtlas ? m_pobTextureAtlas->getTexture() : NULL;
}

void CCSpriteBatchNode::setTexture(CCTexture2D* texture)
{
    if (!m_pobTextureAtlas) return;
    m_pobTextureAtlas->setTexture(texture);
    updateBlendFunc();
}

void CCSpriteBatchNode::updateBlendFunc()
{
    CCTexture2D* tex = getTexture();
    if (!tex || !tex->hasPremultipliedAlpha()) {
        m_blendFunc.src = GL_SRC_ALPHA;
        m_blendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    }
}

void CCSpriteBatchNode::visit(void)
{
    if (!m_bVisible) return;
    kmGLPushMatrix();
    transform();
    // Sorting has to come before draw, which fills the atlas in array order and so decides which
    // sprite covers another.
    sortAllChildren();
    draw();
    m_uOrderOfArrival = 0;
    kmGLPopMatrix();
}

void CCSpriteBatchNode::draw(void)
{
    if (!m_pobTextureAtlas || getChildrenCount() == 0) return;
    // Each visible child's quad, moved into the batch's space.
    m_pobTextureAtlas->removeAllQuads();
    // Counts only visible children, so the quads stay contiguous: with the second of three hidden,
    // the other two take slots 0 and 1.
    unsigned int index = 0;
    CCObject* object = NULL;
    CCARRAY_FOREACH(m_pChildren, object) {
        CCSprite* sprite = static_cast<CCSprite*>(object);
        if (!sprite->isVisible()) continue;
        ccV3F_C4B_T2F_Quad quad = sprite->getQuad();
        // The quad's corners are in the sprite's own space. A transform that only moves by (100,
        // 50) takes a corner at (10, 0) to (110, 50). The work is done on a copy, so the sprite's
        // own quad keeps its local corners for the next frame.
        const CCAffineTransform t = sprite->nodeToParentTransform();
        for (ccV3F_C4B_T2F* v : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) {
            const CCPoint p = CCPointApplyAffineTransform(CCPoint(v->vertices.x, v->vertices.y), t);
            v->vertices.x = p.x;
            v->vertices.y = p.y;
            v->vertices.z = sprite->getVertexZ();
        }
        m_pobTextureAtlas->updateQuad(&quad, index++);
    }
    if (index == 0) return;
    CC_NODE_DRAW_SETUP();
    ccGLBlendFunc(m_blendFunc.src, m_blendFunc.dst);
    m_pobTextureAtlas->drawQuads();
}

NS_CC_END
