// The status overlay on the manual clock: the minimum show time, forced hides, one callback per
// hide, the first window it sits on, and the adapters the service calls through.
#include <string>
#include <vector>

#include "PanelsFixture.h"
#include "UI/ZKKitPanels.h"
#include "RecordingPanels.h"
#include "platform/ui/Touch.h"

namespace {

// Gives the overlay tests a log of callbacks with their times and a check of where the overlay
// sits. Most timings follow one rule: an animated hide waits until the overlay has been up for a
// second and then fades for 0.3 seconds, so an early hide reports at 1.3. A hide without animation
// skips both.
class StatusOverlayTest : public PanelsTest {
protected:
    std::function<void()> note(const std::string& what) {
        // std::to_string writes six decimals, so tiny rounding errors in the added clock steps do
        // not reach the text. The callback holds a bare pointer to the fixture and must not run
        // after the test is gone.
        return [this, what] { log.push_back(what + " at " + std::to_string(plat::nowSeconds())); };
    }
    // Whether the overlay is on the game's window (inside its transform view).
    bool onGame(const std::shared_ptr<ZKProgressStatusView>& v) const {
        // A null overlay counts as not shown. Both links are checked, window to transform view and
        // transform view to overlay, since either could be cut alone.
        return v && v->transformView() && v->transformView()->superview() == game.get() && v->superview() == v->transformView().get();
    }
    std::vector<std::string> log;
};

// A hide with nothing to hide still answers, inside the call and whether animated or not, so code
// that goes on from the callback never gets stuck.
TEST_F(StatusOverlayTest, HideWithNoneShownRunsTheCallbackAtOnce) {
    for (bool animated : {true, false}) {
        ZKProgressStatusView::hidWithAnimated(animated, note(animated ? "animated" : "plain"));
        EXPECT_FALSE(ZKProgressStatusView::isHidding());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"animated at 0.000000", "plain at 0.000000"}));
    ZKProgressStatusView::hidWithAnimated(true, nullptr);  // no callback: nothing to run
    advance(3);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(StatusOverlayTest, EarlyHideFadesOnlyAfterASecondAndThenLeavesTheWindow) {
    ZKProgressStatusView::showWithMsg("检查游戏更新中...");
    auto overlay = ZKProgressStatusView::shown();
    ASSERT_TRUE(onGame(overlay));
    EXPECT_EQ(overlay->progressHUD()->labelText(), "检查游戏更新中...");
    EXPECT_EQ(overlay->frame(), game->bounds());
    advance(0.4);
    ZKProgressStatusView::hidWithAnimated(true, note("hidden"));
    EXPECT_TRUE(ZKProgressStatusView::isHidding());
    // 0.4 + 0.59 puts the clock at 0.99, just short of the second; the next hundredth starts the
    // fade.
    advance(0.59);
    EXPECT_EQ(overlay->progressHUD()->alpha(), 1);  // still up: shown less than a second
    advance(0.01);
    EXPECT_EQ(overlay->progressHUD()->alpha(), 0);  // the fade starts a full second after the show
    EXPECT_TRUE(log.empty());
    // Alpha is 0 already, but the overlay stays on the window until the fade ends at 1.3.
    EXPECT_TRUE(onGame(overlay));
    advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"hidden at 1.300000"}));
    EXPECT_EQ(ZKProgressStatusView::shown(), nullptr);
    EXPECT_FALSE(ZKProgressStatusView::isHidding());
    EXPECT_TRUE(game->subviews().empty());
    EXPECT_EQ(overlay->progressHUD(), nullptr);
    advance(5);
    EXPECT_EQ(log.size(), 1u);
    // The test's own reference must be the last one, so the overlay ends with the reset itself,
    // without another loop run.
    std::weak_ptr<ZKProgressStatusView> gone = overlay;
    overlay.reset();
    EXPECT_TRUE(gone.expired());  // nothing keeps the overlay alive once hidden
}

// A show during the fade does not bring the old overlay back. It finishes the pending hide first,
// running its callback inside showWithMsg at 2.1 instead of 2.3, and then builds a new overlay.
TEST_F(StatusOverlayTest, ShowDuringTheFadeEndsTheOldOverlayAtOnce) {
    ZKProgressStatusView::showWithMsg("正在检查更新资源");
    auto old = ZKProgressStatusView::shown();
    advance(2);
    ZKProgressStatusView::hidWithAnimated(true, note("old hide"));
    advance(0.1);  // fading
    ZKProgressStatusView::showWithMsg("加载中...");
    EXPECT_EQ(log, (std::vector<std::string>{"old hide at 2.100000"}));
    auto fresh = ZKProgressStatusView::shown();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(ZKProgressStatusView::isHidding());
    EXPECT_FALSE(onGame(old));
    EXPECT_TRUE(onGame(fresh));
    EXPECT_EQ(game->subviews().size(), 1u);
    EXPECT_EQ(fresh->progressHUD()->labelText(), "加载中...");
    // Goes well past 2.3, when the old fade would have ended. A leftover end must not run the
    // callback again or take down the new overlay.
    advance(5);
    EXPECT_EQ(log.size(), 1u);  // the old fade's end runs nothing more
    EXPECT_EQ(ZKProgressStatusView::shown(), fresh);
    EXPECT_TRUE(fresh->progressHUD()->isShowing());
}

// A second hide replaces the callback of the first, which is never run, but does not start the
// wait anew: the fade still begins at 0.3 + 0.7 = 1.0.
TEST_F(StatusOverlayTest, TwoHidesInARowRunOnlyTheSecondCallback) {
    ZKProgressStatusView::showWithMsg("a");
    advance(0.2);
    ZKProgressStatusView::hidWithAnimated(true, note("first"));
    advance(0.1);
    ZKProgressStatusView::hidWithAnimated(true, note("second"));
    // The clock jumps first and due work runs after it, so each stage needs its own step. One jump
    // to 1.3 would start the fade only there.
    advance(0.7);  // the put-off hide starts to fade
    advance(0.3);
    advance(5);
    EXPECT_EQ(log, (std::vector<std::string>{"second at 1.300000"}));
    EXPECT_EQ(ZKProgressStatusView::shown(), nullptr);
    EXPECT_FALSE(ZKProgressStatusView::isHidding());
}

TEST_F(StatusOverlayTest, AnUnanimatedHideEndsAPutOffOne) {
    ZKProgressStatusView::showWithMsg("a");
    // Held weakly, so the test itself does not keep the HUD alive past the hide.
    std::weak_ptr<plat::ProgressHUD> hud = ZKProgressStatusView::shown()->progressHUD();
    advance(0.2);
    ZKProgressStatusView::hidWithAnimated(true, note("put off"));
    advance(0.1);
    // Drops the waiting hide together with its callback, so only "now" is logged.
    ZKProgressStatusView::hidWithAnimated(false, note("now"));
    EXPECT_EQ(log, (std::vector<std::string>{"now at 0.300000"}));
    EXPECT_TRUE(hud.expired());  // its put-off hide goes with it
    // Steps through 1.0 and 1.3, the times at which the dropped hide would have faded and
    // answered.
    advance(0.7);
    advance(0.3);
    advance(5);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(ZKProgressStatusView::isHidding());
}

// With no hide pending, a second show keeps the overlay and its start time and changes only the
// label. That is why the hide below ends at 1.3 and not at 1.8.
TEST_F(StatusOverlayTest, ShowWhileShownOnlyChangesTheText) {
    ZKProgressStatusView::showWithMsg("one");
    auto overlay = ZKProgressStatusView::shown();
    advance(0.5);
    ZKProgressStatusView::showWithMsg("two");
    EXPECT_EQ(ZKProgressStatusView::shown(), overlay);
    EXPECT_EQ(overlay->progressHUD()->labelText(), "two");
    EXPECT_EQ(game->subviews().size(), 1u);
    // The minimum show time still counts from the first show.
    ZKProgressStatusView::hidWithAnimated(true, note("hidden"));
    advance(0.5);
    EXPECT_TRUE(log.empty());
    advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"hidden at 1.300000"}));
}

TEST_F(StatusOverlayTest, AnUnanimatedHideOfAShownOverlayGoesAtOnce) {
    ZKProgressStatusView::showWithMsg("x");
    advance(0.2);  // even before the minimum show time
    ZKProgressStatusView::hidWithAnimated(false, note("hidden"));
    EXPECT_EQ(log, (std::vector<std::string>{"hidden at 0.200000"}));
    EXPECT_EQ(ZKProgressStatusView::shown(), nullptr);
    EXPECT_TRUE(game->subviews().empty());
}

TEST_F(StatusOverlayTest, TheOverlayTakesTheGamesTouches) {
    auto below = std::make_shared<plat::View>(game->bounds());
    game->addSubview(below);
    // Shows that the view gets this touch without the overlay, so the change after the show is the
    // overlay's doing.
    EXPECT_EQ(plat::simulateTouch({40, 40}, plat::TouchPhase::Began), below.get());
    plat::simulateTouch({40, 40}, plat::TouchPhase::Ended);
    ZKProgressStatusView::showWithMsg("x");
    plat::View* hit = plat::simulateTouch({40, 40}, plat::TouchPhase::Began);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->isDescendantOf(ZKProgressStatusView::shown().get()));
    plat::simulateTouch({40, 40}, plat::TouchPhase::Ended);
}

// Without a window the overlay still exists as the shown one, attached to nothing. Its hide keeps
// the same times, so callers get their answer at 1.3 as usual.
TEST_F(StatusOverlayTest, WithoutAFirstWindowNothingIsShownAndHidesStillAnswer) {
    // The fixture holds the game window's last reference, so this leaves the application without a
    // first window.
    game.reset();
    ASSERT_EQ(plat::Application::shared().firstWindow(), nullptr);
    ZKProgressStatusView::showWithMsg("x");
    auto overlay = ZKProgressStatusView::shown();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->transformView()->superview(), nullptr);
    EXPECT_EQ(overlay->View::window(), nullptr);
    ZKProgressStatusView::hidWithAnimated(true, note("hidden"));
    advance(1);
    advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"hidden at 1.300000"}));
    EXPECT_EQ(ZKProgressStatusView::shown(), nullptr);
}

TEST_F(StatusOverlayTest, TheOrientationObserverEndsWithTheOverlay) {
    ZKProgressStatusView::showWithMsg("x");
    std::weak_ptr<ZKProgressStatusView> gone = ZKProgressStatusView::shown();
    ZKProgressStatusView::hidWithAnimated(false, nullptr);
    // No clock step is needed: an unanimated hide frees the overlay within the call, so the
    // observer must hold no strong reference to it.
    EXPECT_TRUE(gone.expired());
    // Two different values in a row make sure that at least one is a real change, whatever the
    // orientation was before.
    plat::Application::shared().setStatusBarOrientation(4);  // reaches no freed overlay
    plat::Application::shared().setStatusBarOrientation(3);
}

TEST_F(StatusOverlayTest, TheServiceAdaptersDriveTheRealViews) {
    // Kept to compare addresses at the end, when the recorder has been taken out again.
    ZKKitPanels& real = ZKKitPanels::current();
    real.showStatus("检查游戏更新中...");
    ASSERT_NE(ZKProgressStatusView::shown(), nullptr);
    EXPECT_EQ(ZKProgressStatusView::shown()->progressHUD()->labelText(), "检查游戏更新中...");
    real.hideStatus(false, nullptr);
    advance(1);
    EXPECT_EQ(ZKProgressStatusView::shown(), nullptr);

    real.showProgress();
    real.setProgressValue(37.9);
    real.setProgressMsg("下载中");
    real.setProgressSizes(100, 50, 12800, kZKDownloadRunning);
    auto panel = ZKProgressView::shown();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->percetValueLabel()->text(), "37");
    EXPECT_EQ(panel->textLayer()->string(), "下载中");
    EXPECT_EQ(panel->speedLayer()->string(), "12.5KB/秒");

    ZKProgressMsgView::showProgressMsgView("");
    real.setDownloadSizes(20 << 20, 5 << 20, 200 << 10, kZKDownloadRunning);
    EXPECT_EQ(ZKProgressMsgView::shown()->timeLabel()->text(), "00:01:16");
    real.hideDownloadPanel();
    EXPECT_EQ(ZKProgressMsgView::shown(), nullptr);

    // A recorder put in between still reaches the real views.
    std::vector<std::string> calls;
    auto recorder = std::make_shared<RecordingPanels>(calls);
    // Returns what was set before: null here, although current() already answers with the built-in
    // adapters.
    EXPECT_EQ(ZKKitPanels::setCurrent(recorder), nullptr);
    EXPECT_EQ(&ZKKitPanels::current(), recorder.get());
    ZKKitPanels::current().showStatus("a");
    bool hidden = false;
    // The progress panel from above is still up. Without one the completion would not run and the
    // check of hidden would fail.
    ZKKitPanels::current().hideProgress(false, [&] { hidden = true; });
    EXPECT_EQ(calls, (std::vector<std::string>{"showStatus a", "hideProgress with completion"}));
    EXPECT_NE(ZKProgressStatusView::shown(), nullptr);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(ZKProgressView::shown(), nullptr);
    // Null brings back the built-in adapters and hands the recorder back. Without this, later
    // tests would go on calling through the recorder.
    EXPECT_EQ(ZKKitPanels::setCurrent(nullptr), recorder);
    EXPECT_EQ(&ZKKitPanels::current(), &real);
}

}  // namespace
