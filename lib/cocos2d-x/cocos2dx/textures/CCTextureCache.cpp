/*
 * Turns image files into GL textures and shares them through one dictionary from path to texture.
 * A miss in addImage either decodes a PNG or hands a ".pkm" name to addETCImage, and a texture
 * that loads is stored before it is returned. The dictionary's reference keeps a cached texture
 * alive, so a caller that holds on to one must retain it. Removing an entry drops just that
 * reference, and the texture lives on while others retain it.
 */
#include "CCTextureCache.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "CCFileUtils.h"
#include "CCImage.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"

NS_CC_BEGIN

static CCTextureCache* g_sharedTextureCache = NULL;

CCTextureCache* CCTextureCache::sharedTextureCache()
{
    if (!g_sharedTextureCache) g_sharedTextureCache = new CCTextureCache();
    return g_sharedTextureCache;
}

void CCTextureCache::purgeSharedTextureCache()
{
    CC_SAFE_RELEASE_NULL(g_sharedTextureCache);
}

CCTextureCache::CCTextureCache()
{
    m_pTextures = new CCDictionary();
}

CCTextureCache::~CCTextureCache()
{
    CC_SAFE_RELEASE(m_pTextures);
}

CCTexture2D* CCTextureCache::addImage(const char* path)
{
    CCAssert(path != NULL, "TextureCache: fileimage MUST not be NULL");
    // Still needed where CCAssert is compiled out.
    if (!path) return NULL;
    const std::string fullpath = CCFileUtils::sharedFileUtils()->fullPathForFilename(path);
    if (fullpath.empty()) return NULL;
    if (CCTexture2D* cached = static_cast<CCTexture2D*>(m_pTextures->objectForKey(fullpath))) return cached;

    std::string lowerCase(path);
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // ETC1 images (the name as given, in any letter case) load as split-alpha textures,
    // cached under the full path.
    if (lowerCase.find(".pkm") != std::string::npos) return addETCImage(fullpath.c_str());
    // Only a name ending in ".png", in any letter case, gets a known format. Any other name
    // reaching this point is not decoded and ends in the log line and NULL below.
    CCImage::EImageFormat format = CCImage::kFmtUnKnown;
    if (lowerCase.size() >= 4 && lowerCase.compare(lowerCase.size() - 4, 4, ".png") == 0) format = CCImage::kFmtPng;

    CCTexture2D* texture = NULL;
    CCImage* image = new CCImage();
    if (format == CCImage::kFmtPng && image->initWithImageFile(fullpath.c_str(), format)) {
        texture = new CCTexture2D();
        if (texture->initWithImage(image)) {
            m_pTextures->setObject(texture, fullpath);
            // The dictionary has retained the texture, so giving up the creation reference leaves
            // the cache as its owner. Until the caller retains the result, removeUnusedTextures
            // would free it.
            texture->release();
        } else {
            texture->release();
            texture = NULL;
        }
    }
    image->release();
    if (!texture) CCLog("cocos2d: Couldn't create texture for file:%s in CCTextureCache", path);
    return texture;
}

// Only the last dot counts: "img/a.b.pkm" becomes "img/a.b_alpha.pkm".
std::string CCTextureCache::alphaPathForETCFile(const std::string& fullPath)
{
    // Only a dot inside the file name starts an extension ("res.v2/bg" has none).
    const size_t slash = fullPath.rfind('/');
    const size_t dot = fullPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fullPath + "_alpha.pkm";
    return fullPath.substr(0, dot) + "_alpha.pkm";
}

// The key is path exactly as passed, while the files are loaded from the resolved path. addImage
// passes the full path, so its entries have the key that textureForKey and removeTextureForKey
// build from the same name.
CCTexture2D* CCTextureCache::addETCImage(const char* path)
{
    CCAssert(path != NULL, "TextureCache: fileimage MUST not be nil");
    if (!path) return NULL;
    if (CCTexture2D* cached = static_cast<CCTexture2D*>(m_pTextures->objectForKey(std::string(path)))) return cached;

    const std::string fullpath = CCFileUtils::sharedFileUtils()->fullPathForFilename(path);
    const std::string alphaPath = alphaPathForETCFile(fullpath);
    CCTexture2D* texture = new CCTexture2D();
    if (texture->initWithETCFile(fullpath.c_str(), alphaPath.c_str())) {
        m_pTextures->setObject(texture, std::string(path));
        texture->setShaderProgram(
            CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColorAlphaTestEtc1));
        // The creation reference goes to the autorelease pool here, so removeUnusedTextures passes
        // over a new ETC texture until the pool drains.
        texture->autorelease();
        return texture;
    }
    CCLog("cocos2d: Couldn't add ETCImage:%s in TextureCache", path);
    texture->release();
    return NULL;
}

// With a key, a texture already cached under it wins and the image is not used. Without one the
// texture is never stored, so it lasts past the autorelease pool only if someone retains it.
CCTexture2D* CCTextureCache::addUIImage(CCImage* image, const char* key)
{
    CCAssert(image != NULL, "TextureCache: image MUST not be nil");
    if (!image) return NULL;
    std::string forKey;
    if (key) {
        forKey = CCFileUtils::sharedFileUtils()->fullPathForFilename(key);
        if (CCTexture2D* cached = static_cast<CCTexture2D*>(m_pTextures->objectForKey(forKey))) return cached;
    }
    CCTexture2D* texture = new CCTexture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return NULL;
    }
    if (key) {
        m_pTextures->setObject(texture, forKey);
        texture->release();
    } else {
        texture->autorelease();
    }
    return texture;
}

CCTexture2D* CCTextureCache::textureForKey(const char* key)
{
    if (!key) return NULL;
    return static_cast<CCTexture2D*>(m_pTextures->objectForKey(CCFileUtils::sharedFileUtils()->fullPathForFilename(key)));
}

// Textures retained elsewhere stay alive but can no longer be found, so a later addImage of the
// same file uploads a second copy.
void CCTextureCache::removeAllTextures()
{
    m_pTextures->removeAllObjects();
}

void CCTextureCache::removeUnusedTextures()
{
    CCDictElement* el = NULL;
    CCDICT_FOREACH(m_pTextures, el) {
        // A count of 1 means that the dictionary's own reference is the last one. Removing the
        // current element inside the loop relies on CCDICT_FOREACH having already fetched the
        // next.
        if (el->getObject()->retainCount() == 1) m_pTextures->removeObjectForElememt(el);
    }
}

// Searches by object and goes on after a match, so the texture is dropped from each key that holds
// it. If the cache had the last reference, the caller's pointer is dead on return.
void CCTextureCache::removeTexture(CCTexture2D* texture)
{
    if (!texture) return;
    CCDictElement* el = NULL;
    CCDICT_FOREACH(m_pTextures, el) {
        if (el->getObject() == texture) m_pTextures->removeObjectForElememt(el);
    }
}

void CCTextureCache::removeTextureForKey(const char* textureKeyName)
{
    if (!textureKeyName) return;
    m_pTextures->removeObjectForKey(CCFileUtils::sharedFileUtils()->fullPathForFilename(textureKeyName));
}

void CCTextureCache::dumpCachedTextureInfo()
{
    unsigned int count = 0;
    unsigned int totalBytes = 0;
    CCDictElement* el = NULL;
    CCDICT_FOREACH(m_pTextures, el) {
        CCTexture2D* tex = static_cast<CCTexture2D*>(el->getObject());
        // A 512 x 256 texture at 32 bits per pixel gives 524288 bytes, logged as 512 KB.
        const unsigned int bytes = tex->getPixelsWide() * tex->getPixelsHigh() * tex->bitsPerPixelForFormat() / 8;
        totalBytes += bytes;
        ++count;
        CCLog("cocos2d: \"%s\" rc=%u id=%u %u x %u @ %u bpp => %u KB", el->getStrKey(), tex->retainCount(),
              tex->getName(), tex->getPixelsWide(), tex->getPixelsHigh(), tex->bitsPerPixelForFormat(), bytes / 1024);
    }
    CCLog("cocos2d: CCTextureCache dumpDebugInfo: %u textures, for %u KB (%.2f MB)", count, totalBytes / 1024,
          totalBytes / (1024.0 * 1024.0));
}

NS_CC_END
