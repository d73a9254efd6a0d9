// The alert's skinned button (touch timeline, slide-off lock, veil, title tags, frames) and the
// style sets its titles and the alert's texts are drawn with; a picture of the buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitFixture.h"
#include "RuntimeFixture.h"
#include "DylibManager/ZKSourcesManager.h"
#include "SkinImages.h"
#include "Views/ZKCoreTextStyles.h"
#include "Views/ZKPellAlertButton.h"
#include "platform/ui/Application.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/Touch.h"

namespace {

using plat::TouchPhase;

// One 135 by 44 button at (100, 100) in a window, under a hand-driven clock. A touch at (150, 120)
// therefore lands inside it and one at (10, 10) outside.
class AlertButtonTest : public ManualTimeTest {
protected:
    void SetUp() override {
        ManualTimeTest::SetUp();
        plat::Application::resetForTesting();
        plat::mainScreen() = plat::Screen{};
        window = std::make_unique<plat::Window>(plat::mainScreen().bounds);
        window->makeKeyAndVisible();
        target = std::make_shared<int>(0);
        // Starts with an empty frame and gets its real one afterwards, so image, title and veil
        // have to follow a later frame change.
        button = ZKPellAlertButton::initWithFrame({}, "确定", 4);
        button->setFrame({100, 100, 135, 44});
        window->addSubview(button);
        // The target's value is not used; its lifetime is what counts, since dropping it must stop
        // the action. The log line holds the manual clock's time and whether the sender was this
        // very button.
        button->addTarget(target, [this](ZKPellAlertButton& sender) {
            log.push_back("action at " + std::to_string(plat::nowSeconds()) + (&sender == button.get() ? " with the button" : ""));
        });
        // Two separate bitmaps, so that comparing pointers tells which one is shown.
        normal = plat::Bitmap::solid(4, 4, plat::Color::white(1));
        pressed = plat::Bitmap::solid(4, 4, plat::Color::white(0.5));
        button->setNormalImage(normal);
        button->setHighlightImage(pressed);
    }
    void TearDown() override {
        window.reset();
        plat::Application::resetForTesting();
        ManualTimeTest::TearDown();
    }
    // The clock moves before the loop runs, so work that falls due exactly at the new time is done
    // within the same call.
    void advance(double s) {
        clock_.advanceSeconds(s);
        loop().runUntilIdle();
    }
    std::unique_ptr<plat::Window> window;
    std::shared_ptr<int> target;
    std::shared_ptr<ZKPellAlertButton> button;
    std::shared_ptr<const plat::Bitmap> normal, pressed;
    std::vector<std::string> log;
};

// Type 4 alone gets the blue tag; 0, 1, 2 and the unknown 7 all fall back to grey.
TEST_F(AlertButtonTest, TitleTagsByType) {
    struct Case { long type; std::string markup; };
    const Case cases[] = {
        {4, "<AlertBlueButton>确定</AlertBlueButton>"},
        {2, "<AlertGrayButton>确定</AlertGrayButton>"},
        {1, "<AlertGrayButton>确定</AlertGrayButton>"},
        {0, "<AlertGrayButton>确定</AlertGrayButton>"},
        {7, "<AlertGrayButton>确定</AlertGrayButton>"},
    };
    for (const Case& c : cases) {
        auto b = ZKPellAlertButton::initWithFrame({}, "确定", c.type);
        EXPECT_EQ(b->titleView()->text(), c.markup) << c.type;
        EXPECT_EQ(b->type(), c.type);
    }
    // Leaving the type out differs from passing 0: the title then carries no tag at all.
    EXPECT_EQ(ZKPellAlertButton::initWithFrame({}, "确定")->titleView()->text(), "确定");
}

// The delay counts from the release, not from the touch: held for 1 s and then released, the
// button acts at 1.01 s. Picture and title colour stay pressed until that same moment.
TEST_F(AlertButtonTest, TapTimeline) {
    EXPECT_EQ(plat::simulateTouch({150, 120}, TouchPhase::Began), button.get());
    EXPECT_EQ(button->imageView()->shownImage(), pressed);
    EXPECT_EQ(button->titleView()->styleNamed("_default")->color, plat::Color::rgba(0.2, 0.2, 0.2, 0.5));
    advance(1);  // held for a second
    plat::simulateTouch({150, 120}, TouchPhase::Ended);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(button->imageView()->shownImage(), pressed);
    advance(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"action at 1.010000 with the button"}));
    EXPECT_EQ(button->imageView()->shownImage(), normal);
    EXPECT_EQ(button->titleView()->styleNamed("_default")->color, plat::Color::black());
    // The release set the title again, still enclosed in its tag once.
    EXPECT_EQ(button->titleView()->text(), "<AlertBlueButton>确定</AlertBlueButton>");
    // The markup alone doesn't prove what is drawn, so the parsed result is checked too: a single
    // run in the blue style, without a link.
    const auto runs = button->titleView()->resolvedRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (plat::RichTextRun{"确定", "AlertBlueButton", ""}));
}

// Every release and every slide-off sets the title again; however many there were, the title
// carries its tag once and draws the same text in the same style.
TEST_F(AlertButtonTest, TitleDrawsTheSameAfterAHundredPresses) {
    const std::string markup = button->titleView()->text();
    const auto runs = button->titleView()->resolvedRuns();
    ASSERT_EQ(runs, (std::vector<plat::RichTextRun>{{"确定", "AlertBlueButton", ""}}));
    // Even rounds are taps and odd ones slide off, 50 of each. The 0.1 s step covers both the 0.01
    // s action delay and the 0.1 s lock after a slide-off, so no press meets a button that is
    // still locked.
    for (int i = 0; i < 100; ++i) {
        plat::simulateTouch({150, 120}, TouchPhase::Began);
        if (i % 2 == 0) {
            plat::simulateTouch({150, 120}, TouchPhase::Ended);
        } else {
            plat::simulateTouch({10, 10}, TouchPhase::Moved);
            plat::simulateTouch({10, 10}, TouchPhase::Ended);
        }
        advance(0.1);
        ASSERT_EQ(button->titleView()->text(), markup) << "after press " << i + 1;
    }
    EXPECT_EQ(button->titleView()->resolvedRuns(), runs);
    // Only the 50 taps send the action; the 50 slide-offs send none.
    EXPECT_EQ(log.size(), 50u);
}

TEST_F(AlertButtonTest, NoTargetNoActionAndZeroIntervalStillWaitsATurn) {
    // With both intervals at zero the highlight drops during the release itself, yet the action
    // still waits for the next turn of the loop, so it does not run inside the touch handling.
    button->setInterval(0);
    button->setHighlightInterval(0);
    plat::simulateTap(*button);
    EXPECT_EQ(button->imageView()->shownImage(), normal);  // dropped at once
    EXPECT_TRUE(log.empty());
    loop().runOnce();
    EXPECT_EQ(log.size(), 1u);
    // With the target gone before the tap, the count stays at one from the first tap.
    target.reset();
    plat::simulateTap(*button);
    advance(1);
    EXPECT_EQ(log.size(), 1u);
}

// The target is looked at when the delay ends, not at the release: here it is still alive when the
// tap finishes and gone before the action is due.
TEST_F(AlertButtonTest, TargetGoneBeforeTheDelaySendsNothing) {
    plat::simulateTap(*button);
    target.reset();
    advance(1);
    EXPECT_TRUE(log.empty());
}

// After a slide-off the button reads as disabled for 0.1 s but keeps its normal look: full alpha,
// veil hidden. That is what sets the lock apart from setEnabled(false), which dims.
TEST_F(AlertButtonTest, SlideOffLocksForATenthWithoutDimming) {
    plat::simulateTouch({150, 120}, TouchPhase::Began);
    plat::simulateTouch({10, 10}, TouchPhase::Moved);
    plat::simulateTouch({10, 10}, TouchPhase::Ended);
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(button->alpha(), 1.0);
    EXPECT_TRUE(button->disableLayer()->hidden());
    advance(0.05);
    // This tap falls 0.05 s into the lock. Had it counted, its action would have come at 0.06 s,
    // before the check at 0.09 s.
    plat::simulateTap(*button);  // ignored while locked
    advance(0.04);
    EXPECT_TRUE(log.empty());
    // Brings the total to 0.05 + 0.04 + 0.01 = 0.1 s, where the lock ends and the button answers
    // again.
    advance(0.01);
    EXPECT_TRUE(button->enabled());
    EXPECT_EQ(button->imageView()->shownImage(), normal);
    plat::simulateTap(*button);
    advance(0.01);
    EXPECT_EQ(log.size(), 1u);
}

// A cancelled touch locks as a slide-off does. If the owner disables the button meanwhile, the end
// of the lock must not enable it again, so the lock and the owner's setting have to be kept apart.
TEST_F(AlertButtonTest, DisableDuringTheLockSurvivesItsEnd) {
    plat::simulateTouch({150, 120}, TouchPhase::Began);
    plat::simulateTouch({150, 120}, TouchPhase::Cancelled);
    EXPECT_FALSE(button->enabled());
    button->setEnabled(false);
    advance(0.1);
    EXPECT_FALSE(button->enabled());
    // enabled() is false for a lock as well, so alpha and veil are what show that the owner's
    // setting is now in force.
    EXPECT_EQ(button->alpha(), 0.7);
    EXPECT_FALSE(button->disableLayer()->hidden());
    plat::simulateTap(*button);
    advance(1);
    EXPECT_TRUE(log.empty());
    // The lock ran out long ago, so enabling takes effect at once and clears both the alpha and
    // the veil.
    button->setEnabled(true);
    EXPECT_TRUE(button->enabled());
    EXPECT_EQ(button->alpha(), 1.0);
    EXPECT_TRUE(button->disableLayer()->hidden());
}

TEST_F(AlertButtonTest, VeilAndTitleFollowTheFrame) {
    button->setEnabled(false);
    EXPECT_EQ(button->disableLayer()->opacity(), 0.4);
    EXPECT_EQ(button->disableLayer()->backgroundColor(), plat::Color::rgba(215 / 255.0, 215 / 255.0, 230 / 255.0, 1));
    EXPECT_EQ(button->layer()->sublayers().back(), button->disableLayer());  // over image and title
    // Odd sizes on purpose: half of 91 by 45 is 45.5 by 22.5, and the title's centre is expected
    // at the whole numbers 45 and 22. Image, veil and title width take the new size unrounded.
    button->setFrame({0, 0, 91, 45});
    EXPECT_EQ(button->disableLayer()->frame(), (plat::Rect{0, 0, 91, 45}));
    EXPECT_EQ(button->titleView()->center(), (plat::Point{45, 22}));
    EXPECT_EQ(button->titleView()->frame().width, 91);
    EXPECT_EQ(button->imageView()->frame(), (plat::Rect{0, 0, 91, 45}));
}

// Fixes sizes, ends and chosen rows of both style sets, so a change to a font, colour or inset
// that the alerts rely on shows up here. The pressed set has one style fewer than the normal one.
TEST(CoreTextStyleSets, WhatTheAlertsLookDependsOn) {
    const auto normal = ZKcreateCoreTextNormalStyle();
    const auto pressed = ZKcreateCoreTextHighlightStyle();
    ASSERT_EQ(normal.size(), 15u);
    ASSERT_EQ(pressed.size(), 14u);
    EXPECT_EQ(normal.front().name, plat::kRichTextDefaultStyleName);
    EXPECT_EQ(normal.back().name, "AlertBlueButton");
    // An ASSERT can't be used in a function that returns a value, so a missing name is reported as
    // a failure and an empty style comes back; the remaining rows are still checked.
    auto find = [](const std::vector<plat::RichTextStyle>& set, const std::string& name) {
        for (const auto& s : set)
            if (s.name == name) return s;
        ADD_FAILURE() << "no style " << name;
        return plat::RichTextStyle{};
    };
    using plat::Color;
    using plat::TextAlignment;
    // One expected style. The pointer says which set to search and also gives the words "normal"
    // or "pressed" in the failure message.
    struct Row {
        const std::vector<plat::RichTextStyle>* set;
        std::string name;
        plat::Font font;
        Color color;
        TextAlignment alignment;
        plat::EdgeInsets inset;
        bool underlined;
    };
    const Row rows[] = {
        {&normal, "_default", plat::Font::system(14), Color::black(), TextAlignment::Center, {}, false},
        {&normal, "AlertTitle", plat::Font::boldSystem(16), Color::black(), TextAlignment::Center, {}, false},
        {&normal, "AlertGrayContent", plat::Font::system(14), Color::white(1.0 / 3.0), TextAlignment::Left, {5, 0, 5, 0}, false},
        {&normal, "AlertGrayButton", plat::Font::system(14), Color::white(0.6), TextAlignment::Center, {}, false},
        {&normal, "AlertBlueButton", plat::Font::system(14), Color::rgba(0, 0.478, 1, 1), TextAlignment::Center, {}, false},
        {&normal, "a", plat::Font::system(14), Color::red(), TextAlignment::Left, {}, false},
        {&pressed, "_default", plat::Font::system(14), Color::rgba(0.2, 0.2, 0.2, 0.5), TextAlignment::Center, {}, false},
        {&pressed, "a", plat::Font::system(12), Color::blue(), TextAlignment::Left, {}, true},
        {&pressed, "AlertBlueButton", plat::Font::system(14), Color::rgba(0, 0.478, 1, 1), TextAlignment::Center, {}, false},
    };
    for (const Row& r : rows) {
        const auto s = find(*r.set, r.name);
        const std::string which = (r.set == &normal ? "normal " : "pressed ") + r.name;
        EXPECT_EQ(s.font, r.font) << which;
        EXPECT_EQ(s.color, r.color) << which;
        EXPECT_EQ(s.textAlignment, r.alignment) << which;
        EXPECT_EQ(s.paragraphInset, r.inset) << which;
        EXPECT_EQ(s.underlined, r.underlined) << which;
    }
    // A view that got the normal set keeps "blued" when the pressed set comes.
    plat::RichTextView view;
    // The order matters: a style added later replaces the one of the same name and leaves the
    // others alone. So "_default" takes the pressed colour while "blued" stays from the normal
    // set.
    view.addStyles(normal);
    view.addStyles(pressed);
    ASSERT_NE(view.styleNamed("blued"), nullptr);
    EXPECT_EQ(view.styleNamed("blued")->color, Color::rgba(69 / 255.0, 161 / 255.0, 1, 1));
    EXPECT_EQ(view.styleNamed("_default")->color, Color::rgba(0.2, 0.2, 0.2, 0.5));
}

TEST_F(AlertButtonTest, PictureOfTheButtonsInBothStates) {
    // Real glyph sizes are needed for a picture. The measurer is shared by the process, so the
    // earlier one is kept and put back as soon as the picture has been read.
    auto previous = plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());
    Sandbox sandbox;
    // The source manager is shared as well; it is reset once the new sandbox exists and again
    // before that sandbox goes away, so it keeps nothing from either side.
    ZKSourcesManager::share().resetForTesting();
    qtest::writeAll(sandbox.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image");
    auto& sources = ZKSourcesManager::share();
    // The fixture's window and application state go first, so that the stage below is the window
    // on the screen. TearDown resets the window pointer again, which does nothing on an empty one.
    window.reset();
    plat::Application::resetForTesting();
    plat::mainScreen().bounds = {0, 0, 620, 300};
    plat::Window stage(plat::mainScreen().bounds);
    stage.setBackgroundColor(plat::Color::rgba(0.16, 0.29, 0.45, 1));
    stage.makeKeyAndVisible();

    struct Skin { const char* normal; const char* pressed; };
    // Skins by type: 1 is the middle, 2 the left, and any other, such as the 4 used here, the
    // right.
    auto skin = [&](long type) -> Skin {
        switch (type) {
        case 1: return {"common_alert_win_midButn_normal", "common_alert_win_midButn_pressed"};
        case 2: return {"common_alert_win_leftButn_normal", "common_alert_win_leftButn_pressed"};
        default: return {"common_alert_win_rightButn_normal", "common_alert_win_rightButn_pressed"};
        }
    };
    std::vector<std::shared_ptr<ZKPellAlertButton>> pressedOnes;
    // Builds one dialog with its left edge at x. The buttons share the width of 270 equally, so
    // two get 135 each, and fill the bottom 44 of the panel's 120, from y = 76. With press set
    // they are also collected for the touches that follow.
    auto dialog = [&](double x, const char* label, const std::vector<std::pair<std::string, long>>& titles, bool press) {
        auto panel = std::make_shared<plat::ImageView>(plat::Rect{x, 40, 270, 120});
        panel->setImage(sources.image(std::string("common_alert_win_bg"))->stretchable(20, 20));
        // The buttons sit inside this image view and are touched by screen position, so the panel
        // must let touches through.
        panel->setUserInteractionEnabled(true);
        stage.addSubview(panel);
        auto caption = std::make_shared<plat::RichTextView>(plat::Rect{10, 20, 250, 30});
        caption->addStyles(ZKcreateCoreTextNormalStyle());
        caption->setText(plat::encloseInTag(label, ZKCoreTextTagAlertTitle));
        caption->fitToSuggestedHeight();
        panel->addSubview(caption);
        const double w = 270.0 / double(titles.size());
        for (std::size_t i = 0; i < titles.size(); ++i) {
            auto b = ZKPellAlertButton::initWithFrame({}, titles[i].first, titles[i].second);
            b->setFrame({w * double(i), 120 - 44, w, 44});
            b->setNormalImage(sources.image(std::string(skin(titles[i].second).normal)));
            b->setHighlightImage(sources.image(std::string(skin(titles[i].second).pressed)));
            panel->addSubview(b);
            if (press) pressedOnes.push_back(b);
        }
    };
    dialog(20, "松开时 Normal", {{"取消", 2}, {"确定", 4}}, false);
    dialog(330, "按下时 Pressed", {{"取消", 2}, {"确定", 4}}, true);
    auto disabled = ZKPellAlertButton::initWithFrame({}, "不可用 Disabled", 4);
    disabled->setFrame({20, 200, 270, 44});
    disabled->setNormalImage(sources.image(std::string("common_alert_win_rightButn_normal")));
    disabled->setEnabled(false);
    stage.addSubview(disabled);
    auto three = std::vector<std::pair<std::string, long>>{{"取消", 2}, {"稍后", 1}, {"更新", 4}};
    // Three buttons 90 wide start at 330, 420 and 510 and end at 600, inside the 620 wide screen.
    for (std::size_t i = 0; i < three.size(); ++i) {
        auto b = ZKPellAlertButton::initWithFrame({}, three[i].first, three[i].second);
        b->setFrame({330 + 90.0 * double(i), 200, 90, 44});
        b->setNormalImage(sources.image(std::string(skin(three[i].second).normal)));
        b->setHighlightImage(sources.image(std::string(skin(three[i].second).pressed)));
        stage.addSubview(b);
    }
    // Press the right-hand dialog's buttons and hold them.
    for (auto& b : pressedOnes) {
        // Touches are given in screen coordinates while the button's middle is known in its own,
        // hence the conversion. The touch is begun and not ended, so the pressed look is still
        // there when the picture is taken.
        const plat::Point c = b->convertToScreen({b->bounds().midX(), b->bounds().midY()});
        plat::simulateTouch(c, TouchPhase::Began);
        EXPECT_TRUE(b->highlighted());
        EXPECT_TRUE(b->imageView()->highlighted());
    }

    const std::string path = std::string(KIT_VIEWS_SHOT_DIR) + "/views-buttons.png";
    ASSERT_TRUE(plat::writeScreenPNG(path, nullptr));
    auto shot = plat::readPNG(path);
    // Measurer and source manager are restored before the next ASSERT, which would leave the test
    // on failure.
    plat::setTextMeasurer(previous);
    ZKSourcesManager::share().resetForTesting();
    ASSERT_TRUE(shot) << shot.error();
    // Gives the red value from rows of four-byte pixels. The two places compared below lie at (40,
    // 146) and (350, 146): 20 into the left button of each dialog and 30 below its top, where 40 +
    // 76 + 30 = 146.
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = shot->rgba.data() + (std::size_t(y) * std::size_t(shot->width) + std::size_t(x)) * 4;
        return int(p[0]);
    };
    // The skins: a normal button is lighter than the pressed one at the same place.
    EXPECT_GT(pixel(20 + 20, 40 + 76 + 30), pixel(330 + 20, 40 + 76 + 30) + 10);
    // The presses above were not ended; cancelling here keeps a held touch from outliving the
    // stage.
    plat::simulateTouch({0, 0}, TouchPhase::Cancelled);
}

}  // namespace
