/*
 * Steps actions frame by frame, grouped in one live element per target that holds a reference to
 * the target and an array of its actions. Calls such as addAction and pauseTarget reach that
 * element through find. Removal has two stages: dropElement empties and marks the element, and
 * purgeRemoved later releases and deletes it. While update runs, m_bUpdating holds the second
 * stage back, so that the element being stepped stays valid whatever the actions do.
 */
#include "CCActionManager.h"

#include <algorithm>

#include "CCAction.h"
#include "CCArray.h"
#include "CCNode.h"
#include "ccMacros.h"

NS_CC_BEGIN

CCActionManager::CCActionManager() : m_bUpdating(false) {}

CCActionManager::~CCActionManager()
{
    // With the flag down, dropElement purges at once and the targets are released here.
    m_bUpdating = false;
    removeAllActions();
    purgeRemoved();
}

CCActionManager::Element* CCActionManager::find(CCObject* target)
{
    // Marked elements are passed over, so a target that lost its actions during a step and is
    // given a new one gets a fresh element.
    for (Element* e : m_elements) {
        if (e->target == target && !e->removed) return e;
    }
    return NULL;
}

void CCActionManager::addAction(CCAction* pAction, CCNode* pTarget, bool paused)
{
    CCAssert(pAction != NULL, "");
    CCAssert(pTarget != NULL, "");
    if (!pAction || !pTarget) return;
    Element* element = find(pTarget);
    // The paused argument counts for a new element alone; a target that already has actions keeps
    // its present state.
    if (!element) {
        element = new Element{pTarget, new CCArray(), paused, false};
        pTarget->retain();
        m_elements.push_back(element);
    }
    CCAssert(!element->actions->containsObject(pAction), "");
    element->actions->addObject(pAction);
    pAction->startWithTarget(pTarget);
}

void CCActionManager::dropElement(Element* element)
{
    // The actions go with the element; while the manager steps, the element itself (and
    // the target's reference) stays until the step is over.
    element->actions->removeAllObjects();
    element->removed = true;
    if (!m_bUpdating) purgeRemoved();
}

void CCActionManager::purgeRemoved()
{
    std::vector<Element*> keep;
    std::vector<Element*> gone;
    for (Element* e : m_elements) (e->removed ? gone : keep).push_back(e);
    // The list is complete again before anything is released, because a release may run a
    // destructor that calls back into the manager.
    m_elements.swap(keep);
    for (Element* e : gone) {
        e->actions->release();
        e->target->release();
        delete e;
    }
}

void CCActionManager::removeAllActions()
{
    // Dropping an element rebuilds m_elements, so the loop walks a copy.
    const std::vector<Element*> elements = m_elements;
    for (Element* e : elements) {
        if (!e->removed) removeAllActionsFromTarget(e->target);
    }
}

void CCActionManager::removeAllActionsFromTarget(CCObject* pTarget)
{
    if (!pTarget) return;
    Element* element = find(pTarget);
    if (!element) return;
    // Removed actions are not stopped (only an action that is done is).
    dropElement(element);
}

void CCActionManager::removeActionAt(Element* element, unsigned int index)
{
    element->actions->removeObjectAtIndex(index);
    if (element->actions->count() == 0) dropElement(element);
}

void CCActionManager::removeAction(CCAction* pAction)
{
    if (!pAction) return;
    // stop leaves the original target set, so a stopped action can still be found. An action that
    // was never started has none, and nothing happens.
    Element* element = find(pAction->getOriginalTarget());
    if (!element) return;
    const unsigned int index = element->actions->indexOfObject(pAction);
    if (index != CC_INVALID_INDEX) removeActionAt(element, index);
}

void CCActionManager::removeActionByTag(unsigned int tag, CCObject* pTarget)
{
    Element* element = find(pTarget);
    if (!element) return;
    for (unsigned int i = 0; i < element->actions->count(); ++i) {
        CCAction* action = static_cast<CCAction*>(element->actions->objectAtIndex(i));
        if (action->getTag() == static_cast<int>(tag) && action->getOriginalTarget() == pTarget) {
            removeActionAt(element, i);
            // The first match ends the search; the element may already be deleted here if that was
            // its last action.
            return;
        }
    }
}

CCAction* CCActionManager::getActionByTag(unsigned int tag, CCObject* pTarget)
{
    Element* element = find(pTarget);
    if (!element) return NULL;
    CCObject* object = NULL;
    CCARRAY_FOREACH(element->actions, object) {
        CCAction* action = static_cast<CCAction*>(object);
        if (action->getTag() == static_cast<int>(tag)) return action;
    }
    return NULL;
}

unsigned int CCActionManager::numberOfRunningActionsInTarget(CCObject* pTarget)
{
    Element* element = find(pTarget);
    return element ? element->actions->count() : 0;
}

void CCActionManager::pauseTarget(CCObject* pTarget)
{
    if (Element* element = find(pTarget)) element->paused = true;
}

void CCActionManager::resumeTarget(CCObject* pTarget)
{
    if (Element* element = find(pTarget)) element->paused = false;
}

void CCActionManager::update(float dt)
{
    // An update called from inside a step must not purge, since the outer loop still uses its
    // element.
    const bool outer = !m_bUpdating;
    m_bUpdating = true;
    // Elements added during the step join at the end and are stepped too.
    for (size_t i = 0; i < m_elements.size(); ++i) {
        // Reached by index, because an action may add an element and make the vector reallocate.
        Element* element = m_elements[i];
        if (element->removed || element->paused) continue;
        for (unsigned int j = 0; j < element->actions->count();) {
            CCAction* action = static_cast<CCAction*>(element->actions->objectAtIndex(j));
            // The step may remove the action from its array, which could otherwise free it while
            // it runs.
            action->retain();
            action->step(dt);
            const bool stillThere = j < element->actions->count() && element->actions->objectAtIndex(j) == action;
            if (stillThere && action->isDone()) {
                action->stop();
                // stop may run code that removed it already.
                const unsigned int index = element->actions->indexOfObject(action);
                if (index != CC_INVALID_INDEX) removeActionAt(element, index);
                action->release();
                continue;
            }
            action->release();
            // With A, B, C and j = 1, if B removes itself, C moves to index 1, so j stays and C is
            // stepped next.
            if (stillThere) ++j;
        }
    }
    if (outer) {
        m_bUpdating = false;
        purgeRemoved();
    }
}

NS_CC_END
