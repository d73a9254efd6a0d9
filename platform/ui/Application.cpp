/*
 * Carries the application through its life: launch makes the delegate from a factory registered by
 * name, and later events pass through deliver, which updates the active and background flags
 * before it calls the delegate. applicationMain joins launch, the main run loop and the final
 * terminate event. The same object keeps the window list as plain pointers it does not own, the
 * key window, the status-bar orientation and a record of URLs. Becoming active after launch and
 * suspending are posted to the run loop, so they follow the current turn.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/services/Device.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

namespace plat {
namespace {

std::map<std::string, std::function<std::unique_ptr<ApplicationDelegate>()>>& delegateFactories() {
    static std::map<std::string, std::function<std::unique_ptr<ApplicationDelegate>()>> factories;
    return factories;
}

// The text before the first colon; without a colon the scheme is empty.
std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

Application& Application::shared() {
    static Application app;
    return app;
}

Application::~Application() { delegate_.reset(); }

void Application::resetForTesting() {
    auto& app = shared();
    app.delegate_.reset();
    app.windows_.clear();
    app.key_ = nullptr;
    app.statusBarHidden_ = false;
    app.orientation_ = 0;
    app.idleTimerDisabled_ = false;
    app.active_ = false;
    app.background_ = false;
    app.opened_.clear();
    app.asked_.clear();
    app.openable_.clear();
    app.suspendCount_ = 0;
}

bool Application::launch(const std::string& delegateClassName, const Dictionary& options) {
    auto it = delegateFactories().find(delegateClassName);
    if (it == delegateFactories().end()) {
        platformLog("Application: no delegate class named " + delegateClassName);
        return false;
    }
    // Stored before didFinishLaunching runs, so delegate() already answers inside it. The
    // delegate's return value is not used: launch reports only whether the name was found.
    delegate_ = it->second();
    delegate_->didFinishLaunching(options);
    RunLoop::main().post([this] { deliver(AppEvent::BecomeActive); });
    return true;
}

void Application::deliver(AppEvent event, const std::string& url, const std::string& sourceApplication) {
    if (event == AppEvent::ResignActive) {
        active_ = false;
        if (delegate_) delegate_->willResignActive();
        NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification, this);
        return;
    }
    // Without a delegate the remaining events are dropped whole, so the active and background
    // flags do not change either.
    if (!delegate_) return;
    switch (event) {
    // Dealt with above; the case is here to keep the switch complete.
    case AppEvent::ResignActive:
        break;
    case AppEvent::BecomeActive:
        active_ = true;
        delegate_->didBecomeActive();
        break;
    case AppEvent::EnterBackground:
        background_ = true;
        delegate_->didEnterBackground();
        break;
    case AppEvent::EnterForeground:
        background_ = false;
        delegate_->willEnterForeground();
        break;
    case AppEvent::OpenURL:
        if (sourceApplication.empty()) delegate_->handleOpenURL(url);
        else delegate_->openURL(url, sourceApplication);
        break;
    case AppEvent::MemoryWarning:
        delegate_->didReceiveMemoryWarning();
        break;
    case AppEvent::Terminate:
        delegate_->willTerminate();
        break;
    }
}

void Application::addWindow(Window* w) {
    // Adding a window again keeps its old place in the list.
    if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

void Application::removeWindow(Window* w) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    // The key role passes to the last window left: removing the key window C from A, B, C makes B
    // key.
    if (key_ == w) key_ = windows_.empty() ? nullptr : windows_.back();
}

void Application::makeKey(Window* w) { key_ = w; }

std::vector<Window*> Application::windowsByLevel() const {
    std::vector<Window*> out;
    for (Window* w : windows_)
        if (!w->hidden()) out.push_back(w);
    // The sort must be stable to keep list order within a level: A, B, C at levels 0, 1, 0 come
    // out as A, C, B.
    std::stable_sort(out.begin(), out.end(),
                     [](const Window* a, const Window* b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

void Application::layoutWindows() {
    // Layout may change the window list, so the loop walks a copy and looks each pointer up in the
    // live list before using it. A window added meanwhile waits for the next pass.
    auto list = windows_;
    for (Window* w : list) {
        if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->layoutIfNeeded();
    }
}

long Application::statusBarOrientation() const {
    return orientation_ != 0 ? orientation_ : long(deviceProfile().statusBarOrientation);
}

void Application::setStatusBarOrientation(long orientation) {
    if (orientation == statusBarOrientation()) return;
    constexpr double kRotationSeconds = 0.3;
    // The controllers are collected first and held strongly, so a callback that changes the
    // windows neither disturbs the loops nor frees a controller still to be told.
    std::vector<std::shared_ptr<ViewController>> roots;
    for (Window* w : windows_)
        if (auto r = w->rootViewController()) roots.push_back(r);
    for (auto& r : roots) r->willRotateToInterfaceOrientation(orientation, kRotationSeconds);
    // Set between the two rounds: during willRotate the old orientation can still be read, during
    // willAnimateRotation the new one.
    orientation_ = orientation;
    for (auto& r : roots) r->willAnimateRotationToInterfaceOrientation(orientation, kRotationSeconds);
    NotificationCenter::defaultCenter().post(kStatusBarOrientationDidChangeNotification, this);
}

bool Application::openURL(const std::string& url) {
    platformLog("Application: open URL " + url);
    // Recorded whatever the answer turns out to be.
    opened_.push_back(url);
    return schemeIsOpenable(url);
}

bool Application::canOpenURL(const std::string& url) {
    bool can = schemeIsOpenable(url);
    platformLog("Application: can open URL " + url + (can ? ": yes" : ": no"));
    asked_.push_back(url);
    return can;
}

bool Application::schemeIsOpenable(const std::string& url) const {
    auto scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") return true;
    return std::find(openable_.begin(), openable_.end(), scheme) != openable_.end();
}

void Application::suspend() {
    platformLog("Application: suspend");
    ++suspendCount_;
    // Both events go in one posted call, so no other run-loop work comes between them.
    RunLoop::main().post([this] {
        deliver(AppEvent::ResignActive);
        deliver(AppEvent::EnterBackground);
    });
}

void registerApplicationDelegate(const std::string& name, std::function<std::unique_ptr<ApplicationDelegate>()> factory) {
    // Registering a name again replaces its factory.
    delegateFactories()[name] = std::move(factory);
}

int applicationMain(const std::string& delegateClassName) {
    auto& loop = RunLoop::main();
    // An unknown delegate name gives exit status 1 without the loop ever running.
    if (!Application::shared().launch(delegateClassName)) return 1;
    loop.run();
    Application::shared().deliver(AppEvent::Terminate);
    return 0;
}

namespace {
ExitHook& exitHook() {
    static auto* hook = new ExitHook;  // never destroyed
    return *hook;
}
}  // namespace

void exitProcessNow(int status) {
    if (exitHook()) {
        exitHook()(status);
        return;
    }
    platformLog("Application: the process ends now with status " + std::to_string(status));
    // Flushes all open output streams, which _Exit is not bound to do.
    std::fflush(nullptr);
    std::_Exit(status);
}

ExitHook setExitHookForTesting(ExitHook hook) {
    ExitHook previous = std::move(exitHook());
    exitHook() = std::move(hook);
    return previous;
}

void blockMainThread(double seconds) {
    // The cast cuts off any fraction finer than the clock's tick.
    clock().sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace plat
