#pragma once
// The root of a drawn tree: a node the size of the window, anchored at its centre.
#include "CCNode.h"

NS_CC_BEGIN

class CCScene : public CCNode {
public:
    CCScene();
    ~CCScene() override;
    bool init() override;
    static CCScene* create(void);  // autoreleased
};

NS_CC_END
