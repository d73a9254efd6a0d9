#pragma once
// Textures by full path: a file is decoded and uploaded once, then shared.
// Main (GL) thread only.
#include <string>

#include "CCDictionary.h"
#include "CCTexture2D.h"

NS_CC_BEGIN

class CCImage;

class CCTextureCache : public CCObject {
public:
    CCTextureCache();
    ~CCTextureCache() override;

    static CCTextureCache* sharedTextureCache();
    static void purgeSharedTextureCache();

    // The texture of an image file (resolved through the file utilities, cached under its
    // full path); NULL, with a log line, when it cannot be read or decoded.
    CCTexture2D* addImage(const char* fileimage);
    // A texture from a decoded image, cached under key when key is not NULL.
    CCTexture2D* addUIImage(CCImage* image, const char* key);
    // The cached texture of a file name (resolved the same way); NULL when not cached.
    CCTexture2D* textureForKey(const char* key);

    void removeAllTextures();
    // Drops textures nobody else holds.
    void removeUnusedTextures();
    void removeTexture(CCTexture2D* texture);
    void removeTextureForKey(const char* textureKeyName);
    void dumpCachedTextureInfo();

private:
    CCDictionary* m_pTextures;
};

NS_CC_END
