#pragma once
// The armature system's shared state; here it loads the sprite sheets of armatures.
// Main thread only.
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

class CCArmatureDataManager {
public:
    static CCArmatureDataManager* sharedArmatureDataManager();
    static void purge();
    // Frees the data manager and the sprite-frame helper with its cached sheets.
    static void purgeArmatureSystem();

    // The frames of a sprite sheet and its image, through the sprite-frame helper.
    void addSpriteFrameFromFile(const char* plistPath, const char* imagePath);

private:
    CCArmatureDataManager() = default;
};

NS_CC_EXT_END
