// The screen text query: windows top first, one sheet per subview, texts in reading order
// (whatever order the views were added in), controls with their titles, hidden and
// transparent views left out, rich text without its markup.
#include <string>
#include <vector>

#include "ViewsFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/RichTextView.h"
#include "platform/ui/ScreenText.h"
#include "platform/ui/Touch.h"

namespace {

std::shared_ptr<plat::Label> label(plat::Rect frame, const std::string& text)
{
    auto l = std::make_shared<plat::Label>(frame);
    l->setText(text);
    return l;
}

class ScreenTextTest : public ViewsTest {};

TEST_F(ScreenTextTest, ReadsWindowsTopFirstWithTextsInReadingOrder)
{
    plat::Window game(plat::mainScreen().bounds);
    game.makeKeyAndVisible();
    auto overlay = std::make_shared<plat::View>(plat::Rect{400, 200, 300, 200});
    overlay->addSubview(label({10, 100, 200, 20}, "below"));
    overlay->addSubview(label({10, 10, 200, 20}, "above"));
    overlay->addSubview(label({10, 50, 200, 20}, ""));  // nothing to read
    auto text = std::make_shared<plat::TextLayer>();
    text->setString("a text layer");
    text->setFrame({10, 150, 200, 20});
    overlay->layer()->addSublayer(text);
    game.addSubview(std::make_shared<plat::View>(plat::mainScreen().bounds));  // the game view: nothing to read
    game.addSubview(overlay);

    plat::Window alert(plat::mainScreen().bounds);
    alert.setWindowLevel(1996);
    alert.makeKeyAndVisible();
    auto dialog = std::make_shared<plat::View>(plat::Rect{300, 150, 500, 300});
    auto message = std::make_shared<plat::RichTextView>(plat::Rect{10, 60, 480, 100});
    message->addStyle(plat::RichTextStyle::make().copy("b"));
    message->setText("line one\n<b>line</b> two");  // read as drawn: a known tag is no text
    dialog->addSubview(message);  // added before the title, drawn lower down
    dialog->addSubview(label({10, 10, 480, 30}, "Title"));
    std::vector<std::shared_ptr<plat::Button>> buttons;
    for (const char* title : {"Quit", "Retry"}) {
        auto b = std::make_shared<plat::Button>(plat::Rect{10.0 + 250 * double(buttons.size()), 240, 200, 40});
        b->setTitle(title, plat::kControlStateNormal);
        dialog->addSubview(b);
        buttons.push_back(b);
    }
    alert.addSubview(dialog);

    const std::vector<plat::ShownWindow> shown = plat::readScreen();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].window, &alert);
    EXPECT_FALSE(shown[0].first);
    EXPECT_EQ(shown[0].level, 1996);
    ASSERT_EQ(shown[0].sheets.size(), 1u);
    EXPECT_EQ(shown[0].sheets[0].texts, (std::vector<std::string>{"Title", "line one\nline two"}));
    ASSERT_EQ(shown[0].sheets[0].controls.size(), 2u);
    EXPECT_EQ(shown[0].sheets[0].controls[0].title, "Quit");
    EXPECT_EQ(shown[0].sheets[0].controls[1].title, "Retry");
    EXPECT_EQ(shown[0].sheets[0].controls[1].control.lock(), buttons[1]);

    EXPECT_EQ(shown[1].window, &game);
    EXPECT_TRUE(shown[1].first);
    ASSERT_EQ(shown[1].sheets.size(), 1u);  // the game view shows nothing to read
    EXPECT_EQ(shown[1].sheets[0].texts, (std::vector<std::string>{"above", "below", "a text layer"}));
    EXPECT_TRUE(shown[1].sheets[0].controls.empty());

    // Hidden or transparent, a view shows nothing of itself or what it holds; a hidden
    // window is not read at all.
    overlay->setAlpha(0);
    buttons[0]->setHidden(true);
    const std::vector<plat::ShownWindow> after = plat::readScreen();
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(after[0].sheets.size(), 1u);
    ASSERT_EQ(after[0].sheets[0].controls.size(), 1u);
    EXPECT_EQ(after[0].sheets[0].controls[0].title, "Retry");
    EXPECT_TRUE(after[1].sheets.empty());
    alert.setHidden(true);
    EXPECT_EQ(plat::readScreen().size(), 1u);
}

TEST_F(ScreenTextTest, AControlsTitleGathersTheTextsInsideIt)
{
    plat::Window window(plat::mainScreen().bounds);
    window.makeKeyAndVisible();
    auto control = std::make_shared<plat::Control>(plat::Rect{100, 100, 200, 60});
    auto title = std::make_shared<plat::RichTextView>(plat::Rect{0, 0, 200, 30});
    title->addStyle(plat::RichTextStyle::make().copy("AlertBlueButton"));
    title->setText("<AlertBlueButton>OK</AlertBlueButton>");
    control->addSubview(label({0, 30, 200, 30}, "(3 s)"));
    control->addSubview(title);
    window.addSubview(control);
    const std::vector<plat::ShownWindow> shown = plat::readScreen();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].sheets.size(), 1u);
    EXPECT_TRUE(shown[0].sheets[0].texts.empty());
    ASSERT_EQ(shown[0].sheets[0].controls.size(), 1u);
    EXPECT_EQ(shown[0].sheets[0].controls[0].title, "OK (3 s)");
}

}  // namespace
