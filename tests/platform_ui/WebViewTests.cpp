// The web view: loads through the network policy on a worker and reports on the main queue,
// keeps the page's address and title, refuses what the policy refuses, and says nothing once
// released or stopped. Also the document-title reader and the view's picture.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Gate.h"
#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "ViewsFixture.h"
#include "platform/net/NetPolicy.h"
#include "platform/runtime/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/HtmlTitle.h"
#include "platform/ui/WebView.h"

using plat::Rect;
using plat::WebView;

namespace {

// What the delegate heard, in order; every call checks that it came on the main thread.
class RecordingWebDelegate : public plat::WebViewDelegate {
public:
    void webViewDidStartLoad(WebView&) override { add("start"); }
    // Stores the title as it stands during the callback, so the tests also prove that the title is
    // set before the finish is reported.
    void webViewDidFinishLoad(WebView& v) override { add("finish " + v.title()); }
    void webViewDidFailLoadWithError(WebView&, const plat::ErrorRef& e) override {
        add("fail " + e->domain + " " + std::to_string(e->code));
    }
    std::vector<std::string> events;
    // Once set it stays set, so a single call on a wrong thread is seen at the end however many
    // calls follow.
    bool offMain = false;

private:
    void add(std::string e) {
        if (!plat::RunLoop::isMainThread()) offMain = true;
        events.push_back(std::move(e));
    }
};

class WebViewTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // The routes are registered before the server starts. The title carries upper case, an
        // attribute, an entity and mixed white space, so a load also exercises the title reader.
        listener.server().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            // Counted on the server's thread and read by the test, hence the atomic.
            ++hits;
            res.set_content("<html><head><TITLE lang=en>\n  Spring &amp; Sale\t event  </TITLE></head><body>x</body></html>",
                            "text/html");
        });
        listener.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
        listener.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<title>Not Found</title>", "text/html");
        });
        listener.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // Holds the answer back until the test opens the gate, which keeps a load reliably
            // under way while the test releases or stops the view.
            gate.wait();
            res.set_content("<title>Slow</title>", "text/html");
        });
        listener.start();
    }
    void TearDown() override {
        // The gate opens first, as a handler may still be blocked on it; waiting for the workers
        // or stopping the server before that would wait for that handler. The server stops once no
        // load is left.
        gate.open();
        plat::waitGlobalIdle();
        listener.stop();
        ViewsTest::TearDown();
    }
    // Lets the worker end and the main queue deliver what it posted.
    void settle() {
        // The order matters: the workers must finish first, because their reports are posted to
        // the main queue and running the loop earlier could miss them.
        plat::waitGlobalIdle();
        loop().runUntilIdle();
    }
    std::shared_ptr<WebView> makeView(RecordingWebDelegate& d) {
        auto v = std::make_shared<WebView>(Rect{10, 20, 300, 200});
        // The delegate is passed as a plain pointer and the view does not own it. Each test
        // therefore declares the delegate before the view, so that it is destroyed after it.
        v->setDelegate(&d);
        return v;
    }

    // The test server speaks plain http, which the policy has to allow for these loads to go out
    // at all.
    qtest::PlainHttpSwitch plainHttp{true};
    qtest::Gate gate{std::chrono::seconds(20)};
    qtest::LoopbackServer listener;
    std::atomic<int> hits{0};
};

TEST_F(WebViewTest, PageLoadsOnAWorkerAndReportsOnTheMainQueueWithItsTitle) {
    struct Case {
        const char* path;
        std::string finalPath;
        std::string event;
    } cases[] = {
        {"/page", "/page", "finish Spring & Sale event"},
        {"/moved", "/page", "finish Spring & Sale event"},  // the address the page came from
        {"/missing", "/missing", "finish Not Found"},         // an error page is still a page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingWebDelegate d;
        auto view = makeView(d);
        view->loadRequest(listener.url(c.path));
        EXPECT_TRUE(view->isLoading());
        EXPECT_EQ(view->url(), listener.url(c.path));
        // Even the start is posted and not called directly, so a caller can finish setting up
        // after loadRequest before anything arrives.
        EXPECT_TRUE(d.events.empty());  // nothing is reported inside the request
        settle();
        EXPECT_EQ(d.events, (std::vector<std::string>{"start", c.event}));
        EXPECT_FALSE(d.offMain);
        EXPECT_FALSE(view->isLoading());
        // While loading, the view gives the address asked for; afterwards it gives the one that
        // answered. For "/moved" that is "/page".
        EXPECT_EQ(view->url(), listener.url(c.finalPath));
    }
}

TEST_F(WebViewTest, TransportFailureIsReportedAndKeepsNoTitle) {
    qtest::LoopbackServer gone;
    // Starting and stopping a server yields a port number that was just in use and is now closed,
    // without fixing one in the test.
    gone.start();
    const std::string url = gone.url("/page");
    gone.stop();  // nothing listens on that port any more

    RecordingWebDelegate d;
    auto view = makeView(d);
    view->loadRequest(url);
    settle();
    // The address passes the policy, so the load does start and the failure comes second. A
    // refused address, by contrast, reports the failure alone.
    EXPECT_EQ(d.events, (std::vector<std::string>{"start", "fail NSURLErrorDomain -1004"}));
    EXPECT_EQ(view->title(), "");
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewTest, AddressesThePolicyRefusesAreLoggedFailAndFetchNothing) {
    struct Case {
        // The rows cover three kinds of refusal: a scheme that is not a page's, http while the
        // switch is off, and text without a usable address. The scheme is logged in lower case, so
        // "FTP:" appears as "ftp:". The https row has an accepted scheme but no host and is
        // refused all the same.
        std::string url;
        bool plainHttp;
        std::string log;
    } cases[] = {
        {"file:///etc/passwd", true, "WebView: refused to load a \"file:\" address (only https and http pages load)"},
        {"javascript:alert(document.cookie)", true, "WebView: refused to load a \"javascript:\" address (only https and http pages load)"},
        {"data:text/html,<title>x</title>", true, "WebView: refused to load a \"data:\" address (only https and http pages load)"},
        {"FTP://127.0.0.1/x", true, "WebView: refused to load a \"ftp:\" address (only https and http pages load)"},
        {listener.url("/page"), false, "WebView: refused to load a \"http:\" address (only https pages load)"},
        {"https:///no-host", false, "WebView: refused to load a \"https:\" address (only https pages load)"},
        {"not an address", true, "WebView: refused to load a text that is not an address (only https and http pages load)"},
        {"", true, "WebView: refused to load a text that is not an address (only https and http pages load)"},
    };
    // The one refused http:// address also says how a build allows them (once per process).
    plat::net::resetPlainHttpNoticeForTesting();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Sets the policy for this row alone, over the fixture's own switch.
        qtest::PlainHttpSwitch policy(c.plainHttp);
        // A fresh capture for each row, made before the load, so the comparison below sees this
        // row's lines and no others.
        plat::LogCapture log;
        RecordingWebDelegate d;
        auto view = makeView(d);
        view->loadRequest(c.url);
        // A refusal is settled inside the call, so the view is never left loading. The delegate
        // still hears of it through the queue.
        EXPECT_FALSE(view->isLoading());
        settle();
        std::vector<std::string> expected{c.log};
        // Matches the local server's row only, since "https:" differs at the fifth character. The
        // notice is logged ahead of the refusal, so it goes to the front.
        if (c.url.rfind("http:", 0) == 0) {
            expected.insert(expected.begin(), "plain http:// addresses are refused (https only); a build configured "
                                              "with -DQUELLAN_ALLOW_PLAIN_HTTP=ON allows them, for local tests");
        }
        EXPECT_EQ(log.texts(), expected);
        EXPECT_EQ(d.events, std::vector<std::string>{"fail NSURLErrorDomain -1002"});
    }
    // One refused row names a page that the server does have, so a request that slipped through
    // would have been counted here.
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(WebViewTest, ReleasedOrSupersededLoadReportsNothing) {
    // Released while its page is on the way: the page still arrives, nobody hears of it.
    RecordingWebDelegate released;
    {
        // This view is the only owner and goes at the end of the block with its page still held at
        // the gate. Its delegate lives on outside the block, so a late report would be seen.
        auto view = makeView(released);
        view->loadRequest(listener.url("/slow"));
    }
    // Stopped, then a second page: only the second is reported.
    RecordingWebDelegate d;
    auto view = makeView(d);
    view->loadRequest(listener.url("/slow"));
    // Drops the first load along with its start, which was posted but not yet delivered. That is
    // why a single "start" is expected below.
    view->stopLoading();
    EXPECT_FALSE(view->isLoading());
    view->loadRequest(listener.url("/page"));
    gate.open();
    settle();
    EXPECT_TRUE(released.events.empty());
    EXPECT_EQ(d.events, (std::vector<std::string>{"start", "finish Spring & Sale event"}));
    // The slow page has arrived by now as well, and its title must not replace that of the page
    // asked for later.
    EXPECT_EQ(view->title(), "Spring & Sale event");
}

TEST_F(WebViewTest, DelegateMayReleaseTheViewFromItsCallback) {
    struct Releasing : plat::WebViewDelegate {
        // The delegate owns the view while the view points back at the delegate, so the reset
        // below destroys the view in the middle of its own call. The view may not touch its
        // members after the callback, and the callback may not use its argument after the reset.
        std::shared_ptr<WebView> view;
        int finished = 0;
        void webViewDidFinishLoad(WebView&) override {
            ++finished;
            view.reset();  // the last owner goes inside the callback
        }
    } d;
    d.view = std::make_shared<WebView>(Rect{0, 0, 10, 10});
    d.view->setDelegate(&d);
    d.view->loadRequest(listener.url("/page"));
    settle();
    EXPECT_EQ(d.finished, 1);
    EXPECT_EQ(d.view, nullptr);
}

TEST(HtmlTitle, ReadsTheFirstTitleElement) {
    // Decimal and hexadecimal references both decode, so "&#20013;&#x6587;" gives 中文. Malformed
    // ones stay as text, while well-formed ones that name no valid character, such as zero, a
    // surrogate or a number past the Unicode range, become one replacement character each. An
    // element left open reads to the end of the input, but a tag without its ">" gives an empty
    // title.
    struct Case {
        std::string html;
        std::string title;
    } cases[] = {
        {"<title>Plain</title>", "Plain"},
        {"<html><head><Title id=\"t\">Mixed case</tITLE>", "Mixed case"},
        {"  <title>\n\t  lots   of\r\n space  </title>", "lots of space"},
        {"<title>&lt;b&gt; &amp; &quot;q&quot; &#39;s&#x27; &#20013;&#x6587;</title>", "<b> & \"q\" 's' 中文"},
        {"<title>&bogus; &amp &#xZZ; &#;</title>", "&bogus; &amp &#xZZ; &#;"},
        {"<title>&#0;&#xD800;&#99999999999;</title>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"<title>&#32;a&#10;&#x20; b &#9;</title>", "a b"},  // decoded white space collapses too
        {"<title>活动公告</title>", "活动公告"},
        {"<title>bad \xff\xfe bytes \xc3</title>", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes \xEF\xBF\xBD"},
        {"<titles>not it</titles><title>it</title>", "it"},
        {"<title>first</title><title>second</title>", "first"},
        {"<title>cut off in the middle", "cut off in the middle"},
        {"<title", ""},
        {"no title here", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::htmlDocumentTitle(c.html), c.title) << c.html;
}

TEST_F(WebViewTest, DrawsAFramedPanelWithTitleAndAddress) {
    RecordingWebDelegate d;
    auto view = makeView(d);
    // Nothing is delivered until the loop runs, so the first drawing reliably shows the loading
    // state, however fast the server answers.
    view->loadRequest(listener.url("/page"));
    {
        plat::RecordingContext ctx;
        plat::renderLayer(ctx, *view->layer());
        EXPECT_NE(ctx.findText("Loading…"), nullptr);
        EXPECT_NE(ctx.findText(listener.url("/page")), nullptr);
    }
    settle();
    // A new context, so the operations of the loading picture are not counted with these.
    plat::RecordingContext ctx;
    plat::renderLayer(ctx, *view->layer());
    ASSERT_EQ(ctx.ops("stroke").size(), 1u);
    EXPECT_EQ(ctx.ops("stroke")[0].rect, (Rect{10, 20, 300, 200}));  // the frame
    const plat::DrawOp* title = ctx.findText("Spring & Sale event");
    const plat::DrawOp* address = ctx.findText(listener.url("/page"));
    // findText gives null for text that was not drawn, and both results are dereferenced below, so
    // these checks have to stop the test.
    ASSERT_NE(title, nullptr);
    ASSERT_NE(address, nullptr);
    EXPECT_LT(title->rect.y, address->rect.y);  // the title over the address, inside the panel
    EXPECT_GE(title->rect.x, 10);
    // The right edge of the panel is 10 + 300 = 310.
    EXPECT_LE(address->rect.x + address->rect.width, 310);
    EXPECT_EQ(ctx.findText("Loading…"), nullptr);
}

}  // namespace
