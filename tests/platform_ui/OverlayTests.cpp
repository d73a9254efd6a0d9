// The progress overlay's minimum show time and callbacks, and the appearance proxy's
// class-wide defaults.
#include <string>
#include <vector>

#include "ViewsFixture.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Touch.h"

namespace {

// Both callbacks of the overlay write to one shared log: this recorder through its reference and
// the tests' completion lambdas directly. Comparing the whole vector therefore checks how often
// each ran as well as their order. The recorder does not own the log, so the log has to outlive
// it.
class HudRecorder : public plat::ProgressHUDDelegate {
public:
    explicit HudRecorder(std::vector<std::string>& log) : log_(log) {}
    void hudWasHidden(plat::ProgressHUD&) override { log_.push_back("delegate"); }
    std::vector<std::string>& log_;
};

class OverlayTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        window = std::make_shared<plat::Window>(plat::mainScreen().bounds);
        window->makeKeyAndVisible();
        hud = std::make_shared<plat::ProgressHUD>(*window);
        window->addSubview(hud);
        recorder = std::make_shared<HudRecorder>(log);
        hud->setDelegate(recorder);
        // With a one-second minimum, a hide asked for sooner after the show is put off until that
        // second is full. The tests step the clock to land on either side of it.
        hud->setMinShowTime(1.0);
        hud->setLabelText("检查游戏更新中...");
    }
    // Finds the first animation of the overlay's own layer that has this key and ends at the given
    // value, and returns its start time, or -1 if there is none. Layer and key are compared first,
    // so std::get<double> reads only matching entries; the key must name a property whose end
    // value is a double.
    double shownAt(const std::string& key, double to) const {
        for (const auto& e : plat::animationTimeline())
            if (e.layer == hud->layer().get() && e.key == key && std::get<double>(e.to) == to) return e.start;
        return -1;
    }
    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::ProgressHUD> hud;
    std::vector<std::string> log;
    std::shared_ptr<HudRecorder> recorder;
};

// Traced on the clock: shown at 0, hide asked at 0.4, still opaque at 0.9, fade from 1.0 to 1.3.
TEST_F(OverlayTest, EarlyHideWaitsForTheMinimumShowTime) {
    hud->show(true);
    EXPECT_EQ(hud->alpha(), 1);
    advance(0.4);
    hud->setCompletion([&] { log.push_back("completion"); });
    hud->hide(true);
    EXPECT_EQ(hud->alpha(), 1);
    advance(0.5);
    EXPECT_EQ(hud->alpha(), 1);
    EXPECT_TRUE(log.empty());
    advance(0.1);  // a full second since the show: the fade starts
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_DOUBLE_EQ(shownAt("opacity", 0), 1.0);
    // The alpha already reads 0 when the fade starts, so it cannot tell when the fade is over. The
    // log does: empty at 1.29, filled at 1.3.
    advance(0.29);
    EXPECT_TRUE(log.empty());
    advance(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "delegate"}));
    // The extra time shows that neither callback runs a second time.
    advance(5);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(OverlayTest, LateHideGoesAtOnceAndUnanimatedRunsTheCallbackNow) {
    hud->show(false);
    advance(2);
    hud->setCompletion([&] { log.push_back("completion"); });
    hud->hide(false);
    // The minimum has passed and there is no fade, so both callbacks have run before hide returns.
    // The clock is deliberately not advanced between the two lines.
    EXPECT_EQ(log, (std::vector<std::string>{"completion", "delegate"}));
    EXPECT_FALSE(hud->isShowing());
}

TEST_F(OverlayTest, SecondHideDuringTheFadeRunsOnlyTheNewCallbackOnce) {
    hud->show(false);
    advance(2);
    hud->setCompletion([&] { log.push_back("first"); });
    hud->hide(true);
    advance(0.1);
    // Set 0.1 seconds into the first fade, this replaces the first callback. The hide that was
    // overtaken must not report either, hence a single "delegate" entry.
    hud->setCompletion([&] { log.push_back("second"); });
    hud->hide(true);
    advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "delegate"}));
}

TEST_F(OverlayTest, ShowCancelsAPutOffHideAndTheOverlayTakesTouches) {
    hud->show(false);
    hud->setCompletion([&] { log.push_back("completion"); });
    hud->hide(true);
    // The hide was waiting for the one-second mark. Showing again before then drops it along with
    // its callback, and the three seconds that follow would have covered both the wait and the
    // fade.
    hud->show(false);
    advance(3);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(plat::simulateTouch({10, 10}, plat::TouchPhase::Began), hud.get());
}

TEST_F(OverlayTest, RemovedOnHideWhenAsked) {
    hud->setRemoveFromSuperviewOnHide(true);
    hud->show(false);
    // Exactly the minimum show time, so the hide that follows is not put off.
    advance(1);
    hud->hide(false);
    EXPECT_EQ(hud->superview(), nullptr);
}

class StyledView : public plat::View {
public:
    std::string appearanceClassName() const override { return "StyledView"; }
    // The values are stored as long, and std::any_cast<long> throws for any other type, an int
    // included. That is why the test writes 5L and not 5.
    void applyAppearance(const std::string& property, const std::any& value) override {
        if (property == "transitionStyle" && !transitionSet) transitionStyle = std::any_cast<long>(value);
        if (property == "backgroundStyle" && !backgroundSet) backgroundStyle = std::any_cast<long>(value);
    }
    // The flag records that the view chose its own value, which a class-wide default must then
    // leave alone.
    void setBackgroundStyle(long s) { backgroundStyle = s; backgroundSet = true; }
    long transitionStyle = 0, backgroundStyle = 0;
    bool transitionSet = false, backgroundSet = false;
};

TEST_F(ViewsTest, AppearanceDefaultsArriveWhenTheViewEntersAWindow) {
    // The defaults belong to the class and not to a view, so they are cleared at both ends of the
    // test to keep them from reaching other tests.
    plat::Appearance::resetForTesting();
    plat::Appearance::forClass("StyledView").set("transitionStyle", 5L);
    plat::Appearance::forClass("StyledView").set("backgroundStyle", 1L);
    auto view = std::make_shared<StyledView>();
    view->setBackgroundStyle(0);  // set before: kept
    EXPECT_EQ(view->transitionStyle, 0);  // not yet in a window
    auto holder = std::make_shared<plat::View>();
    holder->addSubview(view);
    // Having a parent is not enough, because the holder is in no window yet.
    EXPECT_EQ(view->transitionStyle, 0);
    plat::Window window(plat::mainScreen().bounds);
    window.addSubview(holder);
    EXPECT_EQ(view->transitionStyle, 5);
    // The chosen 0 equals the field's initial value, so only the flag keeps the default of 1 out.
    EXPECT_EQ(view->backgroundStyle, 0);
    // Only once: a later default does not reach a view that already took its defaults.
    plat::Appearance::forClass("StyledView").set("transitionStyle", 2L);
    holder->removeFromSuperview();
    window.addSubview(holder);
    EXPECT_EQ(view->transitionStyle, 5);
    plat::Appearance::resetForTesting();
}

}  // namespace
