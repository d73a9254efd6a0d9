#pragma once
// The application delegate, registered with the platform under the class name
// "AppController": the launch (window, the engine's GL view, the root view controller, the
// engine application and the game's start-up script, then the store kit and the analytics
// client) and the lifecycle events, which it turns into director pauses and resumes and the
// engine application's background and foreground. It is also the store kit's delegate: the
// kit's reports become a director resume, log lines and calls of the scripts' global table
// PlatformForXQiOS. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "XQAppPlatformKit.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

class RootViewController;

class AppController : public plat::ApplicationDelegate, public XQAppPlatformKitDelegate {
public:

    // Registers the class under "AppController" with the platform's application.
    static void registerClass();

    // The launch sequence; always answers true.
    bool didFinishLaunching(const plat::Dictionary& options) override;
    // Pauses the director.
    void willResignActive() override;
    // Resumes the director, only once the kit's component has loaded.
    void didBecomeActive() override;
    // The engine application's applicationDidEnterBackground / applicationWillEnterForeground.
    void didEnterBackground() override;
    void willEnterForeground() override;
    void willTerminate() override {}
    void didReceiveMemoryWarning() override {}
    // Both hand the URL to the store kit and answer true.
    bool handleOpenURL(const std::string& url) override;
    bool openURL(const std::string& url, const std::string& sourceApplication) override;

    // The root view controller; nullptr before the launch.
    static std::shared_ptr<RootViewController> getRootViewController();

    // The component-loaded flag: false at start; set once the kit reports its component
    // loaded, never cleared.
    static bool isComponentLoaded();
    static void setComponentLoaded();

    // Only for tests: forgets the root view controller and the component-loaded flag.
    static void resetForTesting();

    // The store kit's reports.
    // The component is loaded: sets the component-loaded flag and resumes the director.
    void xqDylibLoadSucceedCallBack() override;
    // Logs the payment result's title line and text line; an unknown code logs "(null)" twice.
    void xqPayResultCallBack(std::int32_t code) override;
    // Confirms to the component (when it sent a completion), then PlatformForXQiOS.login(token).
    // The token is a credential: it is never logged.
    void xqLoginSuccessCallBack(const std::optional<std::string>& token, std::function<void(bool)> callBack) override;
    void xqCenterDidShowCallBack() override {}
    void xqCenterDidCloseCallBack() override {}
    // A log-off that SdkManager's login started logs in again; any other one has the scripts
    // restart the game (PlatformForXQiOS.restartGame()).
    void xqLogOffCallBack() override;

    plat::Window* window() const { return m_window.get(); }
    std::shared_ptr<RootViewController> viewController() const { return m_viewController; }

private:
    // Launch step 9: the store kit (this controller as its delegate, the application id and
    // key, started) and then the analytics client (its id and the channel as text).
    void startStoreKitAndAnalytics();
    // Opened URLs go to the store kit's payment-result hand-off.
    void handOpenedURLToStoreKit(const std::string& url);

    std::unique_ptr<plat::Window> m_window;  // kept for the life of the process
    std::shared_ptr<RootViewController> m_viewController;
};
