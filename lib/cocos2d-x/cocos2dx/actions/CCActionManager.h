#pragma once
// Runs actions: per target, in the order they were added. The director's scheduler calls
// update every frame (system priority). A target with actions is retained until its last
// action is removed; a paused target's actions do not step. Actions may be added or removed
// (also their own) while the manager steps them. Main thread only.
#include <vector>

#include "CCObject.h"

NS_CC_BEGIN

class CCAction;
class CCArray;
class CCNode;

class CCActionManager : public CCObject {
public:
    CCActionManager();
    ~CCActionManager() override;

    // Retains the action and starts it on the target.
    void addAction(CCAction* pAction, CCNode* pTarget, bool paused);
    void removeAllActions(void);
    void removeAllActionsFromTarget(CCObject* pTarget);
    void removeAction(CCAction* pAction);
    void removeActionByTag(unsigned int tag, CCObject* pTarget);
    CCAction* getActionByTag(unsigned int tag, CCObject* pTarget);  // NULL when none
    unsigned int numberOfRunningActionsInTarget(CCObject* pTarget);

    void pauseTarget(CCObject* pTarget);
    void resumeTarget(CCObject* pTarget);

    // Steps every action of every running target, then stops and drops those done.
    void update(float dt) override;

private:
    struct Element {
        CCObject* target;  // retained
        CCArray* actions;  // retained
        bool paused;
        bool removed;
    };
    Element* find(CCObject* target);
    void removeActionAt(Element* element, unsigned int index);
    void dropElement(Element* element);
    void purgeRemoved();

    std::vector<Element*> m_elements;
    bool m_bUpdating;
};

NS_CC_END
