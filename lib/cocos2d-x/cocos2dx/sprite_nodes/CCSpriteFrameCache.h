#pragma once
// Sprite frames by name, filled from sprite-sheet property lists (formats 0 to 3) or one by
// one. Main thread only.
#include <string>

#include "CCDictionary.h"
#include "CCSpriteFrame.h"

NS_CC_BEGIN

class CCTexture2D;

class CCSpriteFrameCache : public CCObject {
public:
    static CCSpriteFrameCache* sharedSpriteFrameCache();
    static void purgeSharedSpriteFrameCache();

    CCSpriteFrameCache();
    ~CCSpriteFrameCache() override;

    // The frames of a parsed sheet ("frames" and "metadata") on the given texture; frames
    // already cached under a name stay.
    void addSpriteFramesWithDictionary(CCDictionary* pobDictionary, CCTexture2D* pobTexture);
    // Reads the sheet through the file utilities; the texture is textureFileName, or the
    // sheet's "metadata.textureFileName" beside it, or the sheet's name with ".png".
    void addSpriteFramesWithFile(const char* pszPlist, const char* textureFileName = NULL);
    // Retains the frame.
    void addSpriteFrame(CCSpriteFrame* pobFrame, const char* pszFrameName);
    void removeSpriteFrames();
    void removeSpriteFrameByName(const char* pszName);

    // The frame of that name (an alias works too); NULL, with a log line, when none.
    CCSpriteFrame* spriteFrameByName(const char* pszName);

private:
    CCDictionary* m_pSpriteFrames;
    CCDictionary* m_pSpriteFramesAliases;
};

NS_CC_END
