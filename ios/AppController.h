#pragma once
// The application delegate, registered with the platform under the class name
// "AppController": the launch (window, the engine's GL view, the root view controller, the
// engine application and the game's start-up script) and the lifecycle events, which it turns
// into director pauses and resumes and the engine application's background and foreground.
// Main thread only.
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/View.h"

class RootViewController;

class AppController : public plat::ApplicationDelegate {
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

    plat::Window* window() const { return m_window.get(); }
    std::shared_ptr<RootViewController> viewController() const { return m_viewController; }

private:
    // Launch step 9: starts the store platform kit and then the analytics client. Nothing
    // to start yet: the kit arrives with its own work.
    void startStoreKitAndAnalytics();
    // Where opened URLs go: the store kit's payment-result hand-off. Nothing takes them yet.
    void handOpenedURLToStoreKit(const std::string& url);

    std::unique_ptr<plat::Window> m_window;  // kept for the life of the process
    std::shared_ptr<RootViewController> m_viewController;
};
