#pragma once
// Sprites of one texture drawn with one call through a texture atlas. Its children are
// sprites of the batch's texture; each frame the batch writes their quads (in its own space)
// into the atlas and draws them in child order. The children themselves are not visited.
// Main thread only.
#include "CCNode.h"
#include "CCProtocols.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;
class CCTextureAtlas;

#define kDefaultSpriteBatchCapacity 29

class CCSpriteBatchNode : public CCNode, public CCTextureProtocol {
public:
    // Autoreleased; NULL when the texture cannot be had.
    static CCSpriteBatchNode* createWithTexture(CCTexture2D* tex, unsigned int capacity = kDefaultSpriteBatchCapacity);
    static CCSpriteBatchNode* create(const char* fileImage, unsigned int capacity = kDefaultSpriteBatchCapacity);

    CCSpriteBatchNode();
    ~CCSpriteBatchNode() override;

    bool initWithTexture(CCTexture2D* tex, unsigned int capacity);
    bool initWithFile(const char* fileImage, unsigned int capacity);

    CCTextureAtlas* getTextureAtlas() { return m_pobTextureAtlas; }

    // Only sprites of the batch's texture are accepted (assertion otherwise).
    void addChild(CCNode* child) override;
    void addChild(CCNode* child, int zOrder) override;
    void addChild(CCNode* child, int zOrder, int tag) override;

    CCTexture2D* getTexture(void) override;
    void setTexture(CCTexture2D* texture) override;
    void setBlendFunc(ccBlendFunc blendFunc) override { m_blendFunc = blendFunc; }
    ccBlendFunc getBlendFunc(void) override { return m_blendFunc; }

    void visit(void) override;
    void draw(void) override;

private:
    void updateBlendFunc();

    CCTextureAtlas* m_pobTextureAtlas;
    ccBlendFunc m_blendFunc;
};

NS_CC_END
