/*
 * Keeps a list of observers and calls the matching ones when a notification is posted by name. An
 * observer is registered with either a selector or a script handler, and a non-zero handler is
 * what marks it as a script observer throughout. A post walks a copy of the list, filters by name
 * and object, then calls the selector directly or lets the script engine ask back for the handler
 * to run. Two fields carry state across nested posts: the nesting depth and the handler being
 * served. The list holds the references that keep observers alive.
 */
#include "CCNotificationCenter.h"

#include <cstring>
#include <vector>

#include "CCCommon.h"
#include "CCScriptSupport.h"

NS_CC_BEGIN

static CCNotificationCenter* s_sharedNotifCenter = NULL;

CCNotificationCenter::CCNotificationCenter() : m_scriptHandler(0), m_postingHandler(0), m_postDepth(0)
{
    m_observers = CCArray::createWithCapacity(3);
    m_observers->retain();
}

CCNotificationCenter::~CCNotificationCenter()
{
    m_observers->release();
}

CCNotificationCenter* CCNotificationCenter::sharedNotificationCenter(void)
{
    if (!s_sharedNotifCenter) s_sharedNotifCenter = new CCNotificationCenter();
    return s_sharedNotifCenter;
}

// The next call to sharedNotificationCenter after this builds a new, empty centre, so earlier
// registrations are gone.
void CCNotificationCenter::purgeNotificationCenter(void)
{
    CC_SAFE_RELEASE_NULL(s_sharedNotifCenter);
}

// The observer of that name registered for that target, or NULL.
static CCNotificationObserver* findObserver(CCArray* observers, CCObject* target, const char* name)
{
    CCObject* obj = NULL;
    CCARRAY_FOREACH(observers, obj) {
        CCNotificationObserver* observer = static_cast<CCNotificationObserver*>(obj);
        // The name is compared by content and the target by address, so a NULL target matches only
        // observers registered with NULL.
        if (!std::strcmp(observer->getName(), name) && observer->getTarget() == target) return observer;
    }
    return NULL;
}

// Removes every observer the predicate picks; gives how many went.
template <class Pred>
static int removeObserversWhere(CCArray* observers, Pred pred)
{
    // Removal waits until the walk is over, because taking elements out of the array during
    // CCARRAY_FOREACH would shift those still to come. The raw pointers stay valid since the array
    // keeps its reference until each one's turn.
    std::vector<CCObject*> doomed;
    CCObject* obj = NULL;
    CCARRAY_FOREACH(observers, obj) {
        if (pred(static_cast<CCNotificationObserver*>(obj))) doomed.push_back(obj);
    }
    for (CCObject* o : doomed) observers->removeObject(o);
    return static_cast<int>(doomed.size());
}

bool CCNotificationCenter::observerExisted(CCObject* target, const char* name)
{
    return findObserver(m_observers, target, name) != NULL;
}

void CCNotificationCenter::addObserver(CCObject* target, SEL_CallFuncO selector, const char* name, CCObject* obj)
{
    // The NULL check has to come first: findObserver passes name to strcmp.
    if (!name || observerExisted(target, name)) return;
    CCNotificationObserver* observer = new CCNotificationObserver(target, selector, name, obj);
    m_observers->addObject(observer);
    // The array took its own reference, so this drops the one from new and leaves the list as the
    // owner.
    observer->release();
}

void CCNotificationCenter::removeObserver(CCObject* target, const char* name)
{
    if (!name) return;
    if (CCNotificationObserver* observer = findObserver(m_observers, target, name)) m_observers->removeObject(observer);
}

int CCNotificationCenter::removeAllObservers(CCObject* target)
{
    return removeObserversWhere(m_observers, [target](CCNotificationObserver* o) { return o->getTarget() == target; });
}

void CCNotificationCenter::registerScriptObserver(CCObject* target, int handler, const char* name)
{
    if (!name || observerExisted(target, name)) return;
    CCNotificationObserver* observer = new CCNotificationObserver(target, NULL, name, NULL);
    observer->setHandler(handler);
    observer->holdTarget();
    m_observers->addObject(observer);
    observer->release();
}

void CCNotificationCenter::unregisterScriptObserver(CCObject* target, const char* name)
{
    if (!name) return;
    if (CCNotificationObserver* observer = findObserver(m_observers, target, name)) m_observers->removeObject(observer);
}

// Each removed observer may give its handler back to the script engine in its destructor, so this
// belongs before the engine is destroyed.
void CCNotificationCenter::removeAllScriptObservers()
{
    removeObserversWhere(m_observers, [](CCNotificationObserver* o) { return o->getHandler() != 0; });
}

// Posts may nest (an observer posts in turn) up to this depth; deeper ones are dropped, so an
// observer that posts its own notification cannot recurse without end.
static const int kMaxPostNesting = 32;

void CCNotificationCenter::postNotification(const char* name, CCObject* object)
{
    if (!name) return;
    // With 32 posts already running the next one is dropped, so the outermost post and 31 nested
    // in it can run.
    if (m_postDepth >= kMaxPostNesting) {
        CCLog("cocos2d: postNotification(%s) nested %d deep inside observers: not posted", name, m_postDepth);
        return;
    }
    ++m_postDepth;
    // Observers may add or remove observers while they run: walk a retained copy and skip
    // any that left the list meanwhile.
    std::vector<CCObject*> copy = m_observers->objects();
    for (CCObject* o : copy) o->retain();
    for (CCObject* obj : copy) {
        CCNotificationObserver* observer = static_cast<CCNotificationObserver*>(obj);
        if (std::strcmp(name, observer->getName()) != 0) continue;
        // A NULL on either side acts as a wildcard. An observer registered for object A is called
        // for posts with A or with NULL, but not for posts with B.
        if (!(observer->getObject() == object || observer->getObject() == NULL || object == NULL)) continue;
        if (!m_observers->containsObject(observer)) continue;
        if (observer->getHandler() != 0) {
            if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine()) {
                // The engine asks getObserverHandlerByName which function to call: this one.
                const int outer = m_postingHandler;
                m_postingHandler = observer->getHandler();
                engine->executeNotificationEvent(this, name);
                m_postingHandler = outer;
            }
        } else {
            observer->performSelector(object);
        }
    }
    for (CCObject* o : copy) o->release();
    --m_postDepth;
}

void CCNotificationCenter::postNotification(const char* name)
{
    postNotification(name, NULL);
}

int CCNotificationCenter::getObserverHandlerByName(const char* name)
{
    if (!name) return 0;
    // During a script call this answer wins over the search below, so several script observers
    // sharing one name each get their own handler instead of the first one's.
    if (m_postingHandler) return m_postingHandler;
    CCObject* obj = NULL;
    CCARRAY_FOREACH(m_observers, obj) {
        CCNotificationObserver* observer = static_cast<CCNotificationObserver*>(obj);
        if (!std::strcmp(observer->getName(), name) && observer->getHandler() != 0) return observer->getHandler();
    }
    return 0;
}

// A NULL name becomes an empty string, since std::string cannot be built from NULL.
CCNotificationObserver::CCNotificationObserver(CCObject* target, SEL_CallFuncO selector, const char* name, CCObject* obj)
    : m_target(target), m_selector(selector), m_name(name ? name : ""), m_object(obj), m_nHandler(0),
      m_bTargetHeld(false)
{
}

CCNotificationObserver::~CCNotificationObserver()
{
    if (m_nHandler) {
        // The observer owns its script function handler.
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
            engine->removeScriptHandler(m_nHandler);
    }
    if (m_bTargetHeld) m_target->release();
}

void CCNotificationObserver::holdTarget()
{
    if (m_bTargetHeld || !m_target) return;
    m_target->retain();
    m_bTargetHeld = true;
}

void CCNotificationObserver::performSelector(CCObject* obj)
{
    // A post without an object hands the selector the object given at registration, which may
    // itself be NULL.
    if (m_target && m_selector) (m_target->*m_selector)(obj ? obj : m_object);
}

NS_CC_END
