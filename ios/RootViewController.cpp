/*
 * Answers the platform's orientation and status bar questions with constants, and ties the
 * director to the view's visibility: the disappearance callback undoes both things the appearance
 * callback does, so the two must be changed together.
 */
#include "RootViewController.h"

#include "CCDirector.h"
#include "platform/base/Log.h"

unsigned RootViewController::supportedInterfaceOrientations() const
{
    return plat::kOrientationMaskLandscape;
}

bool RootViewController::shouldAutorotate() const
{
    return true;
}

bool RootViewController::prefersStatusBarHidden() const
{
    return true;
}

void RootViewController::viewDidAppear(bool animated)
{
    (void)animated;
    plat::platformLog("View Did Appear....");
    cocos2d::CCDirector::sharedDirector()->resume();
    cocos2d::CCDirector::sharedDirector()->startAnimation();
}

void RootViewController::viewWillDisappear(bool animated)
{
    (void)animated;
    plat::platformLog("View will Disappear...");
    cocos2d::CCDirector::sharedDirector()->pause();
    cocos2d::CCDirector::sharedDirector()->stopAnimation();
}
