#pragma once
// Loads armature sprite sheets into the engine's sprite-frame cache. Parsed sheets are kept
// in a DictCache of 128 entries, so a sheet loaded again is not parsed again. Created on
// first use; purgeSpriteFrameCacheHelper frees it and its cached sheets. Main thread only.
#include "CCTexture2D.h"
#include "DictCache.h"
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

class CCSpriteFrameCacheHelper {
public:
    static CCSpriteFrameCacheHelper* sharedSpriteFrameCacheHelper();
    static void purgeSpriteFrameCacheHelper();

    // The frames of the sheet plistPath (cached by that text) on the texture imagePath. No
    // frames when the sheet cannot be parsed.
    void addSpriteFrameFromFile(const char* plistPath, const char* imagePath);
    // The frames of a parsed sheet on the texture.
    void addSpriteFrameFromDict(cocos2d::CCDictionary* dictionary, cocos2d::CCTexture2D* pobTexture,
                                const char* imagePath);

    DictCache* getDictCache() { return m_pDictCache; }

private:
    CCSpriteFrameCacheHelper();
    ~CCSpriteFrameCacheHelper();

    DictCache* m_pDictCache;
};

NS_CC_EXT_END
