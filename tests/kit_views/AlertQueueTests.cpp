// The alert queue on the manual clock: shows, dismissals, presses, the hand-over to the next
// alert, the dimming window and the game window's tint, step by step.
#include <cmath>

#include "AlertFixture.h"
#include "platform/ui/Timer.h"

namespace {

using Phase = ZKStaticPellAlertView::Phase;
using Queue = std::vector<std::shared_ptr<ZKStaticPellAlertView>>;

// With logHandlers on, each step writes two lines, the alert's own handler (willShow) before the
// notification (WillShow), so the expected logs also fix that order.
TEST_F(AlertTest, SingleAlertComesInIsPressedAndLeaves) {
    auto a = make("A", {"取消", "确定"}, std::string("网络连接失败"), true);
    a->show();
    EXPECT_EQ(takeLog(), (Log{"A willShow", "A WillShow"}));
    // Level 0 is the game, 1985 the dimming and 1996 the alert. All three are listed, and the
    // alert is key, as soon as show() returns, before the clock moves.
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    EXPECT_EQ(gameTint(), 2);
    EXPECT_TRUE(ZKStaticPellAlertView::isAnimating());
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), a);
    EXPECT_EQ(a->phase(), Phase::ComingIn);
    EXPECT_EQ(a->alertWindow()->frame(), plat::mainScreen().bounds);
    EXPECT_EQ(ZKStaticPellAlertView::backgroundWindow()->frame(), plat::mainScreen().bounds);

    advance(0.8);  // the spring and its settling step take 0.806 s
    EXPECT_EQ(takeLog(), Log{});
    advance(0.02);
    EXPECT_EQ(takeLog(), (Log{"A didShow", "A DidShow"}));
    EXPECT_FALSE(ZKStaticPellAlertView::isAnimating());
    EXPECT_EQ(a->phase(), Phase::Shown);
    EXPECT_NEAR(a->containerView()->alpha(), 0.96, 1e-9);
    using Axis = plat::MotionEffect::Axis;
    EXPECT_EQ(a->containerView()->motionEffects(),
              (std::vector<plat::MotionEffect>{{"position.x", Axis::Horizontal, -20, 20}, {"position.y", Axis::Vertical, -50, 50}}));

    press(*a, 1);
    EXPECT_EQ(takeLog(), (Log{"A pressed 1", "A willDismiss", "A WillDismiss"}));
    // At once: the game is key again with its tint back; the dimming fades with the dialog.
    EXPECT_EQ(windows(), "0*@1 1985@0 1996@1");
    // The tint goes back to its earlier mode at the press, not when the dialog has gone; the same
    // holds for the key window.
    EXPECT_EQ(gameTint(), 0);
    EXPECT_TRUE(ZKStaticPellAlertView::isAnimating());
    EXPECT_TRUE(a->containerView()->motionEffects().empty());
    // The dimming fades in 0.3 s and its window goes first, while the dialog's spring needs 0.506
    // s. The next 0.21 s brings the total to 0.51 s, just past the spring's end.
    advance(0.3);
    EXPECT_EQ(windows(), "0*@1 1996@1");
    EXPECT_EQ(takeLog(), Log{});
    advance(0.21);
    EXPECT_EQ(takeLog(), (Log{"A didDismiss", "A DidDismiss"}));
    EXPECT_EQ(windows(), "0*@1");
    EXPECT_TRUE(ZKStaticPellAlertView::sharedQueue().empty());
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), nullptr);
    EXPECT_FALSE(ZKStaticPellAlertView::isAnimating());
    EXPECT_EQ(a->phase(), Phase::Idle);
    // Once idle, the alert has neither window nor dialog, so code that keeps an alert after its
    // dismissal must expect null from both.
    EXPECT_EQ(a->alertWindow(), nullptr);
    EXPECT_EQ(a->containerView(), nullptr);
}

// An alert pushed aside by another one is dismissed on screen but stays in the queue; only an
// alert that is pressed or dismissed by a caller leaves it.
TEST_F(AlertTest, InterruptedAlertReturnsWithANewWindow) {
    auto a = make("A");
    a->show();
    advance(1);
    // A weak pointer, because a strong one would keep the window alive and the expiry check below
    // could not hold.
    std::weak_ptr<plat::View> firstWindow = a->alertWindow()->weak_from_this();
    auto b = make("B");
    b->show();
    EXPECT_EQ(takeLog(), (Log{"A WillShow", "A DidShow", "A WillDismiss"}));
    // A keeps its place ahead of B although its WillDismiss has already been sent, so that
    // notification does not mean the alert has left the queue.
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a, b}));
    EXPECT_EQ(windows(), "0*@1 1985@1 1996@1");  // the dimming stays: B comes next
    advance(0.51);
    EXPECT_EQ(takeLog(), (Log{"A DidDismiss", "B WillShow"}));
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    EXPECT_EQ(a->phase(), Phase::Queued);
    EXPECT_TRUE(firstWindow.expired());
    advance(1);
    press(*b, 0);
    EXPECT_EQ(takeLog(), (Log{"B DidShow", "B pressed 0", "B WillDismiss"}));
    EXPECT_EQ(windows(), "0*@1 1985@1 1996@1");
    advance(0.51);
    EXPECT_EQ(takeLog(), (Log{"B DidDismiss", "A WillShow"}));
    // A's first window is gone, so a non-null window here is one built for its return.
    ASSERT_NE(a->alertWindow(), nullptr);
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    // B was pressed and is out of the queue for good by the time A comes back.
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a}));
    advance(1);
    press(*a, 1);
    advance(0.51);
    EXPECT_EQ(takeLog(), (Log{"A DidShow", "A pressed 1", "A WillDismiss", "A DidDismiss"}));
    EXPECT_EQ(windows(), "0*@1");
    EXPECT_EQ(gameTint(), 0);
}

// An alert that is still coming in is not interrupted. The newcomer waits in the queue until that
// transition ends, at 0.2 + 0.63 = 0.83 s here, past the 0.806 s it takes.
TEST_F(AlertTest, ShowWhileAnotherComesInOnlyQueues) {
    auto a = make("A");
    auto b = make("B");
    a->show();
    advance(0.2);
    b->show();
    EXPECT_EQ(takeLog(), (Log{"A WillShow"}));
    EXPECT_EQ(b->phase(), Phase::Queued);
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), a);
    advance(0.63);  // A's transition in ends, and A steps aside at once
    EXPECT_EQ(takeLog(), (Log{"A DidShow", "A WillDismiss"}));
    advance(0.51);
    EXPECT_EQ(takeLog(), (Log{"A DidDismiss", "B WillShow"}));
    advance(1);
    press(*b, 1);
    advance(0.51);
    // A was never pressed, so it comes back by itself when B is done, with no second show() call.
    EXPECT_EQ(takeLog(), (Log{"B DidShow", "B pressed 1", "B WillDismiss", "B DidDismiss", "A WillShow"}));
    advance(1);
    EXPECT_EQ(takeLog(), (Log{"A DidShow"}));
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
}

TEST_F(AlertTest, HandlerThatShowsTheNextAlertKeepsTheDimming) {
    // B is made first because A's button handler shows it. The handler captures locals by
    // reference, which works because the press happens before this function returns.
    auto b = make("B");
    auto a = ZKStaticPellAlertView::initWithTitle("提示", std::string("下载失败"));
    // The alert is not built by make(), so it has to be named by hand; otherwise its notifications
    // would be logged under "?".
    names[a.get()] = "A";
    a->addButtonWithTitles({"重试"}, [&](ZKStaticPellAlertView&, std::int64_t) {
        log.push_back("A pressed");
        b->show();
    });
    a->show();
    advance(1);
    std::weak_ptr<plat::View> dimming = ZKStaticPellAlertView::backgroundWindow()->weak_from_this();
    takeLog();
    press(*a, 0);
    // The handler runs before the dismissal starts, so B is already queued when A decides whether
    // the dimming may fade.
    EXPECT_EQ(takeLog(), (Log{"A pressed", "A WillDismiss"}));
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a, b}));
    // The checks fall at 0, 0.1, 0.2, 0.3 and 0.4 s of A's way out, so a dimming that faded even
    // briefly would show as an alpha of 0. After the loop 0.5 s have passed, and one more step of
    // 10 ms crosses the spring's end at 0.506 s.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(windows(), "0*@1 1985@1 1996@1") << i;
        advance(0.1);
    }
    advance(0.01);
    EXPECT_EQ(takeLog(), (Log{"A DidDismiss", "B WillShow"}));
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    // The dimming window on screen is the very one A used, not a new one of the same level.
    EXPECT_FALSE(dimming.expired());
    advance(1);
    press(*b, 0);
    EXPECT_EQ(windows(), "0*@1 1985@0 1996@1");
    advance(0.6);
    EXPECT_EQ(windows(), "0*@1");
    EXPECT_TRUE(dimming.expired());
}

TEST_F(AlertTest, DismissingAQueuedAlertLeavesTheCurrentOneAlone) {
    auto a = make("A");
    auto b = make("B");
    a->show();
    advance(0.2);
    b->show();
    b->dismissAnimated(true);
    // Completed at once, quietly; the alert coming in keeps its place and its transition.
    EXPECT_EQ(takeLog(), (Log{"A WillShow"}));
    // A queued alert has nothing on screen to animate away, so it goes straight to Idle and sends
    // neither dismissal notification.
    EXPECT_EQ(b->phase(), Phase::Idle);
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a}));
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), a);
    EXPECT_TRUE(ZKStaticPellAlertView::isAnimating());
    advance(0.63);
    EXPECT_EQ(takeLog(), (Log{"A DidShow"}));
    EXPECT_EQ(a->phase(), Phase::Shown);
    EXPECT_FALSE(ZKStaticPellAlertView::isAnimating());

    // An alert never shown, dismissed once the queue is empty: the dimming goes.
    press(*a, 0);
    advance(0.6);
    auto c = make("C");
    // Puts the dimming up without an alert, so that its removal can only come from dismissing C,
    // which was never shown or queued.
    ZKStaticPellAlertView::showBackground();
    c->dismissAnimated(false, true);
    EXPECT_EQ(takeLog(), (Log{"A pressed 0", "A WillDismiss", "A DidDismiss"}));
    // One step more than the dimming's 0.3 s fade.
    advance(0.31);
    EXPECT_EQ(windows(), "0*@1");
}

TEST_F(AlertTest, ShowingAVisibleAlertTwiceChangesNothing) {
    auto a = make("A");
    a->show();
    advance(0.1);
    const std::string before = windows();
    // The first repeat comes during the transition in and the second, further down, when the alert
    // is at rest; both must leave windows, log and queue as they are.
    a->show();
    EXPECT_EQ(windows(), before);
    advance(1);
    a->show();
    EXPECT_EQ(takeLog(), (Log{"A WillShow", "A DidShow"}));
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a}));
    EXPECT_EQ(gameTint(), 2);
    press(*a, 0);
    // If a repeated show() had recorded the dimmed mode 2 as the one to put back, the game would
    // stay dimmed here.
    EXPECT_EQ(gameTint(), 0);
}

TEST_F(AlertTest, PressWhileComingInFinishesTheTransitionAndCountsOnce) {
    auto a = make("A");
    a->show();
    advance(0.1);
    plat::simulateTap(*a->buttons()[1]);
    plat::simulateTap(*a->buttons()[1]);  // a double tap
    advance(0.01);
    // The press comes about 0.11 s into a transition of 0.806 s, yet DidShow is logged before it:
    // the transition is finished first, so observers still get the four notifications in their
    // usual order. The second tap adds no line.
    EXPECT_EQ(takeLog(), (Log{"A WillShow", "A DidShow", "A pressed 1", "A WillDismiss"}));
    EXPECT_EQ(a->phase(), Phase::Leaving);
    advance(1);
    EXPECT_EQ(takeLog(), (Log{"A DidDismiss"}));
    EXPECT_EQ(windows(), "0*@1");
    EXPECT_FALSE(ZKStaticPellAlertView::isAnimating());
}

TEST_F(AlertTest, DismissalWhileComingInRunsOnlyTheShowHandlers) {
    auto a = make("A", {"确定"}, std::string("网络连接失败"), true);
    a->show();
    advance(0.1);
    a->dismissAnimated(true);
    a->dismissAnimated(true);  // leaving already: ignored
    // No clock step separates the dismissal from this check, so didShow and willDismiss both run
    // inside the first call, and the second call adds nothing.
    EXPECT_EQ(takeLog(), (Log{"A willShow", "A WillShow", "A didShow", "A DidShow", "A willDismiss", "A WillDismiss"}));
    // The motion effects belong to an alert at rest; cutting the transition short must not leave
    // them on a dialog that is going away.
    EXPECT_TRUE(a->containerView()->motionEffects().empty());
    EXPECT_TRUE(ZKStaticPellAlertView::isAnimating());
    advance(1);
    EXPECT_EQ(takeLog(), (Log{"A didDismiss", "A DidDismiss"}));
    EXPECT_FALSE(ZKStaticPellAlertView::isAnimating());
    EXPECT_EQ(windows(), "0*@1");
}

TEST_F(AlertTest, RetryWhoseRequestFailsWithinHalfASecondLeavesTheGameUndimmed) {
    // The game starts with mode 1 instead of the default 0, so the test can tell a restored mode
    // from one that was merely reset.
    game->setTintAdjustmentMode(plat::TintAdjustmentMode::Normal);
    auto a = make("A", {"退出", "重试"});
    auto b = make("B", {"退出", "重试"});
    a->show();
    advance(1);
    press(*a, 1);  // retry: the request goes out
    EXPECT_EQ(gameTint(), 1);
    advance(0.2);  // ... and fails while A still leaves: the service shows B
    b->show();
    // The game is dimmed again as soon as B is shown, though B's window has to wait until A has
    // left.
    EXPECT_EQ(gameTint(), 2);
    advance(0.4);
    EXPECT_EQ(takeLog(), (Log{"A WillShow", "A DidShow", "A pressed 1", "A WillDismiss", "A DidDismiss", "B WillShow"}));
    EXPECT_EQ(gameTint(), 2);
    advance(1);
    press(*b, 1);
    // The mode put back is still the game's own 1, though B was shown and came in while the tint
    // was changing. The check a second later catches a late completion that would dim the game
    // again.
    EXPECT_EQ(gameTint(), 1);
    advance(1);
    EXPECT_EQ(gameTint(), 1);
    EXPECT_EQ(windows(), "0*@1");
}

TEST_F(AlertTest, ShowDuringTheDimmingFadeKeepsTheDimming) {
    auto a = make("A");
    a->setTransitionStyle(2);  // a fade out (0.25 s) ends before the dimming's (0.3 s)
    auto b = make("B");
    a->show();
    advance(0.5);
    std::weak_ptr<plat::View> dimming = ZKStaticPellAlertView::backgroundWindow()->weak_from_this();
    press(*a, 0);
    b->show();
    // Showing B does not stop the fade that the press began; the dimming stays at alpha 0 until B
    // itself comes in.
    EXPECT_EQ(windows(), "0*@1 1985@0 1996@1");
    // At 0.26 s A's fade out has ended (0.25 s) but the dimming's has not (0.3 s), so B arrives
    // while the old fade is still pending.
    advance(0.26);
    EXPECT_EQ(takeLog(), (Log{"A WillShow", "A DidShow", "A pressed 0", "A WillDismiss", "A DidDismiss", "B WillShow"}));
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    // Runs past the 0.3 s mark, where the completion of the old fade must not remove a dimming
    // that is in use again.
    advance(1);
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    EXPECT_FALSE(dimming.expired());
}

TEST_F(AlertTest, AlertWithoutButtonsWarnsWhenShown) {
    // The capture has to exist before show(), which is the call that logs the warning.
    plat::LogCapture capture;
    auto a = make("A", {});
    a->show();
    EXPECT_TRUE(capture.contains("[module:VIEW level:WARN] alert \"提示\" is shown without buttons"))
        << ::testing::PrintToString(capture.texts());
    advance(1);
    EXPECT_EQ(a->phase(), Phase::Shown);
    // With no button to press, only a call from code can take this alert away.
    a->dismissAnimated(true);
    advance(1);
    EXPECT_EQ(windows(), "0*@1");
}

TEST_F(AlertTest, RotationWhileComingInStopsTheTransitionAndLaysOutAgain) {
    auto a = make("A");
    a->show();
    advance(0.1);
    const plat::Rect portrait{0, 0, 640, 1136};
    plat::Application::shared().setStatusBarOrientation(1);
    plat::mainScreen().bounds = portrait;
    a->alertWindow()->setFrame(portrait);
    // The frame change removes the running animations at once, before the clock moves.
    EXPECT_TRUE(a->containerView()->layer()->animationKeys().empty());
    advance(0.02);  // the stopped spring's completion starts the settling step
    EXPECT_EQ(takeLog(), (Log{"A WillShow"}));
    // The settling step takes its full 0.3 s, so DidShow comes about 0.42 s after show() instead
    // of 0.806 s.
    advance(0.3);
    EXPECT_EQ(takeLog(), (Log{"A DidShow"}));
    EXPECT_EQ(a->phase(), Phase::Shown);
    EXPECT_NEAR(a->containerView()->alpha(), 0.96, 1e-9);
    const plat::Rect f = a->containerView()->frame();
    // The dialog is centred in the new bounds: (640 - 270) / 2 = 185.
    EXPECT_EQ(f.x, (640 - 270) / 2.0);
    EXPECT_EQ(f.y, (1136 - f.height) / 2);
    EXPECT_GE(plat::Application::shared().windows().size(), 3u);
}

TEST_F(AlertTest, AlertControllerFollowsTheGame) {
    auto a = make("A");
    a->show();
    auto* controller = a->alertWindow()->rootViewController().get();
    // The alert is itself the view of its window's controller. The answers checked below are the
    // ones the fixture's GameController gives.
    EXPECT_EQ(controller->view(), a);
    EXPECT_TRUE(controller->prefersStatusBarHidden());
    EXPECT_EQ(controller->preferredStatusBarStyle(), 1);
    EXPECT_EQ(controller->supportedInterfaceOrientations(), plat::kOrientationMaskLandscape);
    const int before = controller->statusBarAppearanceUpdates();
    plat::Application::shared().setStatusBarOrientation(4);
    EXPECT_EQ(controller->statusBarAppearanceUpdates(), before + 1);
}

}  // namespace

namespace {

TEST_F(AlertTest, ThreeAlertsReturnNewestFirst) {
    auto a = make("A");
    auto b = make("B");
    auto c = make("C");
    a->show();
    advance(1);
    b->show();
    // A change of alerts takes 0.506 s out and 0.806 s in, about 1.31 s, so 1.5 s leaves the new
    // alert at rest.
    advance(1.5);
    c->show();
    advance(1.5);
    // The queue keeps the order of the show() calls and the current alert is its last entry, so
    // the alerts return from the back of the queue.
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a, b, c}));
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), c);
    takeLog();
    press(*c, 0);
    advance(1.5);
    press(*b, 0);
    advance(1.5);
    press(*a, 0);
    advance(1);
    EXPECT_EQ(takeLog(), (Log{"C pressed 0", "C WillDismiss", "C DidDismiss", "B WillShow", "B DidShow",
                              "B pressed 0", "B WillDismiss", "B DidDismiss", "A WillShow", "A DidShow",
                              "A pressed 0", "A WillDismiss", "A DidDismiss"}));
    EXPECT_EQ(windows(), "0*@1");
}

// A handler that dismisses its own alert at once while another waits: the waiting alert comes
// on screen and keeps the key window and the dimming; the press adds no dismissal of its own.
TEST_F(AlertTest, HandlerThatDismissesItsAlertAtOnceLeavesTheNextOneKeyAndDimmed) {
    auto a = make("A");
    auto b = ZKStaticPellAlertView::initWithTitle("提示", std::string("下载失败"));
    names[b.get()] = "B";
    b->addButtonWithTitles({"确定"}, [this](ZKStaticPellAlertView& alert, std::int64_t) {
        log.push_back("B pressed");
        alert.dismissAnimated(false);
    });
    a->show();
    advance(1);
    b->show();
    advance(1.5);
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), b);
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a, b}));
    takeLog();

    press(*b, 0);
    // Everything from B's press to A's WillShow fits in the single 10 ms step inside press(),
    // since a dismissal without animation completes at once.
    EXPECT_EQ(takeLog(), (Log{"B pressed", "B WillDismiss", "B DidDismiss", "A WillShow"}));
    EXPECT_EQ(ZKStaticPellAlertView::currentAlertView(), a);
    EXPECT_EQ(ZKStaticPellAlertView::sharedQueue(), (Queue{a}));
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    EXPECT_EQ(gameTint(), 2);
    // Checks again after A's transition, in case something left over from B's dismissal takes the
    // key window, the dimming or the tint away later.
    advance(1);
    EXPECT_EQ(takeLog(), (Log{"A DidShow"}));
    EXPECT_EQ(windows(), "0@1 1985@1 1996*@1");
    EXPECT_EQ(gameTint(), 2);

    press(*a, 1);
    advance(0.6);
    EXPECT_EQ(takeLog(), (Log{"A pressed 1", "A WillDismiss", "A DidDismiss"}));
    EXPECT_EQ(windows(), "0*@1");
    EXPECT_EQ(gameTint(), 0);
}

// What each transition style adds to the dialog's layer, and when its completion comes.
TEST_F(AlertTest, TransitionStylesInAndOut) {
    using Kind = plat::Animation::Kind;
    // One recorded animation, compared field by field and with exact equality, durations included.
    struct Added {
        std::string key, keyPath;
        Kind kind;
        double duration;
        plat::TimingCurve curve;
        bool operator==(const Added&) const = default;
    };
    // Rounded through float like the recorded duration; the plain double 0.50582373 would not
    // compare equal. The 0.3f in the table below is there for the same reason.
    constexpr double spring = double(0.50582373f);
    const auto D = plat::TimingCurve::Default, L = plat::TimingCurve::Linear, EI = plat::TimingCurve::EaseIn;
    struct Case {
        std::int64_t style;
        std::vector<Added> in;
        double inSeconds;
        std::vector<Added> out;
        double outSeconds;
    };
    // Style 5 takes spring + 0.3 s to come in because its third entry, the settling fade, starts
    // only after the spring. Style 9 adds no animation and takes no time.
    const Case cases[] = {
        {0, {{"position", "position", Kind::Basic, 0.3, D}}, 0.3, {{"position", "position", Kind::Basic, 0.3, EI}}, 0.3},
        {1, {{"position", "position", Kind::Basic, 0.3, D}}, 0.3, {{"position", "position", Kind::Basic, 0.3, EI}}, 0.3},
        {2, {{"opacity", "opacity", Kind::Basic, 0.3, D}}, 0.3, {{"opacity", "opacity", Kind::Basic, 0.25, D}}, 0.25},
        {3, {{"bouce", "transform.scale", Kind::Keyframe, 0.5, L}}, 0.5,
         {{"bounce", "transform.scale", Kind::Keyframe, 0.35, L}}, 0.35},
        {4, {{"dropdown", "position.y", Kind::Keyframe, 0.4, L}}, 0.4,
         {{"position", "position", Kind::Basic, 0.3, EI}, {"transform", "transform", Kind::Basic, 0.3, EI}}, 0.3},
        {5,
         {{"transform", "transform", Kind::Spring, spring, L}, {"opacity", "opacity", Kind::Spring, spring, L},
          {"opacity", "opacity", Kind::Spring, double(0.3f), L}},
         spring + 0.3,
         {{"transform", "transform", Kind::Spring, spring, L}, {"opacity", "opacity", Kind::Spring, spring, L}}, spring},
        {9, {}, 0.0, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto a = make("A");
        a->setTransitionStyle(c.style);
        a->show();
        // The timeline records animations from other layers too, so entries are matched by the
        // dialog's layer address.
        const void* layer = a->containerView()->layer().get();
        auto added = [&] {
            std::vector<Added> out;
            for (const auto& e : plat::animationTimeline())
                if (e.layer == layer) out.push_back({e.key, e.keyPath, e.kind, e.duration, e.curve});
            // Emptying the timeline after each reading keeps the animations of the way in out of
            // the later reading for the way out.
            plat::clearAnimationTimeline();
            return out;
        };
        const double in = c.inSeconds;
        // The two log checks enclose the expected end: for 0.3 s they fall at 0.27 s and 0.32 s.
        // For style 9 the clock does not move before the first check, which shows that DidShow is
        // not sent from within show() even when there is nothing to animate.
        if (in > 0.03) advance(in - 0.03);
        EXPECT_EQ(takeLog(), (Log{"A WillShow"}));
        advance(0.05);
        EXPECT_EQ(takeLog(), (Log{"A DidShow"}));
        // Read only after DidShow, because the settling step of style 5 is added midway and would
        // be missing earlier.
        EXPECT_EQ(added(), c.in);
        if (c.style == 5) {
            EXPECT_NEAR(a->containerView()->alpha(), 0.96, 1e-9);
        }

        a->dismissAnimated(true);
        // Read straight after the call, since the animations of the way out are added before
        // dismissAnimated returns.
        const auto outAdded = added();
        std::vector<Added> out = c.out;
        // Style 4 tilts by a random angle: a tilt of 0 (one draw in a hundred) leaves the
        // transform as it was, and an unchanged property is not animated.
        if (c.style == 4 && a->containerView()->transform().isIdentity()) out.pop_back();
        EXPECT_EQ(outAdded, out);
        if (c.style == 3) {
            // The dialog's transform already holds the final scale while the keyframes have only
            // begun.
            EXPECT_EQ(a->containerView()->transform(), plat::AffineTransform::scale(0.01, 0.01));
        }
        if (c.style == 4) {
            // For a rotation, a is the cosine and b the sine, so atan2(b, a) gives the angle back:
            // 0.49 has a of about 0.882 and b of about 0.471. The 1e-9 allows for rounding at the
            // upper end.
            const double angle = std::atan2(a->containerView()->transform().b, a->containerView()->transform().a);
            EXPECT_GE(angle, -0.5);
            EXPECT_LE(angle, 0.49 + 1e-9);
        }
        if (c.style == 5) {
            auto opacity = a->containerView()->layer()->animationForKey("opacity");
            ASSERT_TRUE(opacity);
            // The fade out starts from 1.0, although the dialog rested at alpha 0.96.
            EXPECT_EQ(std::get<double>(*opacity->fromValue()), 1.0);
        }
        if (c.outSeconds > 0.03) advance(c.outSeconds - 0.03);
        EXPECT_EQ(takeLog(), (Log{"A WillDismiss"}));
        advance(0.05);
        EXPECT_EQ(takeLog(), (Log{"A DidDismiss"}));
        // Short styles end before the dimming's 0.3 s fade, so the extra time lets it finish and
        // the next case starts with only the game's window.
        advance(0.5);
        EXPECT_EQ(windows(), "0*@1");
    }
}

}  // namespace
