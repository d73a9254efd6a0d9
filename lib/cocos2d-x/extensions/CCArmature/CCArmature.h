#pragma once
// A skeleton of bones drawn as one node. Its box is its content size; the armature is not
// drawn in a frame in which that box, in window coordinates, lies outside the window (the
// outside test, on by default, see isDraw). Its children are bones, which its draw renders
// in child order; they are not visited as nodes. Main thread only.
#include <string>

#include "CCBone.h"
#include "CCDictionary.h"
#include "CCNode.h"
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

class CCArmature : public cocos2d::CCNodeRGBA {
public:
    // Autoreleased; name may be NULL.
    static CCArmature* create();
    static CCArmature* create(const char* name);

    CCArmature();
    ~CCArmature() override;

    bool init() override;
    virtual bool init(const char* name);
    const std::string& getName() { return m_strName; }

    // Adds the bone as a child (under its parent bone when parentName names one, else at
    // the top); bones are found by name.
    void addBone(CCBone* bone, const char* parentName);
    CCBone* getBone(const char* name);
    cocos2d::CCDictionary* getBoneDic() { return m_pBoneDic; }

    // Whether the window test applies (true from the start).
    void setOutsideTest(bool outsideTest) { m_bOutsideTest = outsideTest; }
    bool getOutsideTest() { return m_bOutsideTest; }

    // Whether to draw this frame: always without the outside test; otherwise false when the
    // box lies left of, below or above the window, or more than one box width right of it.
    bool isDraw();

    // The draw-order counter value taken by this armature's last visit.
    unsigned int getDrawOrder() { return m_uDrawOrder; }
    // The global draw-order counter every armature visit advances first.
    static unsigned int getGlobalDrawOrder();

    void visit() override;
    void draw() override;

    // Public for the script binding, which writes it directly.
    bool m_bOutsideTest;

private:
    std::string m_strName;
    cocos2d::CCDictionary* m_pBoneDic;
    unsigned int m_uDrawOrder;
};

NS_CC_EXT_END
