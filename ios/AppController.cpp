#include "AppController.h"

#include "CCApplication.h"
#include "CCDirector.h"
#include "EAGLView.h"
#include "RootViewController.h"

using cocos2d::CCApplication;
using cocos2d::CCDirector;

namespace {

std::shared_ptr<RootViewController> s_rootViewController;
bool s_componentLoaded = false;

}  // namespace

void AppController::registerClass()
{
    plat::registerApplicationDelegate("AppController", [] { return std::make_unique<AppController>(); });
}

bool AppController::didFinishLaunching(const plat::Dictionary& options)
{
    (void)options;
    // 1. The window, as big as the screen.
    m_window = std::make_unique<plat::Window>(plat::mainScreen().bounds);

    // 2. The engine's GL view: RGBA8 colour, 24-bit depth with 8-bit stencil, no
    //    multisampling.
    std::shared_ptr<EAGLView> glView = EAGLView::viewWithFrame(m_window->bounds(), kEAGLColorFormatRGBA8,
                                                               GL_DEPTH24_STENCIL8_OES_FORMAT, false, nullptr,
                                                               false, 0);

    // 3. The root view controller showing the GL view.
    m_viewController = std::make_shared<RootViewController>();
    m_viewController->setWantsFullScreenLayout(true);
    m_viewController->setView(glView);
    s_rootViewController = m_viewController;

    // 4. On screen.
    m_window->setRootViewController(m_viewController);
    m_window->makeKeyAndVisible();

    // 5. No status bar.
    plat::Application::shared().setStatusBarHidden(true);

    // 6. The launch image stays a moment longer.
    plat::blockMainThread(1.5);

    // 7. The engine application: the start-up script runs, then the frame loop starts.
    CCApplication::sharedApplication()->run();

    // 8. Held until the kit has loaded its component (or the view appears).
    CCDirector::sharedDirector()->pause();

    // 9. The store kit and the analytics client.
    startStoreKitAndAnalytics();
    return true;
}

void AppController::willResignActive()
{
    CCDirector::sharedDirector()->pause();
}

void AppController::didBecomeActive()
{
    if (s_componentLoaded) CCDirector::sharedDirector()->resume();
}

void AppController::didEnterBackground()
{
    if (CCApplication* app = CCApplication::sharedApplication()) app->applicationDidEnterBackground();
}

void AppController::willEnterForeground()
{
    if (CCApplication* app = CCApplication::sharedApplication()) app->applicationWillEnterForeground();
}

bool AppController::handleOpenURL(const std::string& url)
{
    handOpenedURLToStoreKit(url);
    return true;
}

bool AppController::openURL(const std::string& url, const std::string& sourceApplication)
{
    (void)sourceApplication;
    handOpenedURLToStoreKit(url);
    return true;
}

std::shared_ptr<RootViewController> AppController::getRootViewController()
{
    return s_rootViewController;
}

bool AppController::isComponentLoaded()
{
    return s_componentLoaded;
}

void AppController::setComponentLoaded()
{
    s_componentLoaded = true;
}

void AppController::resetForTesting()
{
    s_rootViewController.reset();
    s_componentLoaded = false;
}

void AppController::startStoreKitAndAnalytics()
{
}

void AppController::handOpenedURLToStoreKit(const std::string& url)
{
    (void)url;
}
