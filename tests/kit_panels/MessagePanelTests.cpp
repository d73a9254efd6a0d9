// The download message panel: the size, speed and time texts, the class calls without a panel,
// its own window, the layout rule for the detail text, the crossed button names and the turns
// of its base view.
#include <cmath>
#include <string>
#include <vector>

#include "PanelsFixture.h"
#include "platform/ui/Touch.h"

namespace {

using plat::AffineTransform;
using plat::Rect;

// Feeds textsFor a table of total, finished, speed and state and compares both resulting texts.
// The speed text joins finished, total and speed; the time text is the remaining bytes divided by
// the speed, cut to whole seconds. In the first row 20 MB less 5 MB leaves 15728640 bytes, which
// at 204800 a second take 76.8 seconds, shown as 00:01:16.
TEST(MessagePanelTexts, SizesSpeedAndTime) {
    struct Case {
        std::int64_t total, finished, speed;
        std::int32_t state;
        const char* speedText;
        const char* timeText;
    };
    // Sizes and speeds change unit at different points. A size is cut to whole kilobytes and turns
    // to megabytes at 1000 of them, so 1023999 bytes still read 999.0KB. A speed keeps its
    // fraction and turns at 1000000 bytes, so 999999 reads 976.6KB. A speed of zero or less, or
    // more finished than the total, gives a zero time. States -101, -102, -103 and -105 drop the
    // speed and put words in place of the time, while -104 and 0 use it.
    const Case cases[] = {
        {20 << 20, 5 << 20, 200 << 10, -104, "5.0MB/20.0MB(200.0KB/秒)", "00:01:16"},
        {1023999, 0, 1024, -104, "0.0KB/999.0KB(1.0KB/秒)", "00:16:39"},       // 999 whole kilobytes
        {1024000, 1023, 1024, -104, "0.0KB/1.0MB(1.0KB/秒)", "00:16:39"},      // 1000: 97 hundredths of a MB
        {1024000, 0, 999999, -104, "0.0KB/1.0MB(976.6KB/秒)", "00:00:01"},
        {1024000, 0, 1000000, -104, "0.0KB/1.0MB(1.0MB/秒)", "00:00:01"},
        {20 << 20, 5 << 20, 0, -104, "5.0MB/20.0MB(0.0KB/秒)", "00:00:00"},      // no speed
        {20 << 20, 5 << 20, -4096, -104, "5.0MB/20.0MB(-4.0KB/秒)", "00:00:00"},
        {5 << 20, 20 << 20, 1024, -104, "20.0MB/5.0MB(1.0KB/秒)", "00:00:00"},   // more done than the total
        {10737418240LL, 0, 1, 0, "0.0KB/10240.0MB(0.0KB/秒)", "2982616:10:40"},  // 10 GiB: 64-bit sizes
        {20 << 20, 5 << 20, 200 << 10, -102, "5.0MB/20.0MB(-k/秒)", "等待"},
        {20 << 20, 5 << 20, 200 << 10, -105, "5.0MB/20.0MB(-k/秒)", "暂停下载"},
        {20 << 20, 5 << 20, 200 << 10, -103, "5.0MB/20.0MB(-k/秒)", "正在获取..."},
        {1023999, 1024000, 0, -101, "1.0MB/999.0KB(-k/秒)", "下载错误"},
    };
    for (const Case& c : cases) {
        const auto texts = ZKProgressMsgView::textsFor(c.total, c.finished, c.speed, c.state);
        EXPECT_EQ(texts.speed, c.speedText) << c.total << " " << c.finished << " " << c.speed << " " << c.state;
        EXPECT_EQ(texts.time, c.timeText) << c.total << " " << c.finished << " " << c.speed << " " << c.state;
    }
}

class MessagePanelTest : public PanelsTest {
protected:
    // The visible windows, back to front.
    static std::vector<plat::Window*> visible() { return plat::Application::shared().windowsByLevel(); }
};

TEST_F(MessagePanelTest, TheServicesCallsWithNoPanelChangeNothing) {
    ZKProgressMsgView::setTotalSize(100, 10, 1000, -104);
    ZKProgressMsgView::hiddenProgressMsgView();
    ZKProgressMsgView::setMsgStr("x");
    ZKProgressMsgView::setDetailStr("x");
    ZKProgressMsgView::setProgressValue(0.5);
    ZKProgressMsgView::setLeftButnTitle("x");
    // The target is a live object, so a missing panel is the only thing that stops this action.
    // FAIL() catches it if it runs inside the call or on the loop run that follows.
    ZKProgressMsgView::addLeftButnTarget(std::make_shared<int>(), [] { FAIL(); });
    // Gives work that a call may have queued a chance to run before the checks.
    advance(1);
    EXPECT_EQ(ZKProgressMsgView::shown(), nullptr);
    // The calls must not create the panel's window either: the game's stays the only one.
    EXPECT_EQ(plat::Application::shared().windows(), (std::vector<plat::Window*>{game.get()}));
}

TEST_F(MessagePanelTest, ShownInOneAlertWindowOfItsOwnAndGoneAfterTheFade) {
    // The argument does not reach the panel; the message below is the panel's own default.
    ZKProgressMsgView::showProgressMsgView("ignored");
    auto panel = ZKProgressMsgView::shown();
    ASSERT_NE(panel, nullptr);
    // The game's window and the panel's: no empty window stays from the move.
    ASSERT_EQ(visible().size(), 2u);
    // The list runs from back to front, so the alert-level window comes after the game's.
    plat::Window* own = visible()[1];
    EXPECT_EQ(own, panel->panelWindow().get());
    EXPECT_EQ(own->windowLevel(), plat::kWindowLevelAlert);
    EXPECT_TRUE(own->isKeyWindow());
    EXPECT_EQ(panel->superview(), own);
    EXPECT_EQ(plat::Application::shared().windows().size(), 2u);
    EXPECT_EQ(panel->textLayer()->string(), "正在下载...");
    EXPECT_EQ(panel->timeLabel()->text(), "等待中...");
    EXPECT_EQ(panel->speedLabel()->text(), "-M/-M -k/s   0%");

    // From here on the test holds the panel weakly, so that its end can be seen once the fade lets
    // go of it.
    std::weak_ptr<ZKProgressMsgView> gone = panel;
    panel.reset();
    advance(1);
    ZKProgressMsgView::hiddenProgressMsgView();
    EXPECT_EQ(ZKProgressMsgView::shown(), nullptr);
    // The class forgets the panel at once and the view's alpha is already 0, but the object lives
    // on until the fade ends.
    EXPECT_EQ(gone.lock()->contentView()->alpha(), 0);
    gone.lock()->setNeedsLayout();  // a layout while it fades keeps the panel's size
    gone.lock()->layoutIfNeeded();
    EXPECT_EQ(gone.lock()->contentView()->bounds(), (Rect{0, 0, 270, 118}));
    // The fade lasts 0.25 seconds: at 0.24 the window is still listed, and the last hundredth
    // takes away both the panel and its window.
    advance(0.24);
    EXPECT_EQ(visible().size(), 2u);
    advance(0.01);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(plat::Application::shared().windows(), (std::vector<plat::Window*>{game.get()}));
}

// A show while a panel is up makes a new one rather than reusing the old. Once the first has
// faded, two windows remain: the game's and the second panel's.
TEST_F(MessagePanelTest, ASecondShowHidesTheFirst) {
    ZKProgressMsgView::showProgressMsgView("");
    std::weak_ptr<ZKProgressMsgView> first = ZKProgressMsgView::shown();
    ZKProgressMsgView::showProgressMsgView("");
    EXPECT_NE(ZKProgressMsgView::shown(), first.lock());
    advance(1);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(visible().size(), 2u);
}

TEST_F(MessagePanelTest, LayoutFollowsTheDetailText) {
    ZKProgressMsgView::showProgressMsgView("");
    auto panel = ZKProgressMsgView::shown();
    advance(1);
    panel->layoutIfNeeded();
    const Rect screen = panel->bounds();
    // Checks everything that depends on the panel's height. The buttons take the lowest 42 points,
    // 135 wide each, and the line the one point above them, which makes the 43 in the sums below.
    auto check = [&](double height) {
        EXPECT_EQ(panel->contentView()->bounds(), (Rect{0, 0, 270, height}));
        // Centred, on whole points.
        const Rect f = panel->contentView()->frame();
        // Whole-point placement can shift the centre by half a point: a height of 155 has its
        // middle at 77.5.
        EXPECT_NEAR(f.midX(), screen.midX(), 0.5);
        EXPECT_NEAR(f.midY(), screen.midY(), 0.5);
        EXPECT_EQ(f.y, std::floor(f.y));
        EXPECT_EQ(panel->leftButn()->frame(), (Rect{0, height - 42, 135, 42}));
        EXPECT_EQ(panel->rightButn()->frame(), (Rect{135, height - 42, 135, 42}));
        EXPECT_EQ(panel->lineView()->frame(), (Rect{0, height - 43, 270, 1}));
    };
    check(70 + 5 + 43);  // no detail
    // The fixed-width measurer: 13-point CJK characters, 250 points wide: 19 a line, 15.6 high.
    auto chars = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "新";
        return s;
    };
    // 38 characters at 19 a line make two lines, 31.2 points high, rounded up to 32. The panel
    // becomes 70 + 5 + 32 + 5 + 43 = 155 high; the second 5 is there only when there is a detail
    // text.
    ZKProgressMsgView::setDetailStr(chars(38));
    const double twoLines = std::ceil(2 * 1.2 * 13);
    EXPECT_EQ(panel->detailLabel()->frame(), (Rect{10, 70, 250, twoLines}));
    check(70 + 5 + twoLines + 5 + 43);
    ZKProgressMsgView::setDetailStr(chars(19 * 12));  // twelve lines: cut to what fits under 270
    // Twelve lines would need 188 points, but a panel of at most 270 leaves 270 - 123 = 147 for
    // the label.
    EXPECT_EQ(panel->detailLabel()->frame(), (Rect{10, 70, 250, 270 - (70 + 5 + 5 + 43)}));
    check(270);
    // An empty text must also take back the extra gap, so the height returns to 118 and not 123.
    ZKProgressMsgView::setDetailStr("");
    check(118);
}

// The class calls named for the left button act on rightButn, and those named for the right one on
// leftButn, for titles and targets alike. Callers depend on this crossing, so uncrossing one side
// alone would swap what the buttons do.
TEST_F(MessagePanelTest, TheButtonNamesAreCrossed) {
    ZKProgressMsgView::showProgressMsgView("");
    auto panel = ZKProgressMsgView::shown();
    advance(1);
    panel->layoutIfNeeded();
    std::vector<std::string> log;
    auto tap = [&](const std::shared_ptr<plat::Button>& b) {
        const plat::Point c = b->convertToScreen({b->bounds().midX(), b->bounds().midY()});
        // The touch must land on the button itself, which also proves that no other view covers
        // its centre.
        EXPECT_EQ(plat::simulateTouch(c, plat::TouchPhase::Began), b.get());
        plat::simulateTouch(c, plat::TouchPhase::Ended);
    };
    EXPECT_EQ(panel->leftButn()->currentTitle(), "取消");
    EXPECT_EQ(panel->rightButn()->currentTitle(), "暂停");
    tap(panel->leftButn());  // no targets yet: nothing
    tap(panel->rightButn());
    // The test keeps no reference to the target, yet the action must still run when the button is
    // tapped later.
    ZKProgressMsgView::addLeftButnTarget(std::make_shared<int>(), [&] { log.push_back("left action"); });
    ZKProgressMsgView::addRightButnTarget(nullptr, [&] { log.push_back("right action"); });  // no target
    tap(panel->rightButn());
    tap(panel->leftButn());
    // Only rightButn has logged. The tap on leftButn did nothing, because an action given with a
    // null target is not run.
    EXPECT_EQ(log, (std::vector<std::string>{"left action"}));
    ZKProgressMsgView::addRightButnTarget(std::make_shared<int>(), [&] { log.push_back("right action"); });
    tap(panel->leftButn());
    EXPECT_EQ(log, (std::vector<std::string>{"left action", "right action"}));
    ZKProgressMsgView::setLeftButnTitle("继续");
    ZKProgressMsgView::setRightButnTitle("关闭");
    EXPECT_EQ(panel->rightButn()->currentTitle(), "继续");
    EXPECT_EQ(panel->leftButn()->currentTitle(), "关闭");
}

TEST_F(MessagePanelTest, ProgressSizesAndTitle) {
    ZKProgressMsgView::showProgressMsgView("");
    auto panel = ZKProgressMsgView::shown();
    ZKProgressMsgView::setMsgStr("正在下载游戏...");
    EXPECT_EQ(panel->textLayer()->string(), "正在下载游戏...");
    ZKProgressMsgView::setTotalSize(20 << 20, 5 << 20, 200 << 10, -104);
    EXPECT_EQ(panel->speedLabel()->text(), "5.0MB/20.0MB(200.0KB/秒)");
    EXPECT_EQ(panel->timeLabel()->text(), "00:01:16");
    ZKProgressMsgView::setTotalSize(20 << 20, 5 << 20, 200 << 10, -102);
    EXPECT_EQ(panel->speedLabel()->text(), "5.0MB/20.0MB(-k/秒)");
    EXPECT_EQ(panel->timeLabel()->text(), "等待");
    // The fraction is not clamped, so 1.5 goes through as it is; only a value that is not finite
    // becomes 0. ZKProgressView differs: it takes a percentage and limits it to 0 to 100.
    for (double f : {0.25, 1.5, std::nan("")}) {
        ZKProgressMsgView::setProgressValue(f);
        const double shown = std::isfinite(f) ? f : 0;
        EXPECT_EQ(panel->progressValue(), shown);
        EXPECT_EQ(panel->progressLayer()->strokeEnd(), shown);
        // The check is fatal because the next line reads through the pointer.
        ASSERT_NE(panel->progressLayer()->animationForKey("progressAnimat"), nullptr);
        EXPECT_EQ(std::get<double>(panel->progressLayer()->animationForKey("progressAnimat")->toValue()), shown);
    }
}

// The message panel turns itself with the status bar on every system version; its frame is
// the screen's, on its side from version 8 in landscape.
TEST_F(MessagePanelTest, OrientationTable) {
    const double pi = std::acos(-1.0);
    struct Case { const char* version; long orientation; AffineTransform transform; Rect frame; };
    const Case cases[] = {
        {"7.1", 1, {}, {0, 0, 320, 568}},
        {"7.1", 2, AffineTransform::rotation(pi), {0, 0, 320, 568}},
        {"7.1", 3, AffineTransform::rotation(pi / 2), {0, 0, 320, 568}},
        {"7.1", 4, AffineTransform::rotation(-pi / 2), {0, 0, 320, 568}},
        {"8.0", 1, {}, {0, 0, 320, 568}},
        {"8.0", 2, AffineTransform::rotation(pi), {0, 0, 320, 568}},
        {"8.0", 3, AffineTransform::rotation(pi / 2), {0, 0, 568, 320}},
        {"8.0", 4, AffineTransform::rotation(-pi / 2), {0, 0, 568, 320}},
    };
    // The screen stays portrait for every row, so the 568 x 320 frames come from the version and
    // orientation alone.
    plat::mainScreen().bounds = {0, 0, 320, 568};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " orientation " + std::to_string(c.orientation));
        // The panel is shown upright first, so the turn under test has to arrive through the
        // notification.
        useSystem(c.version, 1);
        ZKProgressMsgView::showProgressMsgView("");
        auto panel = ZKProgressMsgView::shown();
        useSystem(c.version, c.orientation);
        EXPECT_TRUE(plat::nearlyEqual(panel->transform(), c.transform));
        EXPECT_TRUE(plat::nearlyEqual(panel->frame(), c.frame));
        ZKProgressMsgView::hiddenProgressMsgView();
        // Lets the fade finish, so that the next row starts without the old panel.
        advance(1);
    }
    // A panel that is gone hears no more turns.
    plat::Application::shared().setStatusBarOrientation(2);
}

}  // namespace
