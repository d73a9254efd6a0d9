// Controls driven by simulated touches: event order, drags off the control, disabled
// controls, weak targets, and which window takes a touch.
#include <string>
#include <vector>

#include "ViewsFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Touch.h"

namespace {

using plat::TouchPhase;

// Sets up a visible window with one button covering x 100 to 300 and y 100 to 150, and logs five
// kinds of control event from it. The points used by the tests are chosen against that rectangle.
class ControlTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        window = std::make_unique<plat::Window>(plat::mainScreen().bounds);
        window->makeKeyAndVisible();
        button = std::make_shared<plat::Button>(plat::Rect{100, 100, 200, 50});
        window->addSubview(button);
        // The number is never read. Only the lifetime of this object matters: the button sends its
        // actions for as long as the target exists.
        target = std::make_shared<int>(0);
        for (auto [event, name] : std::vector<std::pair<unsigned, std::string>>{
                 {plat::kControlEventTouchDown, "down"},
                 {plat::kControlEventTouchUpInside, "up inside"},
                 {plat::kControlEventTouchUpOutside, "up outside"},
                 {plat::kControlEventTouchCancel, "cancel"},
                 {plat::kControlEventTouchDragOutside, "drag outside"}}) {
            // `name` is copied into the closure because the list of pairs is a temporary that is
            // gone after the loop, long before the first touch.
            button->addTarget(target, [this, name = name](plat::Control& c) {
                // Notes the highlight at the moment the action runs, which pins down whether the
                // button changes its state before or after sending.
                log.push_back(name + (c.highlighted() ? " (highlighted)" : ""));
            }, event);
        }
    }
    std::unique_ptr<plat::Window> window;
    std::shared_ptr<plat::Button> button;
    std::shared_ptr<int> target;
    std::vector<std::string> log;
};

// Runs each sequence against the same button. Only "down" is ever logged as highlighted: the
// highlight is already off when the drag outside, the lift or the cancel is sent.
TEST_F(ControlTest, TouchSequencesTable) {
    struct Step { plat::Point at; TouchPhase phase; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // An empty list means the button must stay silent. In the last case the touch begins at
        // (50, 50), left of and above the button, so it never belongs to it.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"tap", {{{150, 120}, TouchPhase::Began}, {{150, 120}, TouchPhase::Ended}},
         {"down (highlighted)", "up inside"}},
        {"drag off and lift", {{{150, 120}, TouchPhase::Began}, {{10, 10}, TouchPhase::Moved}, {{10, 10}, TouchPhase::Ended}},
         {"down (highlighted)", "drag outside", "up outside"}},
        {"lift outside without a move", {{{150, 120}, TouchPhase::Began}, {{400, 400}, TouchPhase::Ended}},
         {"down (highlighted)", "up outside"}},
        {"cancelled", {{{150, 120}, TouchPhase::Began}, {{150, 120}, TouchPhase::Cancelled}},
         {"down (highlighted)", "cancel"}},
        {"touch beside the button", {{{50, 50}, TouchPhase::Began}, {{50, 50}, TouchPhase::Ended}}, {}},
    };
    for (const Case& c : cases) {
        // The cases share one log and one button. Clearing the first and checking below that the
        // highlight is off keeps one case from affecting the next.
        log.clear();
        for (const Step& s : c.steps) plat::simulateTouch(s.at, s.phase);
        EXPECT_EQ(log, c.expected) << c.name;
        EXPECT_FALSE(button->highlighted()) << c.name;
    }
}

TEST_F(ControlTest, DisabledControlSwallowsTouches) {
    button->setEnabled(false);
    // simulateTap returns the view that took the touch. The disabled button still takes it and
    // sends nothing, so the tap does not fall through to the window behind.
    EXPECT_EQ(plat::simulateTap(*button), button.get());
    EXPECT_TRUE(log.empty());
    button->setEnabled(true);
    plat::simulateTap(*button);
    // One tap gives two entries, "down" and "up inside".
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControlTest, ActionsOfAGoneTargetAreNotSent) {
    // This is the test's only reference to the target. If the button held a strong one, the target
    // would live on and the tap would still be logged.
    target.reset();
    plat::simulateTap(*button);
    EXPECT_TRUE(log.empty());
}

TEST_F(ControlTest, HiddenAndNonInteractiveViewsLetTouchesThrough) {
    auto cover = std::make_shared<plat::View>(plat::Rect{0, 0, 1136, 640});
    // Added after the button and large enough to cover it, so it lies in front and is hit first.
    window->addSubview(cover);
    EXPECT_EQ(plat::simulateTap(*button), cover.get());
    cover->setUserInteractionEnabled(false);
    EXPECT_EQ(plat::simulateTap(*button), button.get());
    // Each property is put back before the next is changed, so every tap is let through for one
    // reason only.
    cover->setUserInteractionEnabled(true);
    cover->setHidden(true);
    EXPECT_EQ(plat::simulateTap(*button), button.get());
    cover->setHidden(false);
    cover->setAlpha(0);
    EXPECT_EQ(plat::simulateTap(*button), button.get());
}

TEST_F(ControlTest, HigherWindowTakesTheTouch) {
    plat::Window alert(plat::mainScreen().bounds);
    alert.setWindowLevel(1996);
    alert.makeKeyAndVisible();
    // The tap is aimed at the place of the button, not at the button itself. The alert window has
    // no subviews, so the window is what takes it.
    EXPECT_EQ(plat::simulateTap(*button), &alert);
    EXPECT_TRUE(log.empty());
    alert.setHidden(true);
    EXPECT_EQ(plat::simulateTap(*button), button.get());
    // A lower window shown later stays below.
    plat::Window below(plat::mainScreen().bounds);
    below.setWindowLevel(-1);
    below.makeKeyAndVisible();
    // The level decides before the order of showing: `below` was made key last but lies at -1,
    // under the button's window.
    EXPECT_EQ(plat::simulateTap(*button), button.get());
}

TEST_F(ControlTest, TouchesInATurnedViewLandWhereTheyAreDrawn) {
    // A button in a view turned by a quarter: the screen point over its drawn centre hits it.
    auto turned = std::make_shared<plat::View>(plat::Rect{0, 0, 1136, 640});
    turned->setTransform(plat::AffineTransform::rotation(M_PI / 2));
    // The frame is set again after the transform. It describes the turned box on screen, so a
    // frame of 1136 x 640 gives bounds of 640 x 1136, as checked next.
    turned->setFrame({0, 0, 1136, 640});
    EXPECT_EQ(turned->bounds(), (plat::Rect{0, 0, 640, 1136}));
    window->addSubview(turned);
    auto inner = std::make_shared<plat::Button>(plat::Rect{0, 0, 100, 40});
    turned->addSubview(inner);
    int taps = 0;
    inner->addAction([&](plat::Control&) { ++taps; }, plat::kControlEventTouchUpInside);
    // (50, 20) lies (-270, -548) from the centre of the bounds, (320, 568). A quarter turn makes
    // that (548, -270), and adding the frame's centre (568, 320) gives (1116, 50).
    const plat::Point centre = inner->convertToScreen({50, 20});
    EXPECT_NEAR(centre.x, 1116, 1e-9);
    EXPECT_NEAR(centre.y, 50, 1e-9);
    plat::simulateTouch(centre, TouchPhase::Began);
    plat::simulateTouch(centre, TouchPhase::Ended);
    EXPECT_EQ(taps, 1);
}

TEST_F(ControlTest, ButtonTitlesAndImagesFollowTheState) {
    button->setTitle("取消", plat::kControlStateNormal);
    button->setTitleColor(plat::Color::rgba(0, 0.478, 1), plat::kControlStateNormal);
    auto normal = plat::Bitmap::solid(4, 4, plat::Color::white(1));
    auto pressed = plat::Bitmap::solid(4, 4, plat::Color::white(0.5));
    button->setBackgroundImage(normal, plat::kControlStateNormal);
    button->setBackgroundImage(pressed, plat::kControlStateHighlighted);
    EXPECT_EQ(button->titleLabel()->text(), "取消");
    EXPECT_EQ(button->titleLabel()->textColor(), plat::Color::rgba(0, 0.478, 1));
    // The image is looked up with the button's current state, so the same expression follows the
    // button through the press and the lift.
    EXPECT_EQ(button->backgroundImageForState(button->state()), normal);
    plat::simulateTouch({150, 120}, TouchPhase::Began);
    EXPECT_EQ(button->backgroundImageForState(button->state()), pressed);
    EXPECT_EQ(button->titleLabel()->text(), "取消");  // no own highlighted title: the normal one
    plat::simulateTouch({150, 120}, TouchPhase::Ended);
    EXPECT_EQ(button->backgroundImageForState(button->state()), normal);
}

}  // namespace
