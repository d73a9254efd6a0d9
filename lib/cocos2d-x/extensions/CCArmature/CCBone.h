#pragma once
// One bone of an armature: a named node that carries the display (any node, usually a
// sprite) drawn at the bone's transform. Bones are the armature's children. Main thread only.
#include <string>

#include "CCNode.h"
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

class CCBone : public cocos2d::CCNodeRGBA {
public:
    // Autoreleased.
    static CCBone* create(const char* name);

    CCBone();
    ~CCBone() override;

    bool init(const char* name);
    const std::string& getName() { return m_strName; }

    // The node drawn for this bone (retained); NULL draws nothing.
    void setDisplay(cocos2d::CCNode* display);
    cocos2d::CCNode* getDisplay() { return m_pDisplay; }

    // Draws the display in the bone's space (the matrix holds the armature's transform).
    void drawDisplay();

private:
    std::string m_strName;
    cocos2d::CCNode* m_pDisplay;
};

NS_CC_EXT_END
