#pragma once
// The application object and its delegate: the launch, the lifecycle events that the runner
// (or a test) delivers, opened URLs, the window list, the status bar and the idle timer.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/View.h"

namespace plat {

// Posted (object: the application) after the status-bar orientation changed.
inline constexpr const char* kStatusBarOrientationDidChangeNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
// Posted (object: the application) on every resign-active, after the delegate heard it, also
// when no delegate is launched.
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(const Dictionary& options) = 0;
    virtual void willResignActive() {}
    virtual void didBecomeActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void willTerminate() {}
    virtual void didReceiveMemoryWarning() {}
    virtual bool handleOpenURL(const std::string& url) { (void)url; return false; }
    virtual bool openURL(const std::string& url, const std::string& sourceApplication) {
        (void)sourceApplication; return handleOpenURL(url);
    }
};

// Lifecycle events the runner delivers ("resign-active", "become-active", "background",
// "foreground", "open-url").
enum class AppEvent { ResignActive, BecomeActive, EnterBackground, EnterForeground, OpenURL, MemoryWarning, Terminate };

class Application {
public:
    static Application& shared();
    // The delegate goes first: the windows it owns leave the window list while it lives.
    ~Application();
    // Only for tests: forget the delegate, the windows and every recorded state.
    static void resetForTesting();

    ApplicationDelegate* delegate() const { return delegate_.get(); }

    // Creates the delegate registered under `delegateClassName`, calls didFinishLaunching and
    // then delivers become-active on the next run-loop turn. Returns false when no such
    // delegate class is registered.
    bool launch(const std::string& delegateClassName, const Dictionary& options = {});
    // Delivers one lifecycle event to the delegate (the runner's --event, tests).
    void deliver(AppEvent event, const std::string& url = {}, const std::string& sourceApplication = {});

    // Windows in the order they were made visible; the key window is the last made key.
    const std::vector<Window*>& windows() const { return windows_; }
    Window* keyWindow() const { return key_; }
    void addWindow(Window* w);
    void removeWindow(Window* w);
    void makeKey(Window* w);

    // The first window of the list (the game's), or nullptr.
    Window* firstWindow() const { return windows_.empty() ? nullptr : windows_.front(); }
    // The visible windows, back to front: by level, equal levels in list order.
    std::vector<Window*> windowsByLevel() const;
    // Runs the layout pass (layoutIfNeeded) of every window.
    void layoutWindows();

    // Status-bar orientation: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
    // It starts as the device profile's. A change tells the windows' root controllers
    // (willRotate..., then willAnimateRotation...) and posts
    // kStatusBarOrientationDidChangeNotification.
    long statusBarOrientation() const;
    void setStatusBarOrientation(long orientation);

    void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
    bool statusBarHidden() const { return statusBarHidden_; }
    void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
    bool idleTimerDisabled() const { return idleTimerDisabled_; }

    // Asks the system to open a URL in another application. Here the address is only logged
    // and recorded (never handed to a shell or a browser); the answer is canOpenURL's.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }
    // Whether an application for the URL's scheme is installed: http and https, and the
    // schemes set by setOpenableSchemes. Each question is logged and recorded.
    bool canOpenURL(const std::string& url);
    const std::vector<std::string>& askedURLs() const { return asked_; }
    void setOpenableSchemes(std::vector<std::string> schemes) { openable_ = std::move(schemes); }

    // Moves the application to the background (the "suspend" message): logged and counted;
    // resign-active then enter-background are delivered on the next run-loop turn, as the
    // system does once the current event is handled.
    void suspend();
    int suspendCount() const { return suspendCount_; }

    bool active() const { return active_; }
    bool inBackground() const { return background_; }

private:
    bool schemeIsOpenable(const std::string& url) const;

    std::unique_ptr<ApplicationDelegate> delegate_;
    std::vector<Window*> windows_;
    Window* key_ = nullptr;
    bool statusBarHidden_ = false;
    long orientation_ = 0;  // 0: the device profile's
    bool idleTimerDisabled_ = false;
    bool active_ = false;
    bool background_ = false;
    std::vector<std::string> opened_;
    std::vector<std::string> asked_;
    std::vector<std::string> openable_;
    int suspendCount_ = 0;
};

// Registers a delegate class by name; the program's main registers its delegate before
// calling applicationMain.
void registerApplicationDelegate(const std::string& name, std::function<std::unique_ptr<ApplicationDelegate>()> factory);

// The process entry's work: launches the application with the named delegate and runs the
// main run loop until it is stopped. Returns the process exit status.
int applicationMain(const std::string& delegateClassName);

// Ends the process at once with `status`: the log and the standard streams are flushed, then
// _Exit, so no destructor runs under the frames that asked (a quit from a button's handler)
// and the process-wide singletons stay as they are. Returns only when a test has installed an
// exit hook: the hook gets the status instead.
void exitProcessNow(int status);
using ExitHook = std::function<void(int status)>;
// Only for tests: installs a hook for exitProcessNow (empty: really exit); returns the old one.
ExitHook setExitHookForTesting(ExitHook hook);

// Blocks the main thread for `seconds` through the process clock (a ManualClock records it).
void blockMainThread(double seconds);

}  // namespace plat
