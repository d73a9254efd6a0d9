#pragma once
// Autorelease pools. Objects autoreleased go to the current (innermost) pool; the director
// calls CCPoolManager::pop() once per frame after drawing, which releases every object the
// current pool holds, once per autorelease() call. Main thread only.
#include <vector>

#include "CCObject.h"

NS_CC_BEGIN

class CCAutoreleasePool : public CCObject {
public:
    CCAutoreleasePool();
    ~CCAutoreleasePool() override;

    // Takes over one release of pObject.
    void addObject(CCObject* pObject);
    // Forgets every pending release of pObject (it is being deleted).
    void removeObject(CCObject* pObject);
    // Releases every object added so far. Objects autoreleased while it drains stay for the
    // next drain.
    void clear();
    unsigned int count() const { return static_cast<unsigned int>(m_objects.size()); }

private:
    std::vector<CCObject*> m_objects;
    std::vector<CCObject*> m_draining;  // the batch being released by clear()
    bool m_bDraining = false;
};

class CCPoolManager {
public:
    CCPoolManager();
    ~CCPoolManager();

    static CCPoolManager* sharedPoolManager();
    // Drains every pool and deletes the manager.
    static void purgePoolManager();

    // Drains every pool (they stay in place).
    void finalize();
    // Opens a nested pool; later autoreleases go there until the matching pop().
    void push();
    // Drains the current pool; a nested pool is closed, the outermost one stays open.
    void pop();

    void removeObject(CCObject* pObject);
    void addObject(CCObject* pObject);
    CCAutoreleasePool* getCurReleasePool();

private:
    std::vector<CCAutoreleasePool*> m_pools;  // outermost first
};

NS_CC_END
