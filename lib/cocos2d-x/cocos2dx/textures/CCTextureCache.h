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
    // full path); NULL, with a log line, when it cannot be read or decoded. A name holding
    // ".pkm" goes to addETCImage with its full path.
    CCTexture2D* addImage(const char* fileimage);
    // A split-alpha ETC1 texture: the colour file `path` and its alpha plane beside it (the
    // full path with its extension replaced by "_alpha.pkm", or with "_alpha.pkm" appended
    // when the file name has no extension). Cached under `path` as given; draws with the
    // colour-with-alpha-plane program. NULL, with log lines, when either file fails to load
    // (always with the phone's ETC loader); nothing is cached then.
    CCTexture2D* addETCImage(const char* path);
    // The alpha-plane path of a colour file's full path (see addETCImage).
    static std::string alphaPathForETCFile(const std::string& fullPath);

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
