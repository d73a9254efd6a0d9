#pragma once
// An action changes a node over time. The action manager starts it on a target, steps it
// every frame while its target runs, asks isDone after each step and stops and drops it when
// done. Main thread only.
#include "CCObject.h"

NS_CC_BEGIN

class CCNode;

enum {
    kCCActionTagInvalid = -1,
};

class CCAction : public CCObject {
public:
    CCAction();
    ~CCAction() override;

    static CCAction* create();  // autoreleased

    // The engine's copy pattern; the copy carries the tag.
    CCObject* copyWithZone(CCZone* pZone) override;

    // True once the action has nothing more to do (the base: true).
    virtual bool isDone(void);
    // Called by the action manager before the first step.
    virtual void startWithTarget(CCNode* pTarget);
    // Called by the action manager when the action ends or is removed; clears the target.
    virtual void stop(void);
    // Called every frame with the seconds since the last one.
    virtual void step(float dt);
    // Called with the progress in [0, 1] by timed actions.
    void update(float time) override;

    CCNode* getTarget() { return m_pTarget; }
    // The node the action moves; not retained (the action manager keeps it alive).
    void setTarget(CCNode* pTarget) { m_pTarget = pTarget; }
    CCNode* getOriginalTarget() { return m_pOriginalTarget; }
    void setOriginalTarget(CCNode* pOriginalTarget) { m_pOriginalTarget = pOriginalTarget; }
    int getTag() { return m_nTag; }
    void setTag(int nTag) { m_nTag = nTag; }

protected:
    CCNode* m_pOriginalTarget;
    CCNode* m_pTarget;
    int m_nTag;
};

NS_CC_END
