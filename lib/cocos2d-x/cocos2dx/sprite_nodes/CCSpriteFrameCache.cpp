/*
 * Turns sprite-sheet dictionaries into sprite frames and finds them again by name.
 * addSpriteFramesWithFile reads the sheet, works out the texture path, loads the texture and
 * passes both to addSpriteFramesWithDictionary, which reads each entry by the sheet's format
 * number. Two dictionaries hold the result: one maps frame names to frames, the other maps aliases
 * to frame names. Lookup and removal use both, so a change to one dictionary has to keep the other
 * in mind.
 */
#include "CCSpriteFrameCache.h"

#include <cmath>

#include "CCFileUtils.h"
#include "CCNS.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "ccMacros.h"

NS_CC_BEGIN

static CCSpriteFrameCache* s_pSharedSpriteFrameCache = NULL;

CCSpriteFrameCache* CCSpriteFrameCache::sharedSpriteFrameCache()
{
    // Created on first use with the single reference from new. The purge releases it and clears
    // the pointer, so the next call starts with a new, empty cache.
    if (!s_pSharedSpriteFrameCache) s_pSharedSpriteFrameCache = new CCSpriteFrameCache();
    return s_pSharedSpriteFrameCache;
}

void CCSpriteFrameCache::purgeSharedSpriteFrameCache()
{
    CC_SAFE_RELEASE_NULL(s_pSharedSpriteFrameCache);
}

CCSpriteFrameCache::CCSpriteFrameCache()
    : m_pSpriteFrames(new CCDictionary()), m_pSpriteFramesAliases(new CCDictionary())
{
}

CCSpriteFrameCache::~CCSpriteFrameCache()
{
    CC_SAFE_RELEASE(m_pSpriteFrames);
    CC_SAFE_RELEASE(m_pSpriteFramesAliases);
}

void CCSpriteFrameCache::addSpriteFramesWithDictionary(CCDictionary* dictionary, CCTexture2D* texture)
{
    if (!dictionary) return;
    CCDictionary* metadata = dynamic_cast<CCDictionary*>(dictionary->objectForKey(std::string("metadata")));
    CCDictionary* frames = dynamic_cast<CCDictionary*>(dictionary->objectForKey(std::string("frames")));
    if (!frames) return;
    // A sheet without metadata is read as format 0. The range check below leaves format 3 as the
    // only case for the final else branch.
    const int format = metadata ? metadata->valueForKey("format")->intValue() : 0;
    if (format < 0 || format > 3) {
        CCLog("cocos2d: WARNING: format is not supported for CCSpriteFrameCache addSpriteFramesWithDictionary:textureFilename:");
        return;
    }

    CCDictElement* element = NULL;
    CCDICT_FOREACH(frames, element) {
        CCDictionary* frameDict = dynamic_cast<CCDictionary*>(element->getObject());
        if (!frameDict) continue;
        const std::string name = element->getStrKey();
        // The first frame under a name wins. Skipping here also means that the aliases of a format
        // 3 entry with a cached name are not registered.
        if (m_pSpriteFrames->objectForKey(name)) continue;

        CCSpriteFrame* frame = new CCSpriteFrame();
        if (format == 0) {
            const float x = frameDict->valueForKey("x")->floatValue();
            const float y = frameDict->valueForKey("y")->floatValue();
            const float w = frameDict->valueForKey("width")->floatValue();
            const float h = frameDict->valueForKey("height")->floatValue();
            const float ox = frameDict->valueForKey("offsetX")->floatValue();
            const float oy = frameDict->valueForKey("offsetY")->floatValue();
            // The original size is read as whole numbers and loses its sign, so -64 gives 64.
            const float ow = std::fabs(static_cast<float>(frameDict->valueForKey("originalWidth")->intValue()));
            const float oh = std::fabs(static_cast<float>(frameDict->valueForKey("originalHeight")->intValue()));
            frame->initWithTexture(texture, CCRect(x, y, w, h), false, CCPoint(ox, oy), CCSize(ow, oh));
        } else if (format == 1 || format == 2) {
            const CCRect rect = CCRectFromString(frameDict->valueForKey("frame")->getCString());
            // Format 1 ignores a "rotated" key and is stored as not rotated; only format 2 reads
            // it.
            const bool rotated = format == 2 && frameDict->valueForKey("rotated")->boolValue();
            const CCPoint offset = CCPointFromString(frameDict->valueForKey("offset")->getCString());
            const CCSize sourceSize = CCSizeFromString(frameDict->valueForKey("sourceSize")->getCString());
            frame->initWithTexture(texture, rect, rotated, offset, sourceSize);
        } else {
            const CCSize spriteSize = CCSizeFromString(frameDict->valueForKey("spriteSize")->getCString());
            const CCPoint spriteOffset = CCPointFromString(frameDict->valueForKey("spriteOffset")->getCString());
            const CCSize sourceSize = CCSizeFromString(frameDict->valueForKey("spriteSourceSize")->getCString());
            const CCRect textureRect = CCRectFromString(frameDict->valueForKey("textureRect")->getCString());
            const bool rotated = frameDict->valueForKey("textureRotated")->boolValue();
            CCArray* aliases = dynamic_cast<CCArray*>(frameDict->objectForKey(std::string("aliases")));
            CCObject* alias = NULL;
            // CCARRAY_FOREACH passes over a null array, so an entry without aliases needs no
            // check. Each alias stores the frame's name and not the frame itself. An alias that
            // already exists is logged and then pointed at this frame.
            CCARRAY_FOREACH(aliases, alias) {
                const CCString* aliasName = dynamic_cast<CCString*>(alias);
                if (!aliasName) continue;
                if (m_pSpriteFramesAliases->objectForKey(aliasName->getCString()))
                    CCLog("cocos2d: WARNING: an alias with name %s already exists", aliasName->getCString());
                m_pSpriteFramesAliases->setObject(CCString::create(name), aliasName->getCString());
            }
            // Only the origin comes from textureRect; width and height come from spriteSize.
            frame->initWithTexture(texture, CCRect(textureRect.origin.x, textureRect.origin.y, spriteSize.width,
                                                   spriteSize.height),
                                   rotated, spriteOffset, sourceSize);
        }
        m_pSpriteFrames->setObject(frame, name);
        // The dictionary retained the frame in setObject, so giving up the reference from new
        // leaves the cache as its owner.
        frame->release();
    }
}

void CCSpriteFrameCache::addSpriteFramesWithFile(const char* pszPlist, const char* textureFileName)
{
    CCAssert(pszPlist, "plist filename should not be NULL");
    if (!pszPlist) return;
    CCDictionary* dict = CCDictionary::createWithContentsOfFileThreadSafe(pszPlist);
    if (!dict) return;

    std::string texturePath;
    if (textureFileName) {
        // A name given by the caller is used as it is and is not joined to the sheet's directory.
        texturePath = textureFileName;
    } else {
        CCDictionary* metadata = dynamic_cast<CCDictionary*>(dict->objectForKey(std::string("metadata")));
        if (metadata) texturePath = metadata->valueForKey("textureFileName")->getCString();
        const std::string plist(pszPlist);
        if (!texturePath.empty()) {
            const size_t slash = plist.rfind('/');
            // The metadata name is relative to the sheet: "ui/a.plist" naming "b.png" gives
            // "ui/b.png". A sheet path without a slash leaves the name unchanged.
            if (slash != std::string::npos) texturePath = plist.substr(0, slash + 1) + texturePath;
        } else {
            // With no name in the metadata, the text from the last dot on is replaced, so
            // "ui/a.plist" gives "ui/a.png".
            texturePath = plist;
            const size_t dot = texturePath.rfind('.');
            if (dot != std::string::npos) texturePath.erase(dot);
            texturePath += ".png";
        }
    }
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(texturePath.c_str());
    if (texture) addSpriteFramesWithDictionary(dict, texture);
    else CCLog("cocos2d: CCSpriteFrameCache: Couldn't load texture");
    // createWithContentsOfFileThreadSafe returns a reference that the caller owns, so it is
    // released here whether or not the texture loaded.
    dict->release();
}

void CCSpriteFrameCache::addSpriteFrame(CCSpriteFrame* pobFrame, const char* pszFrameName)
{
    if (!pobFrame || !pszFrameName) return;
    // Unlike sheet loading, this does not check for a cached name, so a frame already stored under
    // it is replaced.
    m_pSpriteFrames->setObject(pobFrame, std::string(pszFrameName));
}

void CCSpriteFrameCache::removeSpriteFrames()
{
    // Both dictionaries are emptied together, so no alias is left naming a removed frame.
    m_pSpriteFrames->removeAllObjects();
    m_pSpriteFramesAliases->removeAllObjects();
}

void CCSpriteFrameCache::removeSpriteFrameByName(const char* pszName)
{
    if (!pszName) return;
    // The name is tried as an alias first, while spriteFrameByName tries frame names first.
    // valueForKey gives an empty string and not NULL for an unknown key, hence the length test.
    const CCString* key = m_pSpriteFramesAliases->valueForKey(pszName);
    if (key->length()) {
        // Removing by alias drops the frame itself. The alias entry goes second because key points
        // to the string which that entry holds.
        m_pSpriteFrames->removeObjectForKey(key->getCString());
        m_pSpriteFramesAliases->removeObjectForKey(pszName);
    } else {
        m_pSpriteFrames->removeObjectForKey(std::string(pszName));
    }
}

CCSpriteFrame* CCSpriteFrameCache::spriteFrameByName(const char* pszName)
{
    if (!pszName) return NULL;
    CCSpriteFrame* frame = static_cast<CCSpriteFrame*>(m_pSpriteFrames->objectForKey(std::string(pszName)));
    if (!frame) {
        // An alias is followed one step only: the name it holds must be a frame name, not another
        // alias. The returned frame is not retained for the caller, who must retain it to keep it
        // beyond its removal from the cache.
        const CCString* key = m_pSpriteFramesAliases->valueForKey(pszName);
        if (key->length()) frame = static_cast<CCSpriteFrame*>(m_pSpriteFrames->objectForKey(key->getCString()));
        if (!frame) CCLog("cocos2d: CCSpriteFrameCache: Frame '%s' not found", pszName);
    }
    return frame;
}

NS_CC_END
