#pragma once
// The scene graph's node: children ordered by z-order (then order of arrival), a tag,
// position, anchor point, content size, scale, rotation, skew and visibility; the transform
// is applied through the matrix stack while the tree is visited. Nodes schedule callbacks on
// the director's scheduler and forward their enter/exit/cleanup events to a script handler.
// Main thread only.
#include "CCAffineTransform.h"
#include "CCArray.h"
#include "CCGeometry.h"
#include "CCProtocols.h"
#include "ccGLStateCache.h"
#include "ccMacros.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCAction;
class CCActionManager;
class CCGLProgram;
class CCScheduler;

enum {
    kCCNodeTagInvalid = -1,
};

// Node events handed to the script engine's executeNodeEvent.
enum {
    kCCNodeOnEnter,
    kCCNodeOnExit,
    kCCNodeOnEnterTransitionDidFinish,
    kCCNodeOnExitTransitionDidStart,
    kCCNodeOnCleanup
};

class CCNode : public CCObject {
public:
    CCNode();
    ~CCNode() override;

    virtual bool init();
    static CCNode* create();  // autoreleased
    const char* description();

    // z-order among siblings; changing it through setZOrder reorders the parent's children.
    virtual void setZOrder(int zOrder);
    virtual void _setZOrder(int z);
    virtual int getZOrder();
    virtual void setVertexZ(float vertexZ);
    virtual float getVertexZ();

    virtual void setScaleX(float fScaleX);
    virtual float getScaleX();
    virtual void setScaleY(float fScaleY);
    virtual float getScaleY();
    virtual void setScale(float scale);
    virtual void setScale(float fScaleX, float fScaleY);
    virtual float getScale();  // asserts when scaleX != scaleY, answers scaleX

    virtual void setPosition(const CCPoint& position);
    virtual const CCPoint& getPosition();
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y);
    virtual void setPositionX(float x);
    virtual float getPositionX(void);
    virtual void setPositionY(float y);
    virtual float getPositionY(void);

    virtual void setSkewX(float fSkewX);
    virtual float getSkewX();
    virtual void setSkewY(float fSkewY);
    virtual float getSkewY();

    // Anchor point in [0, 1] of the content size; the point that sits at the position and
    // around which the node rotates and scales.
    virtual void setAnchorPoint(const CCPoint& anchorPoint);
    virtual const CCPoint& getAnchorPoint();
    virtual const CCPoint& getAnchorPointInPoints();

    virtual void setContentSize(const CCSize& contentSize);
    virtual const CCSize& getContentSize() const;

    virtual void setVisible(bool visible);
    virtual bool isVisible();

    // Degrees, clockwise.
    virtual void setRotation(float fRotation);
    virtual float getRotation();
    virtual void setRotationX(float fRotaionX);
    virtual float getRotationX();
    virtual void setRotationY(float fRotationY);
    virtual float getRotationY();

    virtual void setOrderOfArrival(unsigned int uOrderOfArrival);
    virtual unsigned int getOrderOfArrival();
    virtual void setGLServerState(ccGLServerState glServerState);
    virtual ccGLServerState getGLServerState();

    // When true the position is that of the lower-left corner, whatever the anchor point.
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition();

    // Children. addChild retains; a child that already has a parent, or that is this node or
    // one of its ancestors, is refused (assertion).
    virtual void addChild(CCNode* child);
    virtual void addChild(CCNode* child, int zOrder);
    virtual void addChild(CCNode* child, int zOrder, int tag);
    CCNode* getChildByTag(int tag);  // NULL when none
    virtual CCArray* getChildren();
    unsigned int getChildrenCount(void) const;
    virtual void setParent(CCNode* parent);
    virtual CCNode* getParent();

    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(CCNode* child);
    virtual void removeChild(CCNode* child, bool cleanup);
    virtual void removeChildByTag(int tag);
    virtual void removeChildByTag(int tag, bool cleanup);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(CCNode* child, int zOrder);
    virtual void sortAllChildren();

    virtual int getTag() const;
    virtual void setTag(int nTag);
    virtual void* getUserData();
    virtual void setUserData(void* pUserData);
    virtual CCObject* getUserObject();
    virtual void setUserObject(CCObject* pUserObject);  // retained

    virtual CCGLProgram* getShaderProgram();
    virtual void setShaderProgram(CCGLProgram* pShaderProgram);  // retained

    virtual bool isRunning();

    // The script function that receives this node's events ("enter", "exit", ...).
    virtual void registerScriptHandler(int handler);
    virtual void unregisterScriptHandler(void);
    inline int getScriptHandler() { return m_nScriptHandler; }

    // The node events, each passed on to the children and the script handler. A node is held
    // while an event runs (a handler may drop every other reference to it), and an event that
    // a handler causes again for the same node while it runs (by taking the node out of the
    // tree) is not delivered twice, unless the node has moved to another parent meanwhile.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Unschedules everything of this node and its children (and tells the script handler).
    virtual void cleanup(void);

    // Draws this node alone (the transform is already applied); nothing in the base.
    virtual void draw(void);
    // Applies the transform, visits the children below z 0, draws, then the other children.
    virtual void visit(void);

    // The bounding box in the parent's space.
    CCRect boundingBox(void);
    // The content size (sprites answer the same).
    virtual CCSize getTextureSize();

    // Actions, run by the director's action manager while the node runs.
    CCActionManager* getActionManager();
    // Starts the action on this node and returns it; NULL (assertion) for a NULL action.
    CCAction* runAction(CCAction* action);
    void stopAllActions(void);
    void stopAction(CCAction* action);
    void stopActionByTag(int tag);
    CCAction* getActionByTag(int tag);
    unsigned int numberOfRunningActions(void);

    virtual void setScheduler(CCScheduler* scheduler);
    virtual CCScheduler* getScheduler();

    bool isScheduled(SEL_SCHEDULE selector);
    void scheduleUpdate(void);
    void scheduleUpdateWithPriority(int priority);
    // Per-frame script function with a priority (replaces any earlier one).
    void scheduleUpdateWithPriorityLua(int nHandler, int priority);
    void unscheduleUpdate(void);
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void unschedule(SEL_SCHEDULE selector);
    void unscheduleAllSelectors(void);
    void resumeSchedulerAndActions(void);
    void pauseSchedulerAndActions(void);

    // Calls the per-frame script function when one is set.
    void update(float delta) override;

    // Applies this node's transform to the model-view matrix.
    void transform(void);
    void transformAncestors(void);
    virtual void updateTransform(void);

    virtual CCAffineTransform nodeToParentTransform(void);
    virtual CCAffineTransform parentToNodeTransform(void);
    virtual CCAffineTransform nodeToWorldTransform(void);
    virtual CCAffineTransform worldToNodeTransform(void);
    CCPoint convertToNodeSpace(const CCPoint& worldPoint);
    CCPoint convertToWorldSpace(const CCPoint& nodePoint);
    CCPoint convertToNodeSpaceAR(const CCPoint& worldPoint);
    CCPoint convertToWorldSpaceAR(const CCPoint& nodePoint);
    void setAdditionalTransform(const CCAffineTransform& additionalTransform);

private:
    class EventScope;
    void sendScriptEvent(int nAction);
    bool isSelfOrAncestor(CCNode* node);
    void childrenAlloc(void);
    // Releases a children array without recursing into the tree it frees.
    static void releaseChildrenArray(CCArray* children);
    void insertChild(CCNode* child, int z);
    void detachChild(CCNode* child, bool doCleanup);
    CCPoint convertToWindowSpace(const CCPoint& nodePoint);

protected:
    float m_fRotationX;
    float m_fRotationY;
    float m_fScaleX;
    float m_fScaleY;
    float m_fVertexZ;
    CCPoint m_obPosition;
    float m_fSkewX;
    float m_fSkewY;
    CCPoint m_obAnchorPointInPoints;
    CCPoint m_obAnchorPoint;
    CCSize m_obContentSize;
    CCAffineTransform m_sAdditionalTransform;
    CCAffineTransform m_sTransform;
    CCAffineTransform m_sInverse;
    int m_nZOrder;
    CCArray* m_pChildren;
    CCNode* m_pParent;
    int m_nTag;
    void* m_pUserData;
    CCObject* m_pUserObject;
    CCGLProgram* m_pShaderProgram;
    ccGLServerState m_eGLServerState;
    unsigned int m_uOrderOfArrival;
    CCScheduler* m_pScheduler;
    bool m_bRunning;
    bool m_bTransformDirty;
    bool m_bInverseDirty;
    bool m_bAdditionalTransformDirty;
    bool m_bVisible;
    bool m_bIgnoreAnchorPointForPosition;
    bool m_bReorderChildDirty;
    int m_nScriptHandler;
    int m_nUpdateScriptHandler;

private:
    unsigned int m_uEventsUnderway;  // a bit per node event under way at the node's present place
};

// A node with colour and opacity, optionally cascaded to its children.
class CCNodeRGBA : public CCNode, public CCRGBAProtocol {
public:
    CCNodeRGBA();
    ~CCNodeRGBA() override;
    bool init() override;

    GLubyte getOpacity() override;
    GLubyte getDisplayedOpacity() override;
    void setOpacity(GLubyte opacity) override;
    void updateDisplayedOpacity(GLubyte parentOpacity) override;
    bool isCascadeOpacityEnabled() override;
    void setCascadeOpacityEnabled(bool cascadeOpacityEnabled) override;

    const ccColor3B& getColor(void) override;
    const ccColor3B& getDisplayedColor() override;
    void setColor(const ccColor3B& color) override;
    void updateDisplayedColor(const ccColor3B& parentColor) override;
    bool isCascadeColorEnabled() override;
    void setCascadeColorEnabled(bool cascadeColorEnabled) override;

    void setOpacityModifyRGB(bool bValue) override { CC_UNUSED_PARAM(bValue); }
    bool isOpacityModifyRGB() override { return false; }

protected:
    GLubyte _displayedOpacity;
    GLubyte _realOpacity;
    ccColor3B _displayedColor;
    ccColor3B _realColor;
    bool _cascadeColorEnabled;
    bool _cascadeOpacityEnabled;
};

// Colour and opacity cascading, shared by every node kind that carries colour.
// The parent's displayed opacity/colour when it cascades them; 255 / white otherwise.
GLubyte ccCascadedParentOpacity(CCNode* parent);
ccColor3B ccCascadedParentColor(CCNode* parent);
// Hands a displayed opacity/colour down to the children that carry colour.
void ccCascadeOpacityToChildren(CCArray* children, GLubyte opacity);
void ccCascadeColorToChildren(CCArray* children, const ccColor3B& color);
// Channel-by-channel product of two colours, each channel scaled to 0..255.
ccColor3B ccColorModulate(const ccColor3B& color, const ccColor3B& by);

NS_CC_END
