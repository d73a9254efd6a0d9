// The application object, windows and view controllers: launch order, lifecycle delivery,
// appearance callbacks on a later run-loop turn, presenting and dismissing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuntimeFixture.h"
#include "platform/ui/Application.h"
#include "platform/base/Clock.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/View.h"

namespace {

// Points at the running test's `events` from SetUp to TearDown and is null the rest of the time.
// The delegate comes out of a registered factory that takes no arguments, so the recorders reach
// the log through this global. They use it without a null check and must not be called outside
// that span.
std::vector<std::string>* gEvents = nullptr;

class RecordingController : public plat::ViewController {
public:
    explicit RecordingController(std::string name) : name_(std::move(name)) {}
    void viewDidAppear(bool) override { gEvents->push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { gEvents->push_back(name_ + ".willDisappear"); }
private:
    std::string name_;
};

// Logs each callback under a short word, so a test can compare a whole launch or suspend with one
// list. It owns the window and the root controller, which keeps both alive after
// didFinishLaunching returns.
class RecordingDelegate : public plat::ApplicationDelegate {
public:
    bool didFinishLaunching(const plat::Dictionary&) override {
        gEvents->push_back("launch");
        window = std::make_unique<plat::Window>(plat::mainScreen().bounds);
        root = std::make_shared<RecordingController>("root");
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Takes no real time under the fixture's manual clock: the launch test finds it recorded
        // as one sleep of 1500 ms. It sits between "launch" and "launch.end", so a callback that
        // ran during the block would show up between those two entries.
        plat::blockMainThread(1.5);
        gEvents->push_back("launch.end");
        return true;
    }
    void willResignActive() override { gEvents->push_back("resign"); }
    void didBecomeActive() override { gEvents->push_back("active"); }
    void didEnterBackground() override { gEvents->push_back("background"); }
    void willEnterForeground() override { gEvents->push_back("foreground"); }
    bool handleOpenURL(const std::string& url) override { gEvents->push_back("url " + url); return true; }
    std::unique_ptr<plat::Window> window;
    std::shared_ptr<RecordingController> root;
};

class ApplicationTest : public ManualTimeTest {
protected:
    void SetUp() override {
        ManualTimeTest::SetUp();
        // The application is one shared object for the whole process, so it is reset on both sides
        // of a test. Otherwise the delegate of one test would still be there in the next.
        plat::Application::resetForTesting();
        gEvents = &events;
        plat::registerApplicationDelegate("RecordingDelegate", [] { return std::make_unique<RecordingDelegate>(); });
    }
    void TearDown() override {
        // Comes before gEvents is cleared: if tearing down the delegate, its window or its
        // controller triggers a callback, that callback still finds a log to write to.
        plat::Application::resetForTesting();
        gEvents = nullptr;
        ManualTimeTest::TearDown();
    }
    // The cast is unchecked, so call this only after launch("RecordingDelegate") has succeeded.
    // Before that the application's delegate is null and there is nothing to refer to.
    RecordingDelegate& delegate() { return *static_cast<RecordingDelegate*>(plat::Application::shared().delegate()); }
    std::vector<std::string> events;
};

TEST_F(ApplicationTest, LaunchShowsTheRootViewAfterTheLaunchReturns) {
    ASSERT_TRUE(plat::Application::shared().launch("RecordingDelegate"));
    // makeKeyAndVisible has already run inside launch, yet no didAppear is logged. The appearance
    // callback and "active" both wait for the loop, which runs on the next line.
    EXPECT_EQ(events, (std::vector<std::string>{"launch", "launch.end"}));
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"launch", "launch.end", "root.didAppear", "active"}));
    EXPECT_EQ(plat::Application::shared().keyWindow(), delegate().window.get());
    ASSERT_EQ(clock_.sleeps().size(), 1u);
    EXPECT_EQ(clock_.sleeps()[0], std::chrono::milliseconds(1500));
}

TEST_F(ApplicationTest, UnknownDelegateClassIsRefused) {
    EXPECT_FALSE(plat::Application::shared().launch("NoSuchDelegate"));
    // A refused name must leave the application as it was, with no half-made delegate behind.
    EXPECT_EQ(plat::Application::shared().delegate(), nullptr);
}

TEST_F(ApplicationTest, LifecycleEventsReachTheDelegateInOrder) {
    auto& app = plat::Application::shared();
    ASSERT_TRUE(app.launch("RecordingDelegate"));
    loop().runUntilIdle();
    // Drops the four launch entries, so the lists below hold only what this test delivers.
    events.clear();
    app.deliver(plat::AppEvent::ResignActive);
    app.deliver(plat::AppEvent::EnterBackground);
    // Holds right after the call, with no loop turn between: deliver acts at once, while suspend
    // further down does not.
    EXPECT_TRUE(app.inBackground());
    app.deliver(plat::AppEvent::EnterForeground);
    app.deliver(plat::AppEvent::BecomeActive);
    app.deliver(plat::AppEvent::OpenURL, "xq://pay?result=1");
    app.suspend();
    // The five are the four lifecycle events and the URL. The "resign" and "background" caused by
    // suspend are added only when the loop runs.
    EXPECT_EQ(events.size(), 5u) << "suspend moves the application only once the current event is handled";
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"resign", "background", "foreground", "active",
                                                "url xq://pay?result=1", "resign", "background"}));
    // Counts calls of suspend, not trips to the background: the log has "background" twice, but
    // the first came from an event delivered by hand.
    EXPECT_EQ(app.suspendCount(), 1);
}

TEST_F(ApplicationTest, PresentingOverTheRootMakesItDisappearAndDismissingBringsItBack) {
    ASSERT_TRUE(plat::Application::shared().launch("RecordingDelegate"));
    loop().runUntilIdle();
    events.clear();
    auto overlay = std::make_shared<RecordingController>("overlay");
    delegate().root->presentViewController(overlay, true);
    // The covered controller hears of it inside presentViewController itself, while the overlay's
    // didAppear needs a turn of the loop.
    EXPECT_EQ(events, (std::vector<std::string>{"root.willDisappear"}));
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"root.willDisappear", "overlay.didAppear"}));
    EXPECT_EQ(delegate().root->presentedViewController(), overlay);
    // Called on the presented controller, not on the one that presented it. It must still clear
    // the root's presentedViewController, which is checked last.
    overlay->dismissViewController(true);
    loop().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"root.willDisappear", "overlay.didAppear",
                                                "overlay.willDisappear", "root.didAppear"}));
    EXPECT_EQ(delegate().root->presentedViewController(), nullptr);
}

TEST_F(ApplicationTest, WindowsLeaveTheListWhenDestroyed) {
    auto& app = plat::Application::shared();
    {
        // Nothing was launched, so these are the only two windows. They are destroyed in reverse
        // order at the end of the block, `b` first, while it is still the key window.
        plat::Window a(plat::mainScreen().bounds), b(plat::mainScreen().bounds);
        a.makeKeyAndVisible();
        b.makeKeyAndVisible();
        EXPECT_EQ(app.windows().size(), 2u);
        // The window made key last wins, although `a` is still visible.
        EXPECT_TRUE(b.isKeyWindow());
    }
    EXPECT_TRUE(app.windows().empty());
    // The key window is handed out as a plain pointer, so it has to be null once its window is
    // gone rather than point at a dead one.
    EXPECT_EQ(app.keyWindow(), nullptr);
}

TEST_F(ApplicationTest, SubviewsKnowTheirWindow) {
    plat::Window w(plat::mainScreen().bounds);
    auto v = std::make_shared<plat::View>(plat::Rect{0, 0, 30, 30});
    auto inner = std::make_shared<plat::View>();
    w.addSubview(v);  // a window not owned by a shared_ptr still takes subviews
    v->addSubview(inner);
    // `inner` was never added to the window directly; it finds it through its superview `v`.
    EXPECT_EQ(inner->window(), &w);
    inner->removeFromSuperview();
    EXPECT_EQ(inner->window(), nullptr);
    EXPECT_TRUE(v->subviews().empty());
}

TEST_F(ApplicationTest, OpeningURLsIsRecordedAndOnlyKnownSchemesOpen) {
    auto& app = plat::Application::shared();
    app.setOpenableSchemes({"xqappinstall"});
    EXPECT_TRUE(app.openURL("xqappinstall://duzuz?b=x&d=1&m=103"));
    EXPECT_FALSE(app.openURL("xqhelperNS://duzuz?b=x&d=1&m=103"));
    // Both attempts are recorded, including the one that was refused.
    EXPECT_EQ(app.openedURLs().size(), 2u);
}

TEST_F(ApplicationTest, QuestionsAboutURLsAreLoggedAndRecorded) {
    auto& app = plat::Application::shared();
    app.setOpenableSchemes({"xqappinstall"});
    EXPECT_FALSE(app.canOpenURL("xqhelperNS://duzuz?b=x&d=1&m=103"));
    EXPECT_TRUE(app.canOpenURL("xqappinstall://duzuz?b=x&d=1&m=103"));
    // https is not in the list set above and still counts as openable, so that list is not the
    // whole of what can be opened.
    EXPECT_TRUE(app.canOpenURL("https://www.store.invalid/zavir.html"));
    EXPECT_EQ(app.askedURLs(), (std::vector<std::string>{"xqhelperNS://duzuz?b=x&d=1&m=103",
                                                         "xqappinstall://duzuz?b=x&d=1&m=103",
                                                         "https://www.store.invalid/zavir.html"}));
    EXPECT_TRUE(app.openedURLs().empty()) << "a question opens nothing";
}

TEST_F(ApplicationTest, ResignActiveIsPostedAfterTheDelegateAndEvenWithoutOne) {
    auto& app = plat::Application::shared();
    int posted = 0;
    auto id = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kApplicationWillResignActiveNotification, [&](const plat::Notification& n) {
            // The notification carries the application itself as its object, so observers can
            // compare addresses.
            EXPECT_EQ(n.object, &app);
            if (gEvents) gEvents->push_back("notified");
            ++posted;
        });
    // With no delegate there is no "resign" entry, but observers must still be told. The
    // "notified" logged here is removed by the clear below, while `posted` keeps its 1.
    app.deliver(plat::AppEvent::ResignActive);  // nothing launched yet
    EXPECT_EQ(posted, 1);
    ASSERT_TRUE(app.launch("RecordingDelegate"));
    loop().runUntilIdle();
    events.clear();
    app.suspend();
    loop().runUntilIdle();
    EXPECT_EQ(posted, 2);
    // "notified" falls between the two delegate calls: the post follows willResignActive and is
    // done before the move to the background starts.
    EXPECT_EQ(events, (std::vector<std::string>{"resign", "notified", "background"}));
    // The lambda holds `app` and `posted` by reference and the center is shared by the process, so
    // the observer has to go before those locals do.
    plat::NotificationCenter::defaultCenter().removeObserver(id);
}

}  // namespace
