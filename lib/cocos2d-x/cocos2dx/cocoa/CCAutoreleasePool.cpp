#include "CCAutoreleasePool.h"

#include <algorithm>

NS_CC_BEGIN

CCAutoreleasePool::CCAutoreleasePool() = default;

CCAutoreleasePool::~CCAutoreleasePool()
{
    clear();
}

void CCAutoreleasePool::addObject(CCObject* pObject)
{
    m_objects.push_back(pObject);
    ++pObject->m_uAutoReleaseCount;
}

void CCAutoreleasePool::removeObject(CCObject* pObject)
{
    const auto before = m_objects.size();
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), pObject), m_objects.end());
    pObject->m_uAutoReleaseCount -= static_cast<unsigned int>(before - m_objects.size());
    // Entries of a drain in progress are cleared in place; the drain skips them.
    for (CCObject*& entry : m_draining) {
        if (entry == pObject) {
            entry = nullptr;
            --pObject->m_uAutoReleaseCount;
        }
    }
}

void CCAutoreleasePool::clear()
{
    if (m_bDraining) return;
    m_bDraining = true;
    // Releasing may delete objects whose destructors autorelease others (they wait for the
    // next drain) or leave this pool (their entries are cleared in m_draining).
    m_draining.swap(m_objects);
    for (size_t i = m_draining.size(); i-- > 0;) {
        CCObject* obj = m_draining[i];
        if (!obj) continue;
        m_draining[i] = nullptr;
        --obj->m_uAutoReleaseCount;
        obj->release();
    }
    m_draining.clear();
    m_bDraining = false;
}

static CCPoolManager* s_pPoolManager = nullptr;

CCPoolManager* CCPoolManager::sharedPoolManager()
{
    if (!s_pPoolManager) s_pPoolManager = new CCPoolManager();
    return s_pPoolManager;
}

void CCPoolManager::purgePoolManager()
{
    delete s_pPoolManager;
    s_pPoolManager = nullptr;
}

CCPoolManager::CCPoolManager()
{
    m_pools.push_back(new CCAutoreleasePool());
}

CCPoolManager::~CCPoolManager()
{
    finalize();
    // Pools are deleted innermost first; objects their drains free may still look for pools.
    while (!m_pools.empty()) {
        CCAutoreleasePool* pool = m_pools.back();
        pool->clear();
        m_pools.pop_back();
        pool->release();
    }
}

void CCPoolManager::finalize()
{
    for (auto it = m_pools.rbegin(); it != m_pools.rend(); ++it) (*it)->clear();
}

void CCPoolManager::push()
{
    m_pools.push_back(new CCAutoreleasePool());
}

void CCPoolManager::pop()
{
    if (m_pools.empty()) return;
    CCAutoreleasePool* pool = m_pools.back();
    pool->clear();
    if (m_pools.size() > 1) {
        m_pools.pop_back();
        pool->release();
    }
}

void CCPoolManager::removeObject(CCObject* pObject)
{
    for (CCAutoreleasePool* pool : m_pools) pool->removeObject(pObject);
}

void CCPoolManager::addObject(CCObject* pObject)
{
    getCurReleasePool()->addObject(pObject);
}

CCAutoreleasePool* CCPoolManager::getCurReleasePool()
{
    if (m_pools.empty()) m_pools.push_back(new CCAutoreleasePool());
    return m_pools.back();
}

NS_CC_END
