/*
 * Makes the script-facing classes and the delegate known by name, then runs the application
 * between a push and a pop of the engine's autorelease pool.
 */
#include "HostMain.h"

#include "AppController.h"
#include "CCAutoreleasePool.h"
#include "IOSPayUtil.h"
#include "JRUIWebViewBridge.h"
#include "SdkManager.h"
#include "VeldrinManager.h"
#include "XQAppPlatformKit.h"
#include "platform/ui/Application.h"

int HostMain(int argc, char* argv[])
{
    (void)argc;
    (void)argv;
    AppController::registerClass();
    SdkManager::registerClass();
    VeldrinManager::registerClass();
    IOSPayUtil::registerClass();
    JRUIWebViewBridge::registerClass();
    cocos2d::CCPoolManager::sharedPoolManager()->push();
    // "AppController" is the name registered above, so its registration has to come first.
    const int status = plat::applicationMain("AppController");
    cocos2d::CCPoolManager::sharedPoolManager()->pop();
    return status;
}

void HostSetStoreEndpoint(const char* endpoint)
{
    XQAppPlatformKit::setStoreEndpoint(endpoint);
}
