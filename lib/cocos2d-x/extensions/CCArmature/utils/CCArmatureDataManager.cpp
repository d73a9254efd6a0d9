/*
 * Gives access to one lazily created manager, which forwards sprite sheet loading to the
 * sprite-frame helper and holds no data itself.
 */
#include "CCArmatureDataManager.h"

#include "CCSpriteFrameCacheHelper.h"

NS_CC_EXT_BEGIN

static CCArmatureDataManager* s_sharedArmatureDataManager = nullptr;

CCArmatureDataManager* CCArmatureDataManager::sharedArmatureDataManager()
{
    if (!s_sharedArmatureDataManager) s_sharedArmatureDataManager = new CCArmatureDataManager();
    return s_sharedArmatureDataManager;
}

// Clearing the pointer lets the next sharedArmatureDataManager call build a new manager and makes
// a repeated purge harmless. Pointers obtained earlier are dead afterwards.
void CCArmatureDataManager::purge()
{
    delete s_sharedArmatureDataManager;
    s_sharedArmatureDataManager = nullptr;
}

void CCArmatureDataManager::purgeArmatureSystem()
{
    CCSpriteFrameCacheHelper::purgeSpriteFrameCacheHelper();
    purge();
}

void CCArmatureDataManager::addSpriteFrameFromFile(const char* plistPath, const char* imagePath)
{
    CCSpriteFrameCacheHelper::sharedSpriteFrameCacheHelper()->addSpriteFrameFromFile(plistPath, imagePath);
}

NS_CC_EXT_END
