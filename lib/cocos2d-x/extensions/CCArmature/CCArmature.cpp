/*
 * Holds a tree of bones and draws it itself instead of letting the node system visit the children.
 * visit takes a draw-order number, applies the visibility and window tests, puts the armature's
 * transform on the matrix stack and calls draw, which walks the bones recursively. The bone
 * dictionary is a flat index by name beside that tree, so getBone finds a bone at any depth.
 */
#include "CCArmature.h"

#include "CCAffineTransform.h"
#include "CCDirector.h"
#include "kazmath/GL/matrix.h"

NS_CC_EXT_BEGIN

using namespace cocos2d;

static unsigned int s_uGlobalDrawOrder = 0;

unsigned int CCArmature::getGlobalDrawOrder()
{
    return s_uGlobalDrawOrder;
}

CCArmature* CCArmature::create()
{
    return create(NULL);
}

CCArmature* CCArmature::create(const char* name)
{
    CCArmature* armature = new CCArmature();
    if (armature->init(name)) {
        armature->autorelease();
        return armature;
    }
    delete armature;
    return NULL;
}

CCArmature::CCArmature() : m_bOutsideTest(true), m_pBoneDic(NULL), m_uDrawOrder(0) {}

CCArmature::~CCArmature()
{
    CC_SAFE_RELEASE(m_pBoneDic);
}

bool CCArmature::init()
{
    return init(NULL);
}

bool CCArmature::init(const char* name)
{
    if (!CCNodeRGBA::init()) return false;
    m_strName = name ? name : "";
    CC_SAFE_RELEASE(m_pBoneDic);
    m_pBoneDic = new CCDictionary();
    return true;
}

void CCArmature::addBone(CCBone* bone, const char* parentName)
{
    CCAssert(bone != NULL, "Argument must be non-nil");
    if (!bone) return;
    CCAssert(!m_pBoneDic->objectForKey(bone->getName()), "bone already added. It can't be added again");
    if (m_pBoneDic->objectForKey(bone->getName())) return;
    // A parent name not yet added gives NULL, and the bone then goes to the top level, so parents
    // must be added before their children.
    CCBone* parent = parentName ? getBone(parentName) : NULL;
    // A bone under another bone is still drawn by the armature; its transform stacks on
    // its parent bone's through the bone hierarchy.
    if (parent) parent->addChild(bone);
    else addChild(bone);
    m_pBoneDic->setObject(bone, bone->getName());
}

CCBone* CCArmature::getBone(const char* name)
{
    if (!name) return NULL;
    return static_cast<CCBone*>(m_pBoneDic->objectForKey(std::string(name)));
}

bool CCArmature::isDraw()
{
    if (!m_bOutsideTest) return true;
    const CCSize win = CCDirector::sharedDirector()->getWinSize();
    // Without a parent the box is already in world space.
    const CCAffineTransform toWorld = m_pParent ? m_pParent->nodeToWorldTransform() : CCAffineTransformIdentity;
    const CCRect box = CCRectApplyAffineTransform(boundingBox(), toWorld);
    if (box.getMaxX() < 0) return false;
    // The right side alone has a margin of one box width. With a window 960 wide and a box 100
    // wide, a left edge at 1050 still draws and one at 1061 does not.
    if (win.width < box.getMinX() - box.size.width) return false;
    if (box.getMaxY() < 0) return false;
    if (win.height < box.getMinY()) return false;
    return true;
}

void CCArmature::visit()
{
    // Taken before the tests below, so a hidden or culled armature uses up a number too.
    m_uDrawOrder = ++s_uGlobalDrawOrder;
    if (!m_bVisible) return;
    if (!isDraw()) return;
    kmGLPushMatrix();
    transform();
    sortAllChildren();
    draw();
    m_uOrderOfArrival = 0;
    kmGLPopMatrix();
}

// Each bone, then the bones under it, each at its own transform.
static void drawBones(CCArray* bones)
{
    CCObject* object = NULL;
    CCARRAY_FOREACH(bones, object) {
        CCBone* bone = dynamic_cast<CCBone*>(object);
        // Skipping an invisible bone also skips the bones under it.
        if (!bone || !bone->isVisible()) continue;
        // The bone's own display comes first, so its child bones draw over it even with a negative
        // z order; sorting only orders siblings.
        bone->drawDisplay();
        if (bone->getChildrenCount() > 0) {
            kmGLPushMatrix();
            // drawDisplay has already popped its matrix, so the transform is applied again for the
            // child bones.
            bone->transform();
            bone->sortAllChildren();
            drawBones(bone->getChildren());
            kmGLPopMatrix();
        }
    }
}

void CCArmature::draw()
{
    drawBones(m_pChildren);
}

NS_CC_EXT_END
