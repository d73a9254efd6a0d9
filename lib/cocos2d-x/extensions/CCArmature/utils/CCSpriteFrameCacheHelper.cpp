/*
 * Builds sprite frames by joining a parsed sheet, lent by the DictCache, with a texture from the
 * engine's texture cache, and hands both to the shared sprite frame cache.
 */
#include "CCSpriteFrameCacheHelper.h"

#include "CCSpriteFrameCache.h"
#include "CCTextureCache.h"

NS_CC_EXT_BEGIN

using namespace cocos2d;

static CCSpriteFrameCacheHelper* s_SpriteFrameCacheHelper = NULL;

CCSpriteFrameCacheHelper* CCSpriteFrameCacheHelper::sharedSpriteFrameCacheHelper()
{
    if (!s_SpriteFrameCacheHelper) s_SpriteFrameCacheHelper = new CCSpriteFrameCacheHelper();
    return s_SpriteFrameCacheHelper;
}

void CCSpriteFrameCacheHelper::purgeSpriteFrameCacheHelper()
{
    delete s_SpriteFrameCacheHelper;
    // Cleared so that the next sharedSpriteFrameCacheHelper call builds a new helper instead of
    // returning the freed one.
    s_SpriteFrameCacheHelper = NULL;
}

CCSpriteFrameCacheHelper::CCSpriteFrameCacheHelper() : m_pDictCache(new DictCache(128)) {}

CCSpriteFrameCacheHelper::~CCSpriteFrameCacheHelper()
{
    delete m_pDictCache;
}

void CCSpriteFrameCacheHelper::addSpriteFrameFromFile(const char* plistPath, const char* imagePath)
{
    // On loan from the cache, so it is not released here. When it is NULL the image is still
    // loaded, but no frames are added.
    CCDictionary* dict = m_pDictCache->getDict(plistPath);
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(imagePath);
    addSpriteFrameFromDict(dict, texture, imagePath);
}

void CCSpriteFrameCacheHelper::addSpriteFrameFromDict(CCDictionary* dictionary, CCTexture2D* pobTexture,
                                                      const char* imagePath)
{
    (void)imagePath;
    if (!dictionary || !pobTexture) return;
    CCSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithDictionary(dictionary, pobTexture);
}

NS_CC_EXT_END
