#pragma once
// The engine's notification centre: observers by name, with a selector on a target or a
// script function. Posting calls the observers registered for the name whose object matches.
// An observer removed while a post runs is not called by that post. Posts nested more than
// 32 deep inside observers are logged and dropped. Main thread only.
#include <string>

#include "CCArray.h"
#include "CCObject.h"

NS_CC_BEGIN

class CCNotificationObserver;

class CCNotificationCenter : public CCObject {
public:
    CCNotificationCenter();
    ~CCNotificationCenter() override;

    static CCNotificationCenter* sharedNotificationCenter(void);
    static void purgeNotificationCenter(void);

    // Calls target->selector(object) for posts of name; obj (may be NULL) filters by sender.
    // Adding the same target and name twice has no effect.
    void addObserver(CCObject* target, SEL_CallFuncO selector, const char* name, CCObject* obj);
    void removeObserver(CCObject* target, const char* name);
    // Removes every observer of target; answers how many.
    int removeAllObservers(CCObject* target);

    // A script function for posts of name (target may be NULL). The script engine's
    // executeNotificationEvent is called with the name; it looks the handler up with
    // getObserverHandlerByName. The scripts tell their observers apart by target and name
    // alone: the target is held until the observer is removed, so that no other object takes
    // its place meanwhile. Adding the same target and name twice has no effect.
    void registerScriptObserver(CCObject* target, int handler, const char* name);
    void unregisterScriptObserver(CCObject* target, const char* name);
    // Drops every script observer (the script engine is going away).
    void removeAllScriptObservers();

    void postNotification(const char* name);
    void postNotification(const char* name, CCObject* object);

    inline int getScriptHandler() { return m_scriptHandler; }
    // The script handler of the first script observer of name; 0 when none. While a post
    // calls a script observer, the handler of that observer.
    int getObserverHandlerByName(const char* name);

private:
    bool observerExisted(CCObject* target, const char* name);
    CCArray* m_observers;
    int m_scriptHandler;
    int m_postingHandler;  // the script observer a post is calling, 0 outside
    int m_postDepth;       // posts running now, the outermost included
};

class CCNotificationObserver : public CCObject {
public:
    CCNotificationObserver(CCObject* target, SEL_CallFuncO selector, const char* name, CCObject* obj);
    ~CCNotificationObserver() override;

    void performSelector(CCObject* obj);

    CCObject* getTarget() const { return m_target; }
    SEL_CallFuncO getSelector() const { return m_selector; }
    const char* getName() const { return m_name.c_str(); }
    CCObject* getObject() const { return m_object; }
    int getHandler() const { return m_nHandler; }
    void setHandler(int var) { m_nHandler = var; }
    // Keeps a reference to the target (when there is one) until the observer goes.
    void holdTarget();

private:
    CCObject* m_target;
    SEL_CallFuncO m_selector;
    std::string m_name;
    CCObject* m_object;
    int m_nHandler;
    bool m_bTargetHeld;
};

NS_CC_END
