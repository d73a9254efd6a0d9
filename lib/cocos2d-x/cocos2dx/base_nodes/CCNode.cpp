/*
 * Implements the scene tree: nodes that are placed, drawn and told when they enter or leave the
 * running scene, and a variant that passes opacity and colour down to its children. Setters of the
 * placement values mark cached matrices as stale; the matrix getters rebuild them on demand, and
 * visit multiplies them onto the GL stack while it draws the tree. Adding or removing a child of a
 * running node sends it events, whose script handlers may change the tree, so the code holds the
 * nodes involved and looks at the parent again after such calls. Timers live in the node's
 * scheduler and actions in the director's action manager; both are paused on exit, resumed on
 * enter and dropped by cleanup.
 */
#include "CCNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CCAction.h"
#include "CCActionManager.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCScheduler.h"
#include "CCScriptSupport.h"
#include "CCString.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

static unsigned int s_globalOrderOfArrival = 1;

static CCScriptEngineProtocol* scriptEngine()
{
    return CCScriptEngineManager::sharedManager()->getScriptEngine();
}

// Whether the two axes hold one value: NaN, which is not equal to itself, is one value too.
static bool sameOnBothAxes(float x, float y)
{
    return x == y || (std::isnan(x) && std::isnan(y));
}

// Both cached matrices start as stale, so the first request builds them. The node starts as not
// running, so actions and timers given to it before it enters a scene are added in the paused
// state.
CCNode::CCNode()
    : m_fRotationX(0), m_fRotationY(0), m_fScaleX(1), m_fScaleY(1), m_fVertexZ(0), m_fSkewX(0), m_fSkewY(0),
      m_sAdditionalTransform(CCAffineTransformIdentity), m_sTransform(CCAffineTransformIdentity),
      m_sInverse(CCAffineTransformIdentity), m_nZOrder(0), m_pChildren(NULL), m_pParent(NULL),
      m_nTag(kCCNodeTagInvalid), m_pUserData(NULL), m_pUserObject(NULL), m_pShaderProgram(NULL),
      m_eGLServerState(ccGLServerState(0)), m_uOrderOfArrival(0), m_pScheduler(NULL), m_bRunning(false),
      m_bTransformDirty(true), m_bInverseDirty(true), m_bAdditionalTransformDirty(false), m_bVisible(true),
      m_bIgnoreAnchorPointForPosition(false), m_bReorderChildDirty(false), m_nScriptHandler(0),
      m_nUpdateScriptHandler(0), m_uEventsUnderway(0)
{
    // The node keeps its own reference to the scheduler, so replacing it has to go through
    // setScheduler, which also removes the timers from the old one.
    m_pScheduler = CCDirector::sharedDirector()->getScheduler();
    CC_SAFE_RETAIN(m_pScheduler);
}

CCNode::~CCNode()
{
    unregisterScriptHandler();
    // The update handler is a second script handle, separate from the event handler, and has to be
    // given back to the engine on its own.
    if (m_nUpdateScriptHandler) {
        if (CCScriptEngineProtocol* engine = scriptEngine()) engine->removeScriptHandler(m_nUpdateScriptHandler);
        m_nUpdateScriptHandler = 0;
    }
    CC_SAFE_RELEASE(m_pScheduler);
    CC_SAFE_RELEASE(m_pShaderProgram);
    CC_SAFE_RELEASE(m_pUserObject);
    if (m_pChildren) {
        CCObject* child = NULL;
        // A child can outlive this node if something else retains it. The parent pointer is not a
        // counted reference, so it is cleared before it would dangle.
        CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->m_pParent = NULL; }
        releaseChildrenArray(m_pChildren);
        m_pChildren = NULL;
    }
}

// Releasing a children array may free the children, whose destructors release their own
// arrays: those wait in a list drained by the outermost call, so a tree of any depth is freed
// in constant stack depth. Main thread only.
void CCNode::releaseChildrenArray(CCArray* children)
{
    static std::vector<CCArray*> pending;
    static bool draining = false;
    pending.push_back(children);
    // A nested call leaves its array in the list and returns; the loop of the outermost call picks
    // it up in its next round.
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
        CCArray* next = pending.back();
        // The array leaves the list before its release, because the release can run child
        // destructors that push further arrays onto the same vector.
        pending.pop_back();
        next->release();
    }
    draining = false;
}

bool CCNode::init()
{
    return true;
}

CCNode* CCNode::create()
{
    CCNode* node = new CCNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return NULL;
}

const char* CCNode::description()
{
    return CCString::createWithFormat("<CCNode | Tag = %d>", m_nTag)->getCString();
}

void CCNode::_setZOrder(int z)
{
    m_nZOrder = z;
}

void CCNode::setZOrder(int z)
{
    _setZOrder(z);
    // The parent gives the node a new arrival number even when z is unchanged, so the call also
    // moves the node behind its siblings of equal z in the drawing order, which puts it on top of
    // them.
    if (m_pParent) m_pParent->reorderChild(this, z);
}

int CCNode::getZOrder()
{
    return m_nZOrder;
}

void CCNode::setVertexZ(float vertexZ)
{
    m_fVertexZ = vertexZ;
}

float CCNode::getVertexZ()
{
    return m_fVertexZ;
}

// The setters that feed the matrix mark both caches as stale and compute nothing, so several
// changes in a row cost one rebuild. A new setter of this kind has to mark both flags too.
void CCNode::setScaleX(float s) { m_fScaleX = s; m_bTransformDirty = m_bInverseDirty = true; }
float CCNode::getScaleX() { return m_fScaleX; }
void CCNode::setScaleY(float s) { m_fScaleY = s; m_bTransformDirty = m_bInverseDirty = true; }
float CCNode::getScaleY() { return m_fScaleY; }

void CCNode::setScale(float scale)
{
    m_fScaleX = m_fScaleY = scale;
    m_bTransformDirty = m_bInverseDirty = true;
}

void CCNode::setScale(float sx, float sy)
{
    m_fScaleX = sx;
    m_fScaleY = sy;
    m_bTransformDirty = m_bInverseDirty = true;
}

float CCNode::getScale()
{
    // One value can stand for both axes only while they agree. Where the assertion does not stop
    // the call, the X value is returned.
    CCAssert(sameOnBothAxes(m_fScaleX, m_fScaleY), "CCNode#scale. ScaleX != ScaleY. Don't know which one to return");
    return m_fScaleX;
}

void CCNode::setPosition(const CCPoint& p)
{
    m_obPosition = p;
    m_bTransformDirty = m_bInverseDirty = true;
}

const CCPoint& CCNode::getPosition()
{
    return m_obPosition;
}

void CCNode::setPosition(float x, float y)
{
    setPosition(CCPoint(x, y));
}

void CCNode::getPosition(float* x, float* y)
{
    if (x) *x = m_obPosition.x;
    if (y) *y = m_obPosition.y;
}

void CCNode::setPositionX(float x) { setPosition(CCPoint(x, m_obPosition.y)); }
float CCNode::getPositionX() { return m_obPosition.x; }
void CCNode::setPositionY(float y) { setPosition(CCPoint(m_obPosition.x, y)); }
float CCNode::getPositionY() { return m_obPosition.y; }

void CCNode::setSkewX(float v) { m_fSkewX = v; m_bTransformDirty = m_bInverseDirty = true; }
float CCNode::getSkewX() { return m_fSkewX; }
void CCNode::setSkewY(float v) { m_fSkewY = v; m_bTransformDirty = m_bInverseDirty = true; }
float CCNode::getSkewY() { return m_fSkewY; }

void CCNode::setAnchorPoint(const CCPoint& point)
{
    if (!point.equals(m_obAnchorPoint)) {
        m_obAnchorPoint = point;
        // The anchor is a fraction of the content size, and this is the same point in the node's
        // own units: a size of 100 x 50 with anchor (0.5, 0.5) gives (50, 25). It depends on both
        // values, so setContentSize computes it again as well.
        m_obAnchorPointInPoints = ccp(m_obContentSize.width * m_obAnchorPoint.x, m_obContentSize.height * m_obAnchorPoint.y);
        m_bTransformDirty = m_bInverseDirty = true;
    }
}

const CCPoint& CCNode::getAnchorPoint() { return m_obAnchorPoint; }
const CCPoint& CCNode::getAnchorPointInPoints() { return m_obAnchorPointInPoints; }

void CCNode::setContentSize(const CCSize& size)
{
    if (!size.equals(m_obContentSize)) {
        m_obContentSize = size;
        m_obAnchorPointInPoints = ccp(m_obContentSize.width * m_obAnchorPoint.x, m_obContentSize.height * m_obAnchorPoint.y);
        m_bTransformDirty = m_bInverseDirty = true;
    }
}

const CCSize& CCNode::getContentSize() const { return m_obContentSize; }

void CCNode::setVisible(bool visible) { m_bVisible = visible; }
bool CCNode::isVisible() { return m_bVisible; }

void CCNode::setRotation(float r)
{
    m_fRotationX = m_fRotationY = r;
    m_bTransformDirty = m_bInverseDirty = true;
}

float CCNode::getRotation()
{
    CCAssert(sameOnBothAxes(m_fRotationX, m_fRotationY),
             "CCNode#rotation. RotationX != RotationY. Don't know which one to return");
    return m_fRotationX;
}

void CCNode::setRotationX(float r) { m_fRotationX = r; m_bTransformDirty = m_bInverseDirty = true; }
float CCNode::getRotationX() { return m_fRotationX; }
void CCNode::setRotationY(float r) { m_fRotationY = r; m_bTransformDirty = m_bInverseDirty = true; }
float CCNode::getRotationY() { return m_fRotationY; }

void CCNode::setOrderOfArrival(unsigned int o) { m_uOrderOfArrival = o; }
unsigned int CCNode::getOrderOfArrival() { return m_uOrderOfArrival; }
void CCNode::setGLServerState(ccGLServerState s) { m_eGLServerState = s; }
ccGLServerState CCNode::getGLServerState() { return m_eGLServerState; }

void CCNode::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore != m_bIgnoreAnchorPointForPosition) {
        m_bIgnoreAnchorPointForPosition = ignore;
        m_bTransformDirty = m_bInverseDirty = true;
    }
}

bool CCNode::isIgnoreAnchorPointForPosition() { return m_bIgnoreAnchorPointForPosition; }

int CCNode::getTag() const { return m_nTag; }
void CCNode::setTag(int tag) { m_nTag = tag; }
void* CCNode::getUserData() { return m_pUserData; }
void CCNode::setUserData(void* p) { m_pUserData = p; }
CCObject* CCNode::getUserObject() { return m_pUserObject; }

void CCNode::setUserObject(CCObject* p)
{
    // Retained before the old one is released, so that setting the same object again cannot free
    // it in between.
    CC_SAFE_RETAIN(p);
    CC_SAFE_RELEASE(m_pUserObject);
    m_pUserObject = p;
}

CCGLProgram* CCNode::getShaderProgram() { return m_pShaderProgram; }

void CCNode::setShaderProgram(CCGLProgram* p)
{
    CC_SAFE_RETAIN(p);
    CC_SAFE_RELEASE(m_pShaderProgram);
    m_pShaderProgram = p;
}

bool CCNode::isRunning() { return m_bRunning; }

CCArray* CCNode::getChildren() { return m_pChildren; }
unsigned int CCNode::getChildrenCount() const { return m_pChildren ? m_pChildren->count() : 0; }
void CCNode::setParent(CCNode* parent)
{
    m_pParent = parent;
    // At a new place in the tree the node's events start over (a handler that moves its node
    // elsewhere makes it enter again).
    m_uEventsUnderway = 0;
}
CCNode* CCNode::getParent() { return m_pParent; }

void CCNode::childrenAlloc()
{
    // The array comes autoreleased, and the retain makes it the node's own. The old pointer is
    // overwritten without a release, so m_pChildren must hold nothing when this is called.
    m_pChildren = CCArray::createWithCapacity(4);
    m_pChildren->retain();
}

CCNode* CCNode::getChildByTag(int tag)
{
    CCAssert(tag != kCCNodeTagInvalid, "Invalid tag");
    CCObject* child = NULL;
    // When several children share a tag, the first in the list is returned; the list order changes
    // when sortAllChildren runs.
    CCARRAY_FOREACH(m_pChildren, child) {
        CCNode* node = static_cast<CCNode*>(child);
        if (node->m_nTag == tag) return node;
    }
    return NULL;
}

// Whether node is this node or one of its ancestors: as a child of this node, it would make
// the tree a cycle. A node without children is no one's ancestor, so that growing a long chain
// at its end does not walk the chain each time.
bool CCNode::isSelfOrAncestor(CCNode* node)
{
    if (node == this) return true;
    if (!node->m_pChildren || node->m_pChildren->count() == 0) return false;
    // The walk goes up from this node to the root, so its cost grows with the depth of this node
    // and not with the size of the child's subtree.
    for (CCNode* n = m_pParent; n != NULL; n = n->m_pParent) {
        if (n == node) return true;
    }
    return false;
}

void CCNode::addChild(CCNode* child, int zOrder, int tag)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    CCAssert(child == NULL || child->m_pParent == NULL, "child already added. It can't be added again");
    CCAssert(child == NULL || !isSelfOrAncestor(child), "child is this node or one of its ancestors. It can't be added to it");
    // The conditions are tested again because CCAssert can be compiled out; a refused child leaves
    // both nodes unchanged. The parent test comes before the ancestor walk and spares it for a
    // child that is already in a tree.
    if (!child || child->m_pParent || isSelfOrAncestor(child)) return;
    if (!m_pChildren) childrenAlloc();
    insertChild(child, zOrder);
    child->m_nTag = tag;
    // The parent is set before the events below, since a handler may call removeFromParent and the
    // check after onEnter compares this pointer.
    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    if (m_bRunning) {
        // The child's enter handler may take it out of this node, or free this node.
        CCObjectHold holdThis(this);
        CCObjectHold holdChild(child);
        child->onEnter();
        // The second event is sent only if the enter handler left the child here and this node is
        // still running.
        if (m_bRunning && child->m_pParent == this) child->onEnterTransitionDidFinish();
    }
}

void CCNode::addChild(CCNode* child, int zOrder)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    if (child) addChild(child, zOrder, child->m_nTag);
}

void CCNode::addChild(CCNode* child)
{
    CCAssert(child != NULL, "Argument must be non-nil");
    if (child) addChild(child, child->m_nZOrder, child->m_nTag);
}

void CCNode::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void CCNode::removeFromParentAndCleanup(bool cleanup)
{
    if (m_pParent) m_pParent->removeChild(this, cleanup);
}

void CCNode::removeChild(CCNode* child)
{
    removeChild(child, true);
}

void CCNode::removeChild(CCNode* child, bool cleanup)
{
    if (!m_pChildren || !child) return;
    // A node that is not a direct child is ignored without a message, so a child whose handler has
    // already removed it can be removed again without effect.
    if (m_pChildren->containsObject(child)) detachChild(child, cleanup);
}

void CCNode::removeChildByTag(int tag)
{
    removeChildByTag(tag, true);
}

void CCNode::removeChildByTag(int tag, bool cleanup)
{
    CCAssert(tag != kCCNodeTagInvalid, "Invalid tag");
    CCNode* child = getChildByTag(tag);
    if (!child) CCLog("cocos2d: removeChildByTag(tag = %d): child not found!", tag);
    else removeChild(child, cleanup);
}

void CCNode::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void CCNode::removeAllChildrenWithCleanup(bool cleanup)
{
    if (!m_pChildren || m_pChildren->count() == 0) return;
    // A child's handler may free this node.
    CCObjectHold holdThis(this);
    // The old array keeps every child alive until all have been told, then drops them
    // together as it goes.
    CCArray* children = m_pChildren;
    // The new array is in place before the first event. A child that a handler adds goes into the
    // new array and survives this call, and a removeChild for one of the old children finds
    // nothing there, so the loop below remains the one that finishes them.
    m_pChildren = NULL;
    childrenAlloc();
    CCObject* obj = NULL;
    CCARRAY_FOREACH(children, obj) {
        CCNode* child = static_cast<CCNode*>(obj);
        if (m_bRunning) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) child->cleanup();
        // Until this point the child still names this node as its parent, so addChild elsewhere
        // refuses it while its events are being sent.
        child->setParent(NULL);
    }
    releaseChildrenArray(children);
}

void CCNode::detachChild(CCNode* child, bool doCleanup)
{
    // The child's handlers may free this node or the child, or take the child out themselves
    // (then they have done what is left here).
    CCObjectHold holdThis(this);
    CCObjectHold holdChild(child);
    if (m_bRunning) {
        child->onExitTransitionDidStart();
        // Each early return means that a handler has already detached the child. Going on would
        // send events to a node that may by now belong to another parent, or clear that parent's
        // pointer.
        if (child->m_pParent != this) return;
        child->onExit();
        if (child->m_pParent != this) return;
    }
    if (doCleanup) child->cleanup();
    if (child->m_pParent != this) return;
    child->setParent(NULL);
    // This drops the array's reference to the child; holdChild keeps the child valid until the
    // function returns.
    if (m_pChildren) m_pChildren->removeObject(child);
}

void CCNode::insertChild(CCNode* child, int z)
{
    // The child is appended whatever its z is, and the list is put in drawing order at the next
    // sortAllChildren. Until then the list order need not match the z order.
    m_bReorderChildDirty = true;
    m_pChildren->addObject(child);
    child->_setZOrder(z);
}

void CCNode::reorderChild(CCNode* child, int zOrder)
{
    CCAssert(child != NULL, "Child must be non-nil");
    if (!child) return;
    m_bReorderChildDirty = true;
    // A fresh arrival number is higher than those handed out before, so the child goes after its
    // siblings of the same z.
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_setZOrder(zOrder);
}

void CCNode::sortAllChildren()
{
    if (!m_bReorderChildDirty || !m_pChildren) return;
    std::vector<CCObject*>& items = m_pChildren->objects();
    // Lower z comes first, then the lower arrival number. Visited nodes have arrival number 0 and
    // new numbers start at 1. Take two visited children with z 0 and newcomers with z 0, number 7,
    // and z -1, number 8: the result is the z -1 child, the two old ones in their former order,
    // which the stable sort keeps, and then number 7.
    std::stable_sort(items.begin(), items.end(), [](CCObject* a, CCObject* b) {
        CCNode* x = static_cast<CCNode*>(a);
        CCNode* y = static_cast<CCNode*>(b);
        if (x->m_nZOrder != y->m_nZOrder) return x->m_nZOrder < y->m_nZOrder;
        return x->m_uOrderOfArrival < y->m_uOrderOfArrival;
    });
    m_bReorderChildDirty = false;
}

void CCNode::draw()
{
}

void CCNode::visit()
{
    // This returns before the push, so the matrix stack stays balanced; the children of an
    // invisible node are not visited either.
    if (!m_bVisible) return;
    kmGLPushMatrix();
    transform();
    if (m_pChildren && m_pChildren->count() > 0) {
        sortAllChildren();
        // Drawing calls no scripts, so the list stays put; the bounds are checked anyway.
        std::vector<CCObject*>& children = m_pChildren->objects();
        size_t i = 0;
        // The list is sorted, so the first child with z of 0 or more ends the part drawn behind
        // this node. With z values -1, 0 and 3 the loop visits the first and stops at i = 1; then
        // the node draws itself, and the second loop visits the other two.
        for (; i < children.size(); ++i) {
            CCNode* node = static_cast<CCNode*>(children[i]);
            if (node->m_nZOrder < 0) node->visit();
            else break;
        }
        draw();
        for (; i < children.size(); ++i) static_cast<CCNode*>(children[i])->visit();
    } else {
        draw();
    }
    // The order among siblings is now held by their places in the list. With the number back at 0,
    // equal siblings keep those places in the next stable sort, and later arrivals follow them.
    m_uOrderOfArrival = 0;
    kmGLPopMatrix();
}

void CCNode::transformAncestors()
{
    if (m_pParent) {
        // The recursion reaches the root first, so the matrices are multiplied from the root down
        // to the parent. This node's own matrix is not included.
        m_pParent->transformAncestors();
        m_pParent->transform();
    }
}

void CCNode::transform()
{
    kmMat4 transfrom4x4;
    CCAffineTransform tmpAffine = nodeToParentTransform();
    CGAffineToGL(&tmpAffine, transfrom4x4.mat);
    // Element 14 is the z translation of a column-major 4 x 4 matrix; the 2D transform has no
    // value for it, so the node's vertex z goes there.
    transfrom4x4.mat[14] = m_fVertexZ;
    kmGLMultMatrix(&transfrom4x4);
}

void CCNode::updateTransform()
{
    CCObject* child = NULL;
    CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->updateTransform(); }
}

// One node event under way: holds the node while the event runs (its handler, or a child's,
// may drop every other reference to it) and marks the event on it, so that a handler that
// takes the node out of the tree does not get the same event again from inside itself (while
// the node is still at the place the event began at).
class CCNode::EventScope {
public:
    // Each event number has its own bit, so different events can be under way on one node at once:
    // number 2 uses mask 4. The number must be smaller than the bit width of unsigned int.
    EventScope(CCNode* node, int nAction) : m_pNode(node), m_uBit(1u << nAction)
    {
        m_bNested = (node->m_uEventsUnderway & m_uBit) != 0;
        if (m_bNested) return;
        node->m_uEventsUnderway |= m_uBit;
        node->retain();
    }
    ~EventScope()
    {
        // A nested scope set no bit and took no reference, so it must undo neither; the outer
        // scope still needs both.
        if (m_bNested) return;
        // The bit is cleared before the release, because the release may free the node.
        m_pNode->m_uEventsUnderway &= ~m_uBit;
        m_pNode->release();
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

    // The same event is already under way for the node: nothing is to be done.
    bool nested() const { return m_bNested; }

private:
    CCNode* m_pNode;
    unsigned int m_uBit;
    bool m_bNested;
};

void CCNode::sendScriptEvent(int nAction)
{
    if (m_nScriptHandler) {
        if (CCScriptEngineProtocol* engine = scriptEngine()) engine->executeNodeEvent(this, nAction);
    }
}

// The children are walked as the list stands when each is reached: a handler may change it.

void CCNode::onEnter()
{
    EventScope scope(this, kCCNodeOnEnter);
    if (scope.nested()) return;
    CCObject* child = NULL;
    // The children enter while this node is still marked as not running. A child added to this
    // node meanwhile gets no enter event from addChild; it is appended to the list, where this
    // walk reaches it.
    CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->onEnter(); }
    resumeSchedulerAndActions();
    // Set before the script event, so that a child added by the handler is entered at once by
    // addChild, and an action or timer started there is not added as paused.
    m_bRunning = true;
    sendScriptEvent(kCCNodeOnEnter);
}

void CCNode::onEnterTransitionDidFinish()
{
    EventScope scope(this, kCCNodeOnEnterTransitionDidFinish);
    if (scope.nested()) return;
    CCObject* child = NULL;
    CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->onEnterTransitionDidFinish(); }
    sendScriptEvent(kCCNodeOnEnterTransitionDidFinish);
}

void CCNode::onExitTransitionDidStart()
{
    EventScope scope(this, kCCNodeOnExitTransitionDidStart);
    if (scope.nested()) return;
    CCObject* child = NULL;
    CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->onExitTransitionDidStart(); }
    sendScriptEvent(kCCNodeOnExitTransitionDidStart);
}

void CCNode::onExit()
{
    EventScope scope(this, kCCNodeOnExit);
    if (scope.nested()) return;
    // The order is the reverse of onEnter: this node stops and its handler runs first, and the
    // children exit afterwards. Timers and actions are paused and not removed, so a node taken out
    // without cleanup continues with them when it enters again.
    pauseSchedulerAndActions();
    m_bRunning = false;
    sendScriptEvent(kCCNodeOnExit);
    CCObject* child = NULL;
    CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->onExit(); }
}

void CCNode::cleanup()
{
    EventScope scope(this, kCCNodeOnCleanup);
    if (scope.nested()) return;
    // The scheduler and the action manager retain their targets, so a node with timers or actions
    // left would be kept alive by them after it has been removed from the tree.
    stopAllActions();
    unscheduleAllSelectors();
    sendScriptEvent(kCCNodeOnCleanup);
    CCObject* child = NULL;
    CCARRAY_FOREACH(m_pChildren, child) { static_cast<CCNode*>(child)->cleanup(); }
}

void CCNode::registerScriptHandler(int nHandler)
{
    // The old handler is given back to the engine before its handle is overwritten; a handle of 0
    // stands for no handler.
    unregisterScriptHandler();
    m_nScriptHandler = nHandler;
}

void CCNode::unregisterScriptHandler()
{
    if (m_nScriptHandler) {
        if (CCScriptEngineProtocol* engine = scriptEngine()) engine->removeScriptHandler(m_nScriptHandler);
        m_nScriptHandler = 0;
    }
}

CCRect CCNode::boundingBox()
{
    CCRect rect(0, 0, m_obContentSize.width, m_obContentSize.height);
    // The result is in the parent's coordinates and is the upright rectangle around the
    // transformed corners: a node of 100 x 50 turned by 90 degrees gives one of 50 x 100, apart
    // from rounding.
    return CCRectApplyAffineTransform(rect, nodeToParentTransform());
}

CCActionManager* CCNode::getActionManager()
{
    return CCDirector::sharedDirector()->getActionManager();
}

CCAction* CCNode::runAction(CCAction* action)
{
    CCAssert(action != NULL, "Argument must be non-nil");
    if (!action) return NULL;
    // For a node that is not running the action is added as paused, and onEnter sets it going. If
    // the node already has actions, their shared paused state applies instead.
    getActionManager()->addAction(action, this, !m_bRunning);
    return action;
}

void CCNode::stopAllActions()
{
    getActionManager()->removeAllActionsFromTarget(this);
}

void CCNode::stopAction(CCAction* action)
{
    // The manager looks the action up by the action's original target and not by this node, so an
    // action running on another node is stopped as well.
    getActionManager()->removeAction(action);
}

void CCNode::stopActionByTag(int tag)
{
    CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
    getActionManager()->removeActionByTag(static_cast<unsigned int>(tag), this);
}

CCAction* CCNode::getActionByTag(int tag)
{
    CCAssert(tag != kCCActionTagInvalid, "Invalid tag");
    return getActionManager()->getActionByTag(static_cast<unsigned int>(tag), this);
}

unsigned int CCNode::numberOfRunningActions()
{
    return getActionManager()->numberOfRunningActionsInTarget(this);
}

CCSize CCNode::getTextureSize()
{
    return m_obContentSize;
}

void CCNode::setScheduler(CCScheduler* scheduler)
{
    if (scheduler != m_pScheduler) {
        // Timers are not carried over to the new scheduler. They must be removed while
        // m_pScheduler still names the old one, which otherwise would keep calling and retaining
        // this node.
        unscheduleAllSelectors();
        CC_SAFE_RETAIN(scheduler);
        CC_SAFE_RELEASE(m_pScheduler);
        m_pScheduler = scheduler;
    }
}

CCScheduler* CCNode::getScheduler() { return m_pScheduler; }

bool CCNode::isScheduled(SEL_SCHEDULE selector)
{
    return m_pScheduler && m_pScheduler->isScheduled(selector, this);
}

void CCNode::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void CCNode::scheduleUpdateWithPriority(int priority)
{
    // Added as paused while the node is not running; onEnter resumes it.
    if (m_pScheduler) m_pScheduler->scheduleUpdateForTarget(this, priority, !m_bRunning);
}

void CCNode::scheduleUpdateWithPriorityLua(int nHandler, int priority)
{
    // This has to come before the assignment, because it gives the stored handle back to the
    // engine and would otherwise give back the new one.
    unscheduleUpdate();
    m_nUpdateScriptHandler = nHandler;
    if (m_pScheduler) m_pScheduler->scheduleUpdateForTarget(this, priority, !m_bRunning);
}

void CCNode::unscheduleUpdate()
{
    if (m_pScheduler) m_pScheduler->unscheduleUpdateForTarget(this);
    if (m_nUpdateScriptHandler) {
        if (CCScriptEngineProtocol* engine = scriptEngine()) engine->removeScriptHandler(m_nUpdateScriptHandler);
        m_nUpdateScriptHandler = 0;
    }
}

void CCNode::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, kCCRepeatForever, 0.0f);
}

void CCNode::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, kCCRepeatForever, 0.0f);
}

void CCNode::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    CCAssert(selector, "Argument must be non-nil");
    CCAssert(interval >= 0, "Argument must be positive");
    if (!selector || !m_pScheduler) return;
    // repeat counts the calls after the first, so a repeat of 2 gives three calls in total. For a
    // selector that is already scheduled on this node, the scheduler changes just the interval and
    // ignores the new repeat and delay.
    m_pScheduler->scheduleSelector(selector, this, interval, repeat, delay, !m_bRunning);
}

void CCNode::scheduleOnce(SEL_SCHEDULE selector, float delay)
{
    // A repeat of 0 leaves the single first call, made after the delay.
    schedule(selector, 0.0f, 0, delay);
}

void CCNode::unschedule(SEL_SCHEDULE selector)
{
    if (selector && m_pScheduler) m_pScheduler->unscheduleSelector(selector, this);
}

void CCNode::unscheduleAllSelectors()
{
    if (m_pScheduler) m_pScheduler->unscheduleAllForTarget(this);
}

void CCNode::resumeSchedulerAndActions()
{
    // The node may have entries in both places, so they are resumed together here and paused
    // together in pauseSchedulerAndActions; the scheduler may be null, the action manager comes
    // from the director.
    if (m_pScheduler) m_pScheduler->resumeTarget(this);
    getActionManager()->resumeTarget(this);
}

void CCNode::pauseSchedulerAndActions()
{
    if (m_pScheduler) m_pScheduler->pauseTarget(this);
    getActionManager()->pauseTarget(this);
}

void CCNode::update(float fDelta)
{
    // The scheduler calls this each frame after one of the scheduleUpdate methods. Without a
    // script handle the base does nothing.
    if (m_nUpdateScriptHandler) {
        if (CCScriptEngineProtocol* engine = scriptEngine()) engine->executeSchedule(m_nUpdateScriptHandler, fDelta, this);
    }
}

CCAffineTransform CCNode::nodeToParentTransform()
{
    if (m_bTransformDirty) {
        float x = m_obPosition.x;
        float y = m_obPosition.y;
        // Adding the anchor offset here cancels its subtraction further down, so an unscaled and
        // unrotated node has its lower left corner at the position. With scaling or rotation the
        // anchor remains the fixed point, and the corner moves.
        if (m_bIgnoreAnchorPointForPosition) {
            x += m_obAnchorPointInPoints.x;
            y += m_obAnchorPointInPoints.y;
        }
        float cx = 1, sx = 0, cy = 1, sy = 0;
        if (m_fRotationX || m_fRotationY) {
            // Rotation is given in degrees and counts clockwise, hence the minus: 90 degrees turns
            // the point (1, 0) into (0, -1) with y pointing up. The Y angle turns the node's x
            // axis and the X angle its y axis, so equal angles give a plain rotation and different
            // ones slant the node.
            const float radiansX = -CC_DEGREES_TO_RADIANS(m_fRotationX);
            const float radiansY = -CC_DEGREES_TO_RADIANS(m_fRotationY);
            cx = std::cos(radiansX);
            sx = std::sin(radiansX);
            cy = std::cos(radiansY);
            sy = std::sin(radiansY);
        }
        const bool needsSkewMatrix = m_fSkewX || m_fSkewY;
        if (!needsSkewMatrix && !m_obAnchorPointInPoints.equals(CCPointZero)) {
            // Moves the origin so that the anchor lands on the position. With position (200, 100),
            // anchor (50, 25) in points, scale 2 and no rotation, x = 200 - 50 * 2 = 100 and y =
            // 100 - 25 * 2 = 50; the anchor then maps to 50 * 2 + 100 = 200 and 25 * 2 + 50 = 100.
            x += cy * -m_obAnchorPointInPoints.x * m_fScaleX + -sx * -m_obAnchorPointInPoints.y * m_fScaleY;
            y += sy * -m_obAnchorPointInPoints.x * m_fScaleX + cx * -m_obAnchorPointInPoints.y * m_fScaleY;
        }
        m_sTransform = CCAffineTransformMake(cy * m_fScaleX, sy * m_fScaleX, -sx * m_fScaleY, cx * m_fScaleY, x, y);
        if (needsSkewMatrix) {
            CCAffineTransform skew = CCAffineTransformMake(1.0f, std::tan(CC_DEGREES_TO_RADIANS(m_fSkewY)),
                                                           std::tan(CC_DEGREES_TO_RADIANS(m_fSkewX)), 1.0f, 0.0f, 0.0f);
            // The skew acts on a point before scale, rotation and position do. The anchor
            // therefore has to be subtracted ahead of the skew, which the translation below does,
            // and the shortcut above is left out for skewed nodes.
            m_sTransform = CCAffineTransformConcat(skew, m_sTransform);
            if (!m_obAnchorPointInPoints.equals(CCPointZero))
                m_sTransform = CCAffineTransformTranslate(m_sTransform, -m_obAnchorPointInPoints.x, -m_obAnchorPointInPoints.y);
        }
        if (m_bAdditionalTransformDirty) {
            // The extra transform is applied after the node's own, so it works in the parent's
            // coordinates.
            m_sTransform = CCAffineTransformConcat(m_sTransform, m_sAdditionalTransform);
            m_bAdditionalTransformDirty = false;
        }
        m_bTransformDirty = false;
    }
    return m_sTransform;
}

void CCNode::setAdditionalTransform(const CCAffineTransform& additionalTransform)
{
    m_sAdditionalTransform = additionalTransform;
    m_bTransformDirty = true;
    m_bAdditionalTransformDirty = true;
}

CCAffineTransform CCNode::parentToNodeTransform()
{
    // The inverse has a flag of its own because nodeToParentTransform clears just the forward one.
    // With a shared flag, drawing the node would make an outdated inverse look current.
    if (m_bInverseDirty) {
        m_sInverse = CCAffineTransformInvert(nodeToParentTransform());
        m_bInverseDirty = false;
    }
    return m_sInverse;
}

CCAffineTransform CCNode::nodeToWorldTransform()
{
    CCAffineTransform t = nodeToParentTransform();
    // Applies the node's own matrix first and then each parent's up to the root. The product is
    // not cached, so a call costs one multiplication per ancestor.
    for (CCNode* p = m_pParent; p != NULL; p = p->getParent()) t = CCAffineTransformConcat(t, p->nodeToParentTransform());
    return t;
}

CCAffineTransform CCNode::worldToNodeTransform()
{
    return CCAffineTransformInvert(nodeToWorldTransform());
}

CCPoint CCNode::convertToNodeSpace(const CCPoint& worldPoint)
{
    return CCPointApplyAffineTransform(worldPoint, worldToNodeTransform());
}

CCPoint CCNode::convertToWorldSpace(const CCPoint& nodePoint)
{
    return CCPointApplyAffineTransform(nodePoint, nodeToWorldTransform());
}

CCPoint CCNode::convertToNodeSpaceAR(const CCPoint& worldPoint)
{
    // Gives the point relative to the anchor instead of the lower left corner. For a node without
    // a parent at (200, 100) with scale 2 and anchor (50, 25) in points, the world point (200,
    // 100) becomes (50, 25) in node space and (0, 0) here.
    return convertToNodeSpace(worldPoint) - m_obAnchorPointInPoints;
}

CCPoint CCNode::convertToWorldSpaceAR(const CCPoint& nodePoint)
{
    return convertToWorldSpace(nodePoint + m_obAnchorPointInPoints);
}

CCPoint CCNode::convertToWindowSpace(const CCPoint& nodePoint)
{
    // The point passes through world space first, since convertToUI works from there.
    return CCDirector::sharedDirector()->convertToUI(convertToWorldSpace(nodePoint));
}

// CCNodeRGBA

CCNodeRGBA::CCNodeRGBA()
    : _displayedOpacity(255), _realOpacity(255), _displayedColor(ccWHITE), _realColor(ccWHITE),
      _cascadeColorEnabled(false), _cascadeOpacityEnabled(false)
{
}

CCNodeRGBA::~CCNodeRGBA() = default;

bool CCNodeRGBA::init()
{
    if (!CCNode::init()) return false;
    _displayedOpacity = _realOpacity = 255;
    _displayedColor = _realColor = ccWHITE;
    _cascadeOpacityEnabled = _cascadeColorEnabled = false;
    return true;
}

GLubyte CCNodeRGBA::getOpacity() { return _realOpacity; }
GLubyte CCNodeRGBA::getDisplayedOpacity() { return _displayedOpacity; }

void CCNodeRGBA::setOpacity(GLubyte opacity)
{
    _displayedOpacity = _realOpacity = opacity;
    // The real value is what was set on this node, the displayed one is that value scaled by the
    // parent's. With cascading off here, the two stay equal after this call and the children are
    // not touched.
    if (_cascadeOpacityEnabled) updateDisplayedOpacity(ccCascadedParentOpacity(m_pParent));
}

void CCNodeRGBA::updateDisplayedOpacity(GLubyte parentOpacity)
{
    // Dividing by 255.0 treats opacity as a fraction, and the cast cuts off the rest: 128 under a
    // parent of 128 gives 64.25, so 64. A parent value of 255 leaves the node's own value
    // unchanged.
    _displayedOpacity = static_cast<GLubyte>(_realOpacity * parentOpacity / 255.0);
    // Children receive the displayed value, which already contains the factors from above; a child
    // of opacity 200 below that 64 shows 50.
    if (_cascadeOpacityEnabled) ccCascadeOpacityToChildren(m_pChildren, _displayedOpacity);
}

bool CCNodeRGBA::isCascadeOpacityEnabled() { return _cascadeOpacityEnabled; }
// Switching the flag recomputes nothing; displayed values follow at the next setOpacity or
// updateDisplayedOpacity.
void CCNodeRGBA::setCascadeOpacityEnabled(bool v) { _cascadeOpacityEnabled = v; }
const ccColor3B& CCNodeRGBA::getColor() { return _realColor; }
const ccColor3B& CCNodeRGBA::getDisplayedColor() { return _displayedColor; }

void CCNodeRGBA::setColor(const ccColor3B& color)
{
    _displayedColor = _realColor = color;
    // Works like setOpacity: the parent's colour comes in, and the result goes on to the children,
    // when cascading is on for this node.
    if (_cascadeColorEnabled) updateDisplayedColor(ccCascadedParentColor(m_pParent));
}

void CCNodeRGBA::updateDisplayedColor(const ccColor3B& parentColor)
{
    _displayedColor = ccColorModulate(_realColor, parentColor);
    if (_cascadeColorEnabled) ccCascadeColorToChildren(m_pChildren, _displayedColor);
}

bool CCNodeRGBA::isCascadeColorEnabled() { return _cascadeColorEnabled; }
void CCNodeRGBA::setCascadeColorEnabled(bool v) { _cascadeColorEnabled = v; }

GLubyte ccCascadedParentOpacity(CCNode* parent)
{
    // The cast gives null for a missing parent and for one without the colour protocol. Both then
    // count as fully opaque, as does a parent that does not cascade.
    CCRGBAProtocol* rgba = dynamic_cast<CCRGBAProtocol*>(parent);
    return rgba && rgba->isCascadeOpacityEnabled() ? rgba->getDisplayedOpacity() : 255;
}

ccColor3B ccCascadedParentColor(CCNode* parent)
{
    CCRGBAProtocol* rgba = dynamic_cast<CCRGBAProtocol*>(parent);
    // White is the neutral factor for ccColorModulate, as 255 is for opacity.
    return rgba && rgba->isCascadeColorEnabled() ? rgba->getDisplayedColor() : ccWHITE;
}

void ccCascadeOpacityToChildren(CCArray* children, GLubyte opacity)
{
    CCObject* obj = NULL;
    CCARRAY_FOREACH(children, obj) {
        // A child without the colour protocol is skipped, and the cascade does not go on to the
        // nodes below it.
        if (CCRGBAProtocol* item = dynamic_cast<CCRGBAProtocol*>(obj)) item->updateDisplayedOpacity(opacity);
    }
}

void ccCascadeColorToChildren(CCArray* children, const ccColor3B& color)
{
    CCObject* obj = NULL;
    CCARRAY_FOREACH(children, obj) {
        if (CCRGBAProtocol* item = dynamic_cast<CCRGBAProtocol*>(obj)) item->updateDisplayedColor(color);
    }
}

ccColor3B ccColorModulate(const ccColor3B& color, const ccColor3B& by)
{
    ccColor3B out;
    // Each channel is scaled separately and rounded down: 200 by 128 gives 100.39, stored as 100.
    // By white the colour stays the same, by black it becomes black.
    out.r = static_cast<GLubyte>(color.r * by.r / 255.0);
    out.g = static_cast<GLubyte>(color.g * by.g / 255.0);
    out.b = static_cast<GLubyte>(color.b * by.b / 255.0);
    return out;
}

NS_CC_END
