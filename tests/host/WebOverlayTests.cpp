// The web overlay that scripts lay over the game view: the frame rule on the root view's
// scale, the page's finish turning touches on and reaching the companion's hook, the calls
// that fail, backClicked, one overlay at a time, and a picture of the overlay over the game.
#include <httplib.h>

extern "C" {
#include "lauxlib.h"
}

#include <cmath>
#include <limits>

#include "EAGLView.h"
#include "Gate.h"
#include "HostFixture.h"
#include "JRLayerWebView.h"
#include "JRUIWebViewBridge.h"
#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "RootViewController.h"
#include "platform/runtime/Dispatch.h"
#include "platform/ui/CairoContext.h"
#include "platform/ui/WebView.h"

using namespace qtest;
using qtest::writeFile;

namespace {

// Each test launches the application afresh, with pages served from a loopback server. Calls enter
// through script() or the bridge itself, and a page's finish is delivered only when settle() runs
// the main queue, so a test can look at the overlay before and after its page comes in.
class WebOverlayTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // At scale 1.0 one point is one pixel of the picture; the picture test multiplies its
        // points by this scale before it reads pixels.
        plat::mainScreen() = plat::Screen{{0, 0, 1136, 640}, 1.0};
        JRUIWebViewBridge::registerClass();
        // The observer captures the fixture, so TearDown has to take it away before the fixture's
        // members go.
        JRLayerWebView::setHookObserverForTesting([this](const char* hook) { hooks.push_back(hook); });
        listener.server().Get("/notice", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>活动公告 – Spring event</title></head><body>…</body></html>", "text/html");
        });
        // Holds the answer back until the gate opens, which lets a test replace or close the
        // overlay while its page is still on the way.
        listener.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content("<title>Slow</title>", "text/html");
        });
        listener.start();
        // The framework zip and the sealed main script have to be on disk before the launch below,
        // and script() needs the Lua state that the launch leaves.
        writeFrameworkZip();
        writeFile(bundle + "/scripts/main.lua", sealed("print('main.lua ran')"));
        ASSERT_TRUE(plat::Application::shared().launch("AppController"));
        advance(0);
    }
    void TearDown() override
    {
        // The gate opens first: a handler still waiting in /slow would otherwise hold up the wait
        // for the workers and the server's stop until the gate's 20 seconds are over.
        gate.open();
        JRUIWebViewBridge::resetForTesting();
        JRLayerWebView::setHookObserverForTesting(nullptr);
        plat::waitGlobalIdle();
        listener.stop();
        HostTest::TearDown();
    }

    // Runs `call` (a CCLuaObjcBridge.callStaticMethod argument list) from a script; answers
    // "ok,result" as the script saw them.
    std::string script(const std::string& call)
    {
        // The chunk puts both return values into the global `answer`, because luaL_dostring is
        // used here only for its status. A backClicked call that succeeds without a result reads
        // back as "true,nil".
        const std::string chunk = "local ok, ret = CCLuaObjcBridge.callStaticMethod(" + call + ")\n"
                                  "answer = tostring(ok) .. ',' .. tostring(ret)";
        lua_State* L = luaState();
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            // The message is copied before the pop, since Lua may free the string once it is off
            // the stack. The pop leaves the stack as deep as it was for the next call.
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "script error: " + error;
        }
        return qtest::globalText(L, "answer");
    }
    // The text is pasted into a single-quoted Lua string, so it must hold no quote, backslash or
    // line break. It carries five parts, as in "<address>,0,0,300,200".
    std::string create(const std::string& text)
    {
        return script("'JRUIWebViewBridge', 'createWebView', {'" + text + "'}");
    }
    // Lets the worker end and the main queue deliver.
    void settle()
    {
        // The order matters: the worker posts its delivery to the main queue, so running the queue
        // first could find it still empty.
        plat::waitGlobalIdle();
        plat::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<plat::View> rootView() { return AppController::getRootViewController()->view(); }
    std::vector<plat::WebView*> webViewsOnScreen()
    {
        // Goes by the root view's children rather than the bridge's own record, so an overlay left
        // on screen after the bridge has forgotten it still shows up.
        std::vector<plat::WebView*> out;
        for (const auto& v : rootView()->subviews())
            if (auto* w = dynamic_cast<plat::WebView*>(v.get())) out.push_back(w);
        return out;
    }
    // Gives null when no bridge stands. The pointer is borrowed: a second create or backClicked
    // releases the view behind it.
    plat::WebView* shownWebView()
    {
        JRUIWebViewBridge* bridge = JRUIWebViewBridge::currentBridge();
        return bridge ? bridge->webView().get() : nullptr;
    }

    // Members are destroyed in reverse order, so the gate outlives the server whose handlers wait
    // on it.
    qtest::PlainHttpSwitch plainHttp{true};
    qtest::Gate gate{std::chrono::seconds(20)};
    qtest::LoopbackServer listener;
    std::vector<std::string> hooks;
};

// At scale 2.0 each number is halved, so 100,50,400,300 becomes 50,25,200,150. Scale 3.0 leaves
// the numbers alone, which shows that the rule is not a plain division by the scale.
TEST_F(WebOverlayTest, FrameFollowsTheRootViewsScale)
{
    struct Case {
        double scale;
        std::string numbers;
        plat::Rect frame;
    } cases[] = {
        {1.0, "100,50,400,300", {100, 50, 400, 300}},
        {2.0, "100,50,400,300", {50, 25, 200, 150}},
        {3.0, "100,50,400,300", {100, 50, 400, 300}},
        {2.0, " 7.5 ,abc,1e999,nan", {3.75, 0, 0, 0}},  // not numbers, or not finite: 0
        {1.0, "-8,+4,12px,inf", {-8, 4, 12, 0}},
    };
    // No pass closes its overlay, so every create after the first also replaces the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        rootView()->setContentScaleFactor(c.scale);
        JRUIWebViewBridge::createWebView(listener.url("/notice") + "," + c.numbers);
        plat::WebView* view = shownWebView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->frame(), c.frame);
        EXPECT_EQ(view->superview(), rootView().get());
        EXPECT_FALSE(view->opaque());
        EXPECT_TRUE(view->scalesPageToFit());
        EXPECT_EQ(view->delegate(), JRUIWebViewBridge::currentBridge());
    }
}

// Reading stops at the first character that cannot continue the number: "1e" gives 1 because its
// exponent has no digits, and "0x10" gives the 0 before the x. A value beyond the range of float,
// such as -1e39, becomes 0 and is not clamped, while the largest float itself is kept.
TEST_F(WebOverlayTest, NumberPartsReadTheirLeadingDecimalNumber)
{
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        const char* part;
        float value;
    } cases[] = {
        {"12", 12},        {" 12.5px", 12.5f}, {"-3", -3},  {"+2", 2},       {".5", 0.5f},    {"5.", 5},
        {"1e2", 100},      {"1e", 1},          {"abc", 0},  {"", 0},         {"-", 0},        {"0x10", 0},
        {"inf", 0},        {"nan", 0},         {"1e999", 0}, {"-1e39", 0},   {"3.4028235e38", huge},
    };
    // Exact comparison works here because 12.5 and 0.5 have exact binary forms and the last case
    // rounds to the largest float. The quotes in the message make blanks and the empty part
    // visible.
    for (const Case& c : cases) EXPECT_EQ(JRUIWebViewBridge::numberPart(c.part), c.value) << '"' << c.part << '"';
}

TEST_F(WebOverlayTest, FinishedPageTurnsTouchesOnAndReachesTheHook)
{
    rootView()->setContentScaleFactor(2.0);
    // At scale 2.0 the frame is 100,50,400,250, so it covers x from 100 to 500 and y from 50 to
    // 300. The touch at 120,80 lies inside it both times, and only the interaction flag decides
    // who gets it.
    EXPECT_EQ(create(listener.url("/notice") + ",200,100,800,500"), "true,nil");
    plat::WebView* view = shownWebView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(webViewsOnScreen(), std::vector<plat::WebView*>{view});

    // Until the page is in, a touch on the overlay reaches the game view under it.
    plat::Window* window = plat::Application::shared().keyWindow();
    EXPECT_FALSE(view->userInteractionEnabled());
    EXPECT_EQ(window->hitTest({120, 80}), rootView().get());
    EXPECT_TRUE(hooks.empty());

    settle();
    EXPECT_TRUE(view->userInteractionEnabled());
    EXPECT_EQ(window->hitTest({120, 80}), view);
    EXPECT_EQ(hooks, std::vector<std::string>{"webViewDidFinishLoad"});
    EXPECT_EQ(view->title(), "活动公告 – Spring event");

    // The overlay over the game view, as the runner's screenshot draws it.
    auto previous = plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());
    plat::Image game;
    game.width = 4;
    game.height = 2;
    // Red runs through 30, 70, 110 and 150 across the columns while green stays 110, so a check on
    // green holds whichever column the scaled picture shows at that point.
    for (int i = 0; i < 8; ++i) game.rgba.insert(game.rgba.end(), {std::uint8_t(30 + 40 * (i % 4)), 110, 60, 255});
    const std::string path = std::string(HOST_SHOT_DIR) + "/web-overlay.png";
    ASSERT_TRUE(plat::writeScreenPNG(path, &game));
    plat::setTextMeasurer(previous);
    auto shot = plat::readPNG(path);
    ASSERT_TRUE(shot) << shot.error();
    auto pixel = [&](int x, int y) {
        // Rows follow one another without gaps, four bytes to a pixel, and alpha is left out of
        // the answer.
        const std::uint8_t* p = shot->rgba.data() + (std::size_t(y) * std::size_t(shot->width) + std::size_t(x)) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const int s = int(plat::mainScreen().scale);
    // The point 5,5 lies outside the overlay, which starts at 100,50, while 300,200 lies well
    // inside it. A green above 240 cannot come from the game picture's 110.
    EXPECT_EQ(pixel(5 * s, 5 * s)[1], 110);                    // the game outside the overlay
    EXPECT_GT(pixel(300 * s, 200 * s)[1], 240);                 // the page area of the panel
}

// The part count includes the address, so an address with three numbers is 4 parts and the empty
// text still counts as 1. Each failure must leave no view and no bridge behind.
TEST_F(WebOverlayTest, FewerThanFivePartsAnswerFalseAndMinusFourWithOneLogLine)
{
    struct Case {
        std::string args;
        std::string log;
    } cases[] = {
        {"{'" + listener.url("/notice") + ",1,2,3'}",
         "EXCEPTION THROW: createWebView: needs the address, x, y, width and height separated by commas; got 4 parts"},
        {"{''}", "EXCEPTION THROW: createWebView: needs the address, x, y, width and height separated by commas; got 1 parts"},
        {"{'__nil__'}", "EXCEPTION THROW: createWebView: takes a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        plat::LogCapture log;
        EXPECT_EQ(script("'JRUIWebViewBridge', 'createWebView', " + c.args), "false,-4");
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.log});
        EXPECT_TRUE(webViewsOnScreen().empty());
        EXPECT_EQ(JRUIWebViewBridge::currentBridge(), nullptr);
    }
    // The companion made for the call stays without a bridge; backClicked deletes it.
    EXPECT_NE(JRUIWebViewBridge::currentLayerWebView(), nullptr);
    EXPECT_EQ(script("'JRUIWebViewBridge', 'backClicked', nil"), "true,nil");
    EXPECT_EQ(JRUIWebViewBridge::currentLayerWebView(), nullptr);
    settle();
    EXPECT_TRUE(hooks.empty());
}

TEST_F(WebOverlayTest, BackClickedRemovesTheOverlayOrDoesNothing)
{
    EXPECT_EQ(script("'JRUIWebViewBridge', 'backClicked', nil"), "true,nil");  // none: nothing happens
    EXPECT_EQ(JRUIWebViewBridge::currentLayerWebView(), nullptr);

    EXPECT_EQ(create(listener.url("/notice") + ",0,0,300,200"), "true,nil");
    settle();
    // A weak pointer watches the view without keeping it alive, so it expires only when the last
    // owner has let go.
    std::weak_ptr<plat::WebView> view = JRUIWebViewBridge::currentBridge()->webView();
    EXPECT_EQ(script("'JRUIWebViewBridge', 'backClicked', nil"), "true,nil");
    EXPECT_TRUE(webViewsOnScreen().empty());
    EXPECT_TRUE(view.expired());  // released, not only hidden
    EXPECT_EQ(JRUIWebViewBridge::currentLayerWebView(), nullptr);
    EXPECT_EQ(JRUIWebViewBridge::currentBridge(), nullptr);
    EXPECT_EQ(script("'JRUIWebViewBridge', 'backClicked', nil"), "true,nil");
}

TEST_F(WebOverlayTest, SecondCreateReplacesTheOverlayAndALateFirstPageReachesNobody)
{
    // The gate is closed, so this page is still loading when the second create takes its overlay
    // away.
    EXPECT_EQ(create(listener.url("/slow") + ",0,0,300,200"), "true,nil");
    JRLayerWebView* companion = JRUIWebViewBridge::currentLayerWebView();
    std::weak_ptr<plat::WebView> first = JRUIWebViewBridge::currentBridge()->webView();

    EXPECT_EQ(create(listener.url("/notice") + ",10,10,300,200"), "true,nil");
    EXPECT_EQ(JRUIWebViewBridge::currentLayerWebView(), companion);  // the same companion
    EXPECT_TRUE(first.expired());                                    // the first overlay went
    ASSERT_EQ(webViewsOnScreen().size(), 1u);
    EXPECT_EQ(webViewsOnScreen()[0]->frame(), (plat::Rect{10, 10, 300, 200}));

    EXPECT_EQ(script("'JRUIWebViewBridge', 'backClicked', nil"), "true,nil");
    EXPECT_TRUE(webViewsOnScreen().empty());

    // No settle() has run since the first create, so neither page has been delivered yet. The
    // empty hook list below therefore covers the second page as well as the late first one.
    gate.open();  // the first page comes in after all of that
    settle();
    EXPECT_TRUE(hooks.empty());
    EXPECT_EQ(JRUIWebViewBridge::currentLayerWebView(), nullptr);
}

// A refused address is no failure to the script: create still answers true and the overlay stands,
// but its page never finishes, so touches stay off. The data address has no comma because a comma
// would start the next part.
TEST_F(WebOverlayTest, RefusedAddressesLeaveAnEmptyOverlayWithoutTouches)
{
    struct Case {
        std::string address;
        std::string log;
    } cases[] = {
        {"javascript:alert(1)", "WebView: refused to load a \"javascript:\" address (only https and http pages load)"},
        {"file:///etc/passwd", "WebView: refused to load a \"file:\" address (only https and http pages load)"},
        {"data:text/html;base64", "WebView: refused to load a \"data:\" address (only https and http pages load)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        plat::LogCapture log;
        EXPECT_EQ(create(c.address + ",0,0,300,200"), "true,nil");
        settle();
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.log});
        plat::WebView* view = shownWebView();
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->userInteractionEnabled());
        EXPECT_EQ(view->title(), "");
        EXPECT_TRUE(hooks.empty());
    }
}

}  // namespace
