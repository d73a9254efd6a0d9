// The blocking progress panel: its speed text, progress values, class calls with and without a
// panel, show and hide, and the status-bar turns of the panels' base view.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PanelsFixture.h"
#include "platform/ui/Touch.h"

namespace {

using plat::AffineTransform;
using plat::Rect;

// Checks the speed text as a function of speed and state alone, without a panel. The speed is
// divided by 1024 for kilobytes or by 1048576 for megabytes and shown with one decimal: 12800
// gives 12.5KB, and 5000000000 gives 4768.4MB, which also needs the 64-bit parameter.
TEST(ProgressPanelSpeedText, Table) {
    struct Case { std::int64_t speed; std::int32_t state; const char* text; };
    // States -101, -102, -103 and -105 give a fixed 0KB whatever the speed, where the message
    // panel writes -k for the same states. A speed of zero in state -104 reads 0.0KB, so the two
    // kinds of zero can be told apart.
    const Case cases[] = {
        {12800, -104, "12.5KB/秒"},
        {524288, -104, "512.0KB/秒"},
        {999999, -104, "976.6KB/秒"},      // the last speed in kilobytes
        {1000000, -104, "1.0MB/秒"},       // 0.95 MB: megabytes from 1,000,000 on
        {1048576, -104, "1.0MB/秒"},
        {0, -104, "0.0KB/秒"},
        {5000000000LL, -104, "4768.4MB/秒"},  // beyond 32 bits
        {12800, 0, "12.5KB/秒"},           // any other state reads the speed
        {12800, -100, "12.5KB/秒"},
        {12800, -105, "0KB/秒"},
        {12800, -103, "0KB/秒"},
        {12800, -102, "0KB/秒"},
        {1000000, -101, "0KB/秒"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZKProgressView::speedText(c.speed, c.state), c.text) << c.speed << " state " << c.state;
}

class ProgressPanelTest : public PanelsTest {};

// Pins down what a new panel looks like before any setter has run. The panel is not a direct child
// of the window: it sits in a transform view, and that is the window's subview.
TEST_F(ProgressPanelTest, ShowBuildsTheDefaultPanelOnTheGameWindow) {
    ZKProgressView::show();
    auto panel = ZKProgressView::shown();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->transformView()->superview(), game.get());
    EXPECT_EQ(panel->frame(), game->bounds());
    advance(1);  // the show animation is over
    // The frames are set by layout, so it has to run before they are read.
    panel->layoutIfNeeded();
    // The box is centred on the 1136 x 640 window: (1136 - 270) / 2 = 433 and (640 - 194) / 2 =
    // 223.
    EXPECT_EQ(panel->contentView()->frame(), (Rect{433, 223, 270, 194}));
    EXPECT_EQ(panel->contentView()->alpha(), 1);
    EXPECT_EQ(panel->backgroundColor(), plat::Color::rgba(0, 0, 0, 0.3));
    EXPECT_EQ(panel->percetValueLabel()->text(), "0");
    // Until a value is set, the number and the percent sign simply touch at x = 165. The centring
    // with a gap of 2 points comes with setProgressValue.
    EXPECT_EQ(panel->percetValueLabel()->frame(), (Rect{10, 45, 155, 50}));
    EXPECT_EQ(panel->percentLabel()->frame(), (Rect{165, 80, 20, 12}));
    EXPECT_EQ(panel->textLayer()->string(), "游戏更新中，请稍后...");
    EXPECT_EQ(panel->textLayer()->frame(), (Rect{25, 137, 250, 20}));
    EXPECT_EQ(panel->speedLayer()->string(), "KB/S");
    // The speed text is right-aligned and ends at 145 + 100 = 245, the same x as the end of the
    // progress line.
    EXPECT_EQ(panel->speedLayer()->frame(), (Rect{145, 137, 100, 20}));
    EXPECT_EQ(panel->speedLayer()->alignmentMode(), "right");
    EXPECT_EQ(panel->progressLayer()->strokeEnd(), 0);
    EXPECT_EQ(panel->progressLayer()->path(), (std::vector<plat::Point>{{25, 125}, {245, 125}}));
    // The show: from alpha 0 and a 1.2 scale over 0.3 seconds.
    bool scaled = false;
    // The animation is over by now, so its start value is read from the recorded timeline. The
    // entry is found by layer and key, and if several match, the last one decides.
    for (const auto& e : plat::animationTimeline())
        if (e.layer == panel->contentView()->layer().get() && e.key == "transform") {
            scaled = e.from && std::get<AffineTransform>(*e.from) == AffineTransform::scale(1.2, 1.2) && e.duration == 0.3;
        }
    EXPECT_TRUE(scaled);
}

// One percentage drives two results: the number is cut to a whole percent, while the line keeps
// the fraction. So 37.9 shows 37 and a line of 0.379.
TEST_F(ProgressPanelTest, ProgressValues) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double percent; const char* number; double line; };
    // Finite values are limited to 0 to 100 and all others become 0, so infinity gives 0 while
    // 1e300 gives 100. The limit has to come before the conversion to a whole number, since 1e300
    // fits no integer type.
    const Case cases[] = {
        {150, "100", 1.0},  {37.9, "37", 0.379}, {100, "100", 1.0}, {0, "0", 0},
        {std::nan(""), "0", 0}, {inf, "0", 0}, {-inf, "0", 0}, {-5, "0", 0}, {1e300, "100", 1.0},
    };
    ZKProgressView::show();
    auto panel = ZKProgressView::shown();
    for (const Case& c : cases) {
        ZKProgressView::setProgressValue(c.percent);
        EXPECT_EQ(panel->percetValueLabel()->text(), c.number) << c.percent;
        EXPECT_DOUBLE_EQ(panel->progressValue(), c.line) << c.percent;
        // The layer holds the final value at once and the animation only plays towards it, so the
        // line stays right when the animation ends.
        EXPECT_DOUBLE_EQ(panel->progressLayer()->strokeEnd(), c.line) << c.percent;
        auto animation = panel->progressLayer()->animationForKey("progressAnimat");
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->keyPath(), "strokeEnd");
        EXPECT_NEAR(std::get<double>(animation->toValue()), c.line, 1e-6) << c.percent;
        EXPECT_EQ(animation->duration(), 1.0);
        // The number and its sign are centred together, 2 points apart, on their old rows.
        const Rect n = panel->percetValueLabel()->frame(), s = panel->percentLabel()->frame();
        // The number's width follows its digits, so both frames move with each value. Together
        // with the 2-point gap they stay centred on 135, half of the panel's 270.
        EXPECT_DOUBLE_EQ(n.x + n.width + 2, s.x) << c.percent;
        EXPECT_DOUBLE_EQ((n.x + s.maxX()) / 2, 135) << c.percent;
        EXPECT_EQ(n.y, 45);
        EXPECT_EQ(s.y, 80);
    }
    // All values use the one key progressAnimat, so nine calls leave one animation and not a pile
    // of them.
    EXPECT_EQ(panel->progressLayer()->animationKeys().size(), 1u);  // each value replaces the last
}

// With no panel up, a hide drops its callback instead of running it. The status overlay does the
// opposite and runs it at once, so a caller must not wait for this one.
TEST_F(ProgressPanelTest, ClassCallsWithNoPanelDoNothing) {
    bool ran = false;
    ZKProgressView::hidWithAnimated(true, [&] { ran = true; });
    ZKProgressView::hidWithAnimated(false, [&] { ran = true; });
    ZKProgressView::setMsgStr("x");
    ZKProgressView::setProgressValue(50);
    ZKProgressView::setTotalSize(100, 50, 1000, -104);
    // Long enough for a callback put off by either hide to show itself.
    advance(5);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ZKProgressView::shown(), nullptr);
    EXPECT_TRUE(game->subviews().empty());
}

TEST_F(ProgressPanelTest, SpeedAndSizesOnThePanel) {
    ZKProgressView::show();
    auto panel = ZKProgressView::shown();
    ZKProgressView::setTotalSize(1 << 30, 1 << 20, 524288, -104);
    EXPECT_EQ(panel->speedLayer()->string(), "512.0KB/秒");
    // A total of -1 with 5 finished is harmless to the text, which depends on speed and state
    // only.
    ZKProgressView::setTotalSize(-1, 5, 999999, -101);
    EXPECT_EQ(panel->speedLayer()->string(), "0KB/秒");
    ZKProgressView::setMsgStr("正在下载资源");
    EXPECT_EQ(panel->textLayer()->string(), "正在下载资源");
}

TEST_F(ProgressPanelTest, ShowReplacesAShownPanelAtOnce) {
    ZKProgressView::show();
    auto first = ZKProgressView::shown();
    // Moves the first panel away from its defaults, so the checks on the second prove that nothing
    // is carried over.
    ZKProgressView::setProgressValue(80);
    ZKProgressView::setMsgStr("old");
    ZKProgressView::setTotalSize(0, 0, 12800, -104);
    ZKProgressView::show();
    auto second = ZKProgressView::shown();
    ASSERT_NE(second, first);
    // The test still holds the first panel, so it can look inside it: the panel has let go of its
    // transform view.
    EXPECT_EQ(first->transformView(), nullptr);  // taken off the window now, not after a fade
    ASSERT_EQ(game->subviews().size(), 1u);
    EXPECT_EQ(game->subviews()[0], second->transformView());
    EXPECT_EQ(second->percetValueLabel()->text(), "0");
    EXPECT_EQ(second->progressValue(), 0);
    EXPECT_EQ(second->textLayer()->string(), "游戏更新中，请稍后...");
    EXPECT_EQ(second->speedLayer()->string(), "KB/S");
    // Swaps the strong reference for a weak one, so that only the kit could still keep the old
    // panel alive.
    std::weak_ptr<ZKProgressView> gone = first;
    first.reset();
    advance(1);
    EXPECT_TRUE(gone.expired());
}

TEST_F(ProgressPanelTest, AnimatedHideRunsTheCallbackWhenThePanelIsGone) {
    ZKProgressView::show();
    std::weak_ptr<ZKProgressView> panel = ZKProgressView::shown();
    advance(1);
    std::vector<double> ran;
    // Records the time of each run, so the list shows both when the callback ran and how often.
    ZKProgressView::hidWithAnimated(true, [&] { ran.push_back(plat::nowSeconds()); });
    EXPECT_EQ(ZKProgressView::shown(), nullptr);  // at once
    // Fatal, because the lines below lock the pointer and use the result unchecked.
    ASSERT_FALSE(panel.expired());                 // the fade keeps it
    EXPECT_EQ(panel.lock()->contentView()->alpha(), 0);
    EXPECT_EQ(panel.lock()->contentView()->transform(), AffineTransform::scale(0.9, 0.9));
    panel.lock()->setNeedsLayout();  // a layout while it fades keeps the panel's size
    panel.lock()->layoutIfNeeded();
    // Bounds are compared and not the frame, which the 0.9 scale would shrink to 243 x 174.6.
    EXPECT_EQ(panel.lock()->contentView()->bounds(), (Rect{0, 0, 270, 194}));
    EXPECT_EQ(game->subviews().size(), 1u);
    // The hide began at 1 second and takes 0.25: nothing has run at 1.24, and the callback comes
    // at 1.25.
    advance(0.24);
    EXPECT_TRUE(ran.empty());
    advance(0.01);
    EXPECT_EQ(ran, (std::vector<double>{1.25}));
    EXPECT_TRUE(game->subviews().empty());
    EXPECT_TRUE(panel.expired());
}

// A touch near the window's corner, far outside the box at (433, 223), must still land in the
// panel and not in the view added to the game before it.
TEST_F(ProgressPanelTest, ThePanelBlocksTheGame) {
    auto below = std::make_shared<plat::View>(game->bounds());
    game->addSubview(below);
    ZKProgressView::show();
    plat::View* hit = plat::simulateTouch({5, 5}, plat::TouchPhase::Began);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->isDescendantOf(ZKProgressView::shown().get()));
    plat::simulateTouch({5, 5}, plat::TouchPhase::Ended);
}

// The base view turns its transform view with the status bar below system version 8 only;
// the frames are those of a 320 x 568 screen as each version reports it.
TEST_F(ProgressPanelTest, OrientationTable) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* version;
        long orientation;
        AffineTransform transform;
        Rect transformFrame;
        Rect viewFrame;
    };
    const AffineTransform none{};
    const Case cases[] = {
        {"7.1", 1, none, {0, 0, 320, 568}, {0, 0, 320, 568}},
        {"7.1", 2, AffineTransform::rotation(pi), {0, 0, 320, 568}, {0, 0, 320, 568}},
        {"7.1", 3, AffineTransform::rotation(pi / 2), {0, 0, 320, 568}, {0, 0, 568, 320}},
        {"7.1", 4, AffineTransform::rotation(-pi / 2), {0, 0, 320, 568}, {0, 0, 568, 320}},
        {"7.1", 5, none, {0, 0, 320, 568}, {0, 0, 320, 568}},  // unknown: the transform view stays
        {"8.0", 1, none, {0, 0, 568, 320}, {0, 0, 568, 320}},
        {"8.0", 2, none, {0, 0, 568, 320}, {0, 0, 568, 320}},
        {"8.0", 3, none, {0, 0, 568, 320}, {0, 0, 568, 320}},
        {"8.0", 4, none, {0, 0, 568, 320}, {0, 0, 568, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " orientation " + std::to_string(c.orientation));
        // Starts each row upright, so that the turn comes after the panel is up.
        useSystem(c.version, 1);
        // Below 8 the screen reports portrait bounds; from 8 on, the interface's.
        plat::mainScreen().bounds = ZKLeadingFloat(c.version) < 8 ? Rect{0, 0, 320, 568} : Rect{0, 0, 568, 320};
        ZKProgressView::show();
        auto panel = ZKProgressView::shown();
        useSystem(c.version, c.orientation);  // the change arrives by notification
        EXPECT_TRUE(plat::nearlyEqual(panel->transformView()->transform(), c.transform));
        EXPECT_TRUE(plat::nearlyEqual(panel->transformView()->frame(), c.transformFrame));
        EXPECT_TRUE(plat::nearlyEqual(panel->frame(), c.viewFrame));
        // An unanimated hide removes the panel within the call, so the next row needs no wait.
        ZKProgressView::hidWithAnimated(false, nullptr);
    }
}

}  // namespace
