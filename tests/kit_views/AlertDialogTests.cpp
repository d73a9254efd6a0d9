// The alert's dialog: class defaults, button types and skins, the layout numbers, the dimming
// window's drawing, link touches, the service's call, and pictures over the game view.
#include <array>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "AlertFixture.h"
#include "Views/ZKCoreTextStyles.h"
#include "UI/UIControls/AlertView/ZKAlertPresenter.h"
#include "UI/UIControls/AlertView/ZKPellAlertBackgroundWindow.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/GraphicsContext.h"

namespace {

using plat::Rect;

// `lines` short lines of message text.
std::string linesOf(int lines) {
    std::string s;
    // The break goes before every line but the first, so the text has no empty last line: 2 gives
    // "第1行\n第2行", and 0 gives an empty string.
    for (int i = 0; i < lines; ++i) s += (i ? "\n" : "") + std::string("第") + std::to_string(i + 1) + "行";
    return s;
}

// The alignment belongs to one alert: set to 1 on A, it encloses A's message in the grey content
// tag, while B, made afterwards, starts at 0 again and shows its message without a tag.
TEST_F(AlertTest, ClassDefaultsAndTheMessageAlignment) {
    auto a = make("A");
    EXPECT_EQ(a->transitionStyle(), 5);
    EXPECT_EQ(a->backgroundStyle(), 1);
    EXPECT_EQ(a->msgAlignStyle(), 0);
    EXPECT_EQ(a->buttonsListStyle(), 0);
    EXPECT_TRUE(a->isParallaxEffectEnabled());
    const auto& proxy = plat::Appearance::forClass("ZKStaticPellAlertView").values();
    EXPECT_EQ(proxy.size(), 3u);

    // Comes before show(), because the label's text is read right after it and must already carry
    // the tag.
    a->setMsgAlignStyle(1);  // as the update offer does, before show
    a->show();
    EXPECT_EQ(a->messageLabel()->text(), "<AlertGrayContent>网络连接失败</AlertGrayContent>");
    EXPECT_EQ(a->titleLabel()->text(), "<AlertTitle>提示</AlertTitle>");
    EXPECT_EQ(a->msgAlignStyle(), 1);
    EXPECT_EQ(a->transitionStyle(), 5);

    auto b = make("B");
    EXPECT_EQ(b->msgAlignStyle(), 0);
    b->show();
    advance(2);  // A steps aside for B
    EXPECT_EQ(b->messageLabel()->text(), "网络连接失败");
}

// Types follow from the place in the row: a lone button is 4; otherwise the first is 2, the last 4
// and those between are 1. The skin then follows from the type.
TEST_F(AlertTest, ButtonTypesAndSkinsByPlace) {
    struct Case {
        std::vector<std::string> titles;
        std::vector<std::int64_t> types;
        std::vector<std::string> skins;
    };
    const Case cases[] = {
        {{"确定"}, {4}, {"rightButn"}},
        {{"取消", "确定"}, {2, 4}, {"leftButn", "rightButn"}},
        {{"退出", "稍后", "重试", "更新"}, {2, 1, 1, 4}, {"leftButn", "midButn", "midButn", "rightButn"}},
    };
    for (const Case& c : cases) {
        auto a = make("A", c.titles);
        std::vector<std::int64_t> types;
        for (const auto& item : a->items()) types.push_back(item.type);
        EXPECT_EQ(types, c.types);
        a->show();
        ASSERT_EQ(a->buttons().size(), c.titles.size());
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            const auto& b = a->buttons()[i];
            // The tag is the button's index.
            EXPECT_EQ(b->tag(), long(i));
            EXPECT_EQ(b->layer()->cornerRadius(), 5.0);
            ASSERT_TRUE(b->imageView()->image());
            // Looks for the skin's file name within the full path, since the folder in front of it
            // is not what matters here.
            EXPECT_NE(b->imageView()->image()->path().find("common_alert_win_" + c.skins[i] + "_normal.png"), std::string::npos);
            EXPECT_NE(b->imageView()->highlightedImage()->path().find("common_alert_win_" + c.skins[i] + "_pressed.png"),
                      std::string::npos);
        }
        EXPECT_EQ(a->buttons().back()->titleView()->text(), "<AlertBlueButton>" + c.titles.back() + "</AlertBlueButton>");
        // The alert is still showing, so it is cleared away before the next case shows its own.
        ZKStaticPellAlertView::resetForTesting();
    }
    // Types given by hand: 0 wears the one-button skin, 9 none.
    auto a = ZKStaticPellAlertView::initWithTitle("提示", std::nullopt);
    a->addButtonWithTitle("好", 0, nullptr);
    a->addButtonWithTitle("?", 9, nullptr);
    a->show();
    EXPECT_NE(a->buttons()[0]->imageView()->image()->path().find("oneButn_normal"), std::string::npos);
    // An unknown type costs the button its picture but not its place: the button is still made,
    // and the dialog keeps its background.
    EXPECT_EQ(a->buttons()[1]->imageView()->image(), nullptr);
    EXPECT_NE(a->backgroundView()->image(), nullptr);
    EXPECT_TRUE(a->backgroundView()->image()->stretchable());
}

// Text heights depend on the measurer, so the two label heights are asked of the alert, and every
// other number is worked out from them here and compared with the real frames.
TEST_F(AlertTest, LayoutNumbers) {
    struct Case {
        const char* what;
        std::optional<std::string> message;
        std::vector<std::string> buttons;
        std::int64_t listStyle;
        std::int64_t lastType;  // -1: the types of addButtonWithTitles
        bool scrolls;
    };
    const Case cases[] = {
        {"short message, row of two", std::string("网络连接失败"), {"取消", "确定"}, 0, -1, false},
        {"title only, one button", std::nullopt, {"确定"}, 0, -1, false},
        {"long message scrolls", linesOf(14), {"取消", "确定"}, 0, -1, true},
        {"message just under the scroll limit", linesOf(11), {"取消", "确定"}, 0, -1, false},
        {"list of three", std::string("网络连接失败"), {"退出", "稍后", "更新"}, 1, -1, false},
        {"list whose last button is type 2", std::string("网络连接失败"), {"退出", "更新"}, 1, 2, false},
        {"list of one", std::string("网络连接失败"), {"确定"}, 1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = ZKStaticPellAlertView::initWithTitle("提示", c.message);
        if (c.lastType < 0) {
            a->addButtonWithTitles(c.buttons, nullptr);
        } else {
            // The last button gets the type under test and the others get 2.
            for (std::size_t i = 0; i < c.buttons.size(); ++i)
                a->addButtonWithTitle(c.buttons[i], i + 1 == c.buttons.size() ? c.lastType : 2, nullptr);
        }
        a->setButtonsListStyle(c.listStyle);
        a->show();
        advance(1);
        // Read after the alert has had a second to come in, so that the frames compared are those
        // at rest.
        const double m = a->heightForMessageLabel();
        const double title = a->heightForTitleLabel();
        // The part above the buttons. With a message it is 66 + m, held at 246, so m = 100 gives
        // 166 and anything from m = 180 on gives 246; without one it is 56.
        const double above = std::min(c.message ? 66 + m : 56.0, 246.0);
        const std::size_t n = c.buttons.size();
        double expectedHeight = above + 44;
        // In a list each button takes 44 plus a gap of 10, and a last button of type 2 adds 5
        // more. Three buttons under a part of 166 make 166 + 162 = 328.
        if (c.listStyle == 1) expectedHeight = above + 54.0 * double(n) + (c.lastType == 2 ? 5 : 0);
        const Rect f = a->containerView()->frame();
        // Centred on the 1136 by 640 screen: x is (1136 - 270) / 2 = 433, and y depends on the
        // height.
        EXPECT_EQ(f, (Rect{(1136 - 270) / 2.0, (640 - expectedHeight) / 2, 270, expectedHeight}));
        EXPECT_EQ(a->preferredHeight(), expectedHeight);
        EXPECT_EQ(a->titleLabel()->frame(), (Rect{10, (44 - title) / 2, 250, title}));
        const auto* scroll = a->scrollView().get();
        EXPECT_EQ(scroll->scrollEnabled(), c.scrolls);
        if (c.scrolls) {
            // Scrolling starts once the message is taller than 192. The scroll view then stays 202
            // high, which is 192 plus 10, and ends at 44 + 202 = 246, exactly where the buttons
            // begin; with them the dialog is 290 high.
            EXPECT_GT(m, 192);
            EXPECT_EQ(scroll->frame(), (Rect{0, 44, 270, 202}));
            EXPECT_EQ(scroll->contentSize(), (plat::Size{270, m + 10}));
            EXPECT_EQ(f.height, 290);
        } else {
            // A message that fits gets a scroll view of its own height plus 10, with content of
            // the same size, so there is nothing to scroll.
            EXPECT_EQ(scroll->frame(), (Rect{0, 44, 270, (c.message ? m : 0) + 10}));
            EXPECT_EQ(scroll->contentSize(), (plat::Size{270, scroll->frame().height}));
        }
        if (c.message) {
            EXPECT_EQ(a->messageLabel()->frame(), (Rect{10, 0, 250, m}));
        } else {
            // Without a message no label is made, not even an empty one.
            EXPECT_EQ(a->messageLabel(), nullptr);
        }
        if (c.listStyle == 1) {
            // The list starts where the scroll view ends, at 44 + m + 10, or directly under the
            // title area at 44 when there is no message.
            const double y0 = c.message ? 54 + m : 44;
            for (std::size_t i = 0; i < n; ++i) {
                // The last button of type 2 moves down by the 5 that were added to the height, so
                // the space below it stays the same. A list of one has no such drop.
                const double drop = (n >= 2 && i + 1 == n && c.lastType == 2) ? 5 : 0;
                EXPECT_EQ(a->buttons()[i]->frame(), (Rect{10, y0 + 54.0 * double(i) + drop, 250, 44})) << i;
            }
        } else {
            // A row shares the width equally, 135 each for two buttons, and sits on the bottom
            // edge.
            const double w = 270.0 / double(n);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(a->buttons()[i]->frame(), (Rect{w * double(i), expectedHeight - 44, w, 44})) << i;
        }
        ZKStaticPellAlertView::resetForTesting();
    }
}

// From 180 to 192 the dialog has reached its full height but the message does not scroll yet, so
// the gap above the buttons gives way. It is 12 up to m = 180; at m = 186 the scroll view ends at
// 240 and leaves 6; at 192 nothing is left.
TEST_F(AlertTest, MessageBetweenTheLimitsShrinksTheGapAboveTheButtons) {
    auto a = make("A", {"取消", "确定"}, linesOf(11));
    a->show();
    advance(1);
    const double m = a->heightForMessageLabel();
    // The case holds only if eleven lines measure between the two limits. Other fonts may move
    // them out, and the test then stops here with a clear reason.
    ASSERT_GT(m, 180);
    ASSERT_LE(m, 192);
    EXPECT_EQ(a->containerView()->frame().height, 290);
    EXPECT_EQ(a->buttons()[0]->frame().y - a->scrollView()->frame().maxY(), 246 - (54 + m));
    EXPECT_LT(246 - (54 + m), 12);
}

// Records the drawing calls instead of looking at pixels: style 1 is one fill, style 0 one
// gradient, and an unknown style draws nothing, which leaves the screen undimmed.
TEST_F(AlertTest, DimmingWindowDrawingPerStyle) {
    struct Case {
        std::int64_t style;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {{1, {"fill"}}, {0, {"gradient"}}, {7, {}}};
    const Rect screen = plat::mainScreen().bounds;
    for (const Case& c : cases) {
        auto w = ZKPellAlertBackgroundWindow::initWithFrame(screen, c.style);
        w->setHidden(false);
        EXPECT_EQ(w->windowLevel(), 1985);
        EXPECT_EQ(w->autoresizingMask(), 18u);
        EXPECT_FALSE(w->opaque());
        plat::RecordingContext ctx;
        plat::renderLayer(ctx, *w->layer());
        std::vector<std::string> kinds;
        for (const auto& op : ctx.ops()) kinds.push_back(op.kind);
        EXPECT_EQ(kinds, c.kinds) << c.style;
        // A style without drawing has no first operation to look at.
        if (kinds.empty()) continue;
        const plat::DrawOp& op = ctx.ops()[0];
        EXPECT_EQ(op.rect, screen);
        if (c.style == 1) {
            EXPECT_EQ(op.color, plat::Color::rgba(0, 0, 0, 0.5));
        }
        if (c.style == 0) {
            EXPECT_EQ(op.color, plat::Color::rgba(0, 0, 0, 0.75));
            EXPECT_EQ(op.amount, 640);  // the radius: the smaller side
        }
    }
    // The alert's style reaches the dimming window made for it.
    auto a = make("A");
    // Set before show(), which is when the dimming window is made and takes over the style.
    a->setBackgroundStyle(0);
    a->show();
    auto* bg = static_cast<ZKPellAlertBackgroundWindow*>(ZKStaticPellAlertView::backgroundWindow());
    EXPECT_EQ(bg->style(), 0);
    EXPECT_EQ(bg->frame(), a->alertWindow()->frame());
}

// Marks without a partner, here <b>, <AlertTitle> and the lone &, are shown as they stand, and
// only the complete link is taken as markup. Touching that link writes a log line and leaves the
// alert alone.
TEST_F(AlertTest, ServerMarkupIsShownTolerantlyAndLinksOnlyLog) {
    auto a = make("A", {"确定"}, std::string("请<b>升级 & <a href=\"https://example.com/x\">查看</a> <AlertTitle>未闭合"));
    a->show();
    advance(1);
    const auto runs = a->messageLabel()->resolvedRuns();
    std::string shown;
    for (const auto& r : runs) shown += r.text;
    EXPECT_EQ(shown, "请<b>升级 & 查看 <AlertTitle>未闭合");
    // Capturing starts just before the touch, so the single text expected below can only come from
    // it.
    plat::LogCapture capture;
    // Laid out at the label's present width, so the piece's rectangle matches where the link is on
    // the screen. The link is the piece that has a URL.
    const auto pieces = a->messageLabel()->layout(a->messageLabel()->bounds().width);
    const plat::RichTextView::Piece* link = nullptr;
    for (const auto& p : pieces)
        if (!p.url.empty()) link = &p;
    ASSERT_NE(link, nullptr);
    const plat::Point at = a->messageLabel()->convertToScreen({link->rect.midX(), link->rect.midY()});
    EXPECT_EQ(plat::simulateTouch(at, plat::TouchPhase::Began), a->messageLabel().get());
    plat::simulateTouch(at, plat::TouchPhase::Ended);
    advance(0.1);
    ASSERT_EQ(capture.texts().size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // The frame's numbers stay out of it because they depend on the measured text.
    EXPECT_EQ(capture.texts()[0].rfind("[module:VIEW level:DEBUG] Received touched on element:\nTag name: a\n"
                                       "URL: https://example.com/x\nFrame: {{",
                                       0),
              0u)
        << capture.texts()[0];
    EXPECT_EQ(a->phase(), ZKStaticPellAlertView::Phase::Shown);
    // A link touch adds no event: the log holds just the two from showing.
    EXPECT_EQ(takeLog(), (Log{"A WillShow", "A DidShow"}));
}

TEST_F(AlertTest, ServiceCallShowsAndPressesReachItsHandler) {
    std::vector<long> pressed;
    // The arguments are title, message, button titles, message alignment and the handler, which
    // receives the index of the pressed button. The alert is already on its way in when the call
    // returns.
    auto alert = ZKShowAlert({"发现新版本", std::string("1. 修复问题\n2. 新活动"), {"稍后", "更新"}, 1,
                              [&](long i) { pressed.push_back(i); }});
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->phase(), ZKStaticPellAlertView::Phase::ComingIn);
    EXPECT_EQ(alert->messageLabel()->text(), "<AlertGrayContent>1. 修复问题\n2. 新活动</AlertGrayContent>");
    advance(1);
    press(*alert, 1);
    advance(1);
    EXPECT_EQ(pressed, (std::vector<long>{1}));
    EXPECT_EQ(windows(), "0*@1");
    // Neither message nor handler: the alert comes up without a message label, and a press has
    // nobody to tell.
    auto second = ZKShowAlert({"加载资源失败", std::nullopt, {"确定"}, 0, nullptr});
    advance(1);
    EXPECT_EQ(second->phase(), ZKStaticPellAlertView::Phase::Shown);
    EXPECT_EQ(second->messageLabel(), nullptr);
    press(*second, 0);  // no handler: the alert still leaves
    advance(1);
    EXPECT_EQ(windows(), "0*@1");
}

// Store text whose marks do not pair up inside the grey content tag is shown as plain text in
// that style, letter for letter: the kit's tag never shows. Text that parses keeps its styles.
TEST_F(AlertTest, UnbalancedStoreMarkupShowsAsPlainTextInTheKitsStyle) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Unclosed tags, a stray closing tag that would end the kit's own tag early, and a link left
    // open. The last one is balanced but forty levels deep, and it is expected to be shown letter
    // for letter as well.
    const std::vector<std::string> unbalanced = {
        "<AlertGrayContent><font color=\"red\">限时活动",
        "限时活动</AlertGrayContent>结束",
        "<colored>限时活动 & <a href=\"https://example.com\">详情",
        repeat("<p>", 40) + "深" + repeat("</p>", 40),
    };
    for (const std::string& message : unbalanced) {
        SCOPED_TRACE(message);
        auto alert = ZKShowAlert({"发现新版本", message, {"确定"}, 1, nullptr});
        ASSERT_TRUE(alert);
        const auto runs = alert->messageLabel()->resolvedRuns();
        std::string shown;
        // Each run must wear the grey content style and carry no link; joined together, the runs
        // must give back the message exactly, tags included.
        for (const auto& r : runs) {
            shown += r.text;
            EXPECT_EQ(r.style, ZKCoreTextTagAlertGrayContent) << r.text;
            EXPECT_EQ(r.url, "");
        }
        EXPECT_EQ(shown, message);
        // Lets the alert come in, closes it by its button and lets it leave, so the next message
        // doesn't meet one that is still up.
        advance(1);
        press(*alert, 0);
        advance(1);
    }
    // Balanced store markup keeps its styles inside the grey content.
    auto alert = ZKShowAlert({"发现新版本", std::string("<colored>限时</colored>活动"), {"确定"}, 1, nullptr});
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageLabel()->text(), "<AlertGrayContent><colored>限时</colored>活动</AlertGrayContent>");
    const auto runs = alert->messageLabel()->resolvedRuns();
    // The inner tag's style wins for its own text, and the grey content style takes over again
    // after the closing tag.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].style, "colored");
    EXPECT_EQ(runs[1].style, ZKCoreTextTagAlertGrayContent);
    advance(1);
    press(*alert, 0);
    advance(1);
}

// Draws real text over a made-up game picture and reads the result back from the PNG, so that the
// checks look at finished pixels. The text measurer is replaced after the base has set up and
// restored before the base tears down.
class AlertPictureTest : public AlertTest {
protected:
    void SetUp() override {
        AlertTest::SetUp();
        previous = plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());
        // The game view: a green field with a lighter band, 1136 x 640.
        frame.width = 1136;
        frame.height = 640;
        frame.rgba.resize(std::size_t(frame.width) * std::size_t(frame.height) * 4);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint8_t* p = frame.rgba.data() + (std::size_t(y) * 1136 + std::size_t(x)) * 4;
                // Squares of 80 pixels alternate between green 150 and 110: (5, 5) lies in a light
                // one, 0 + 0 being even, and (100, 5) in a dark one, 1 + 0 being odd.
                const bool band = (x / 80 + y / 80) % 2 == 0;
                p[0] = 40;
                p[1] = band ? 150 : 110;
                p[2] = 60;
                p[3] = 255;
            }
    }
    void TearDown() override {
        plat::setTextMeasurer(previous);
        AlertTest::TearDown();
    }
    // Failures here are recorded without ending the test, and a picture that can't be read comes
    // back as an empty image. Callers therefore check its width before they touch any pixel.
    plat::Image shoot(const std::string& name) {
        const std::string path = std::string(KIT_VIEWS_SHOT_DIR) + "/" + name;
        EXPECT_TRUE(plat::writeScreenPNG(path, &frame));
        auto back = plat::readPNG(path);
        EXPECT_TRUE(back) << back.error();
        return back ? *back : plat::Image{};
    }
    // Rows follow each other without padding, four bytes to a pixel: (5, 5) in a picture 1136 wide
    // starts at (5 * 1136 + 5) * 4 = 22740. There is no range check, so the place must lie inside
    // the picture.
    static std::array<int, 3> pixel(const plat::Image& img, int x, int y) {
        const std::uint8_t* p = img.rgba.data() + (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4;
        return {p[0], p[1], p[2]};
    }
    std::shared_ptr<const plat::TextMeasurer> previous;
    plat::Image frame;
};

TEST_F(AlertPictureTest, TwoButtonAlertWithALongChineseMessageOverTheGame) {
    const std::string message =
        "检测到游戏有新的版本可以更新。本次更新包含新的活动关卡、角色平衡调整以及若干问题修复，"
        "建议在无线网络环境下进行下载，以免消耗过多的移动数据流量。更新过程中请不要关闭游戏，"
        "下载完成后游戏将自动重新启动并进入最新版本。如果更新失败，请检查网络连接后重试，"
        "或者前往应用商店手动下载最新的安装包。本次更新的内容大小约为五十兆字节，"
        "下载所需的时间取决于您当前的网络状况。更新完成后，您的游戏进度与账号数据都会完整保留。"
        "感谢您一直以来的支持与陪伴，祝您游戏愉快！";
    auto a = make("A", {"稍后再说", "立即更新"}, message);
    a->show();
    // Half of the 0.3 s transition, so the first picture catches both the dimming and the dialog
    // on their way.
    advance(0.15);
    const plat::Image mid = shoot("views-alert-transition.png");
    advance(1);
    const plat::Image img = shoot("views-alert.png");
    ASSERT_EQ(img.width, 1136);
    ASSERT_TRUE(a->scrollView()->scrollEnabled()) << a->heightForMessageLabel();
    const Rect f = a->containerView()->frame();
    EXPECT_EQ(f.height, 290);
    // Outside the dialog: the game under half-black dimming.
    EXPECT_NEAR(pixel(img, 5, 5)[1], 150 * 0.5, 4);
    // Half of 110 is 55 and half of 150 is 75, so with a tolerance of 4 the two squares stay
    // distinct: the game really shows through the dimming.
    EXPECT_NEAR(pixel(img, 100, 5)[1], 110 * 0.5, 4);
    // Inside the dialog's skin (light), away from text.
    const auto inside = pixel(img, int(f.x + 4), int(f.y + 30));
    // Red and blue are both low in the game picture, 40 and 60, so values above 200 can only come
    // from the dialog.
    EXPECT_GT(inside[0], 200);
    EXPECT_GT(inside[2], 200);
    // Mid-transition the dimming is on its way in (0.3 s), and the dialog is larger than at
    // rest and partly see-through.
    ASSERT_EQ(mid.width, 1136);
    // At rest the green here is about 75 and undimmed it is 150; the picture halfway must lie
    // clearly between the two, 10 away from either end.
    EXPECT_GT(pixel(mid, 5, 5)[1], pixel(img, 5, 5)[1] + 10);
    EXPECT_LT(pixel(mid, 5, 5)[1], 150 - 10);
    // The settled dialog starts at x = 433, so this looks at 427, which the larger dialog covers
    // during the transition and the game fills afterwards.
    const int outsideAtRest = int(f.x) - 6;  // just left of the settled dialog
    EXPECT_NE(pixel(mid, outsideAtRest, int(f.midY())), pixel(img, outsideAtRest, int(f.midY())));
}

// The picture of an offer whose text does not parse: the store's text, tags and all, in the
// grey content style; no kit tag in it.
TEST_F(AlertPictureTest, UnbalancedOfferTextOverTheGame) {
    // Neither the font tag nor the coloured one is closed, and the text even opens with the kit's
    // own tag, so the whole of it has to appear as written.
    const std::string message = "<AlertGrayContent><font color=\"red\">限时活动：全场道具八折，"
                                "更新后即可参加 <colored>不要错过";
    auto a = ZKShowAlert({"发现新版本", message, {"稍后", "更新"}, 1, nullptr});
    ASSERT_TRUE(a);
    advance(1);
    const plat::Image img = shoot("views-alert-unbalanced-markup.png");
    ASSERT_EQ(img.width, 1136);
    std::string shown;
    for (const auto& r : a->messageLabel()->resolvedRuns()) shown += r.text;
    EXPECT_EQ(shown, message);
    // All of the text is drawn in the grey content style's colour (a third of white); none in
    // the black of the default style, which a tag left outside the content style would take.
    const Rect local = a->messageLabel()->bounds();
    const plat::Point origin = a->messageLabel()->convertToScreen({local.x, local.y});
    // The label's place on the screen, cut to its top 120, so that the count stays on the message
    // text.
    const Rect box{origin.x, origin.y, local.width, std::min(local.height, 120.0)};
    int grey = 0, black = 0;
    for (int y = int(box.y); y < int(box.maxY()) && y < img.height; ++y)
        for (int x = int(box.x); x < int(box.maxX()) && x < img.width; ++x) {
            const auto p = pixel(img, x, y);
            // Grey means channels within 12 of each other and below 140; a third of white is about
            // 85. The dimmed green field fails on the difference between its channels, and text
            // edges blend towards the light skin, so grey text does not fall under the 50 that
            // counts as black.
            if (p[0] < 140 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12) ++grey;
            if (p[0] < 50 && p[1] < 50 && p[2] < 50) ++black;
        }
    // Without a minimum of grey, a picture with no text at all would pass the check for black.
    EXPECT_GT(grey, 200);
    EXPECT_EQ(black, 0);
}

}  // namespace
