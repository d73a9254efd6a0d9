#pragma once
// Keeps its target at the position of another node (the position value as it is, whatever
// the two parents) for as long as that node is running; the step in which the followed node
// is found not running is the last. No duration: it ends then or when stopped.
// The followed node is retained for the action's whole life. Main thread only.
#include "CCAction.h"

NS_CC_BEGIN

class CCLinkPosition : public CCAction {
public:
    // An autoreleased action following pNode; NULL (after the assertion) for a NULL node.
    static CCLinkPosition* create(CCNode* pNode);

    CCLinkPosition();
    ~CCLinkPosition() override;

    bool initWithTarget(CCNode* pNode);

    CCObject* copyWithZone(CCZone* pZone) override;
    void step(float dt) override;
    bool isDone(void) override;
    void stop(void) override;

    CCNode* getLinkedNode() { return m_pLinkedNode; }

protected:
    CCNode* m_pLinkedNode;
};

NS_CC_END
