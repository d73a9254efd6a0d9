#include "AppController.h"

#include <cstdio>

#include "CCApplication.h"
#include "CCDirector.h"
#include "CCLuaEngine.h"
#include "EAGLView.h"
#include "RootViewController.h"
#include "SdkManager.h"
#include "StorePlatform.h"
#include "platform/services/Analytics.h"
#include "platform/base/Log.h"
#include "quellan/BuildSettings.h"

using cocos2d::CCApplication;
using cocos2d::CCDirector;

namespace {

std::shared_ptr<RootViewController> s_rootViewController;
bool s_componentLoaded = false;

// The payment results the component reports, and the text line of each.
struct PayResult {
    std::int32_t code;
    const char* text;
    bool withSupportContact;  // the text is followed by the support contact line
};

const PayResult kPayResults[] = {
    {0, "发放道具吧", false},
    {1001, "该用户禁止访问", false},
    {1002, "该用户不存在", false},
    {1003, "必选参数丢失", false},
    {1004, "XQ币余额不足", false},
    {1005, "该游戏数据不存在", false},
    {1006, "开发者数据不存在", false},
    {1007, "该区数据不存在", false},
    {1008, "系统错误", false},
    {1009, "购买失败", false},
    {1010, "与开发商服务器通信失败，如果长时间未收到商品请联系XQ客服：", true},
    {1011, "开发商服务器未成功处理该订单，如果长时间未收到商品请联系XQ客服：", true},
    {999, "非法访问，可能用户已经下线", false},
};

// What the platform log writes for a line that holds no object.
constexpr const char* kNullLine = "(null)";

const cocos2d::ScriptTableCall kScriptLogin{"PlatformForXQiOS", "login", "call PlatformForXQiOS login error == "};
// The error line names the log-off that led to the restart.
const cocos2d::ScriptTableCall kScriptRestart{"PlatformForXQiOS", "restartGame",
                                              "call PlatformForXQiOS logout error == "};

// Calls a PlatformForXQiOS function on the default Lua engine's state.
void callScripts(const cocos2d::ScriptTableCall& call, std::initializer_list<std::optional<std::string_view>> texts)
{
    cocos2d::CCLuaEngine::defaultEngine()->getLuaStack()->callTableFunction(call, texts);
}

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
    StorePlatform& kit = storePlatform();
    // The kit holds its delegate for good; this controller lives as long as the application
    // (until the process ends), so the kit's reference owns nothing.
    kit.setupWithDelegate(plat::rt::ObjectRef(std::shared_ptr<void>(), this), QUELLAN_KIT_APP_ID,
                          std::string(QUELLAN_KIT_APP_KEY));
    kit.startXQSDK();
    plat::analytics().start(QUELLAN_ANALYTICS_ID, std::to_string(SdkManager::getChannelId()));
}

void AppController::handOpenedURLToStoreKit(const std::string& url)
{
    storePlatform().alixPayResult(url);
}

void AppController::xqDylibLoadSucceedCallBack()
{
    setComponentLoaded();
    CCDirector::sharedDirector()->resume();
}

void AppController::xqPayResultCallBack(std::int32_t code)
{
    for (const PayResult& r : kPayResults) {
        if (r.code != code) continue;
        plat::platformLog(code == 0 ? "购买成功回调" : "购买失败回调");
        std::string text = r.text;
        if (r.withSupportContact) text += "电话：" QUELLAN_SUPPORT_PHONE "\u3000 QQ：" QUELLAN_SUPPORT_CHAT;
        plat::platformLog(text);
        return;
    }
    plat::platformLog(kNullLine);
    plat::platformLog(kNullLine);
}

void AppController::xqLoginSuccessCallBack(const std::optional<std::string>& token, std::function<void(bool)> callBack)
{
    if (callBack) callBack(true);
    std::optional<std::string_view> text;
    if (token) text = *token;
    callScripts(kScriptLogin, {text});
}

void AppController::xqLogOffCallBack()
{
    if (SdkManager::needLogin()) {
        SdkManager::login();
        return;
    }
    callScripts(kScriptRestart, {});
}
