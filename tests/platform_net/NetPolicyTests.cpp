/*
 * Checks which URLs the network policy lets through, how curl's result codes map to the platform's
 * error numbers, and that the policy holds for real transfers. The first tests call the policy
 * functions directly. The last one runs fetch() against a loopback server, so there curl itself
 * enforces what applyCurlPolicy() set on the handle. Tests choose between https only and plain
 * http by keeping a PlainHttpSwitch in scope around the calls it should affect.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "platform/net/NetPolicy.h"

namespace net = plat::net;

namespace {

using qtest::PlainHttpSwitch;

// A loopback server for the policy's effect on real transfers.
class PolicyServer {
public:
    PolicyServer() {
        httplib::Server& s = server_.server();
        s.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/file"); });
        // Each step redirects to the next number, so only the client's limit ends the chain. With
        // a limit of 3, the redirects to /loop/1, /loop/2 and /loop/3 are followed and the one to
        // /loop/4 gives CURLE_TOO_MANY_REDIRECTS.
        s.Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
        });
        server_.start();
    }
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    qtest::LoopbackServer server_;
};

// Returns curl's own code, so a refusal seen here comes from the handle's options and not from
// isAllowedUrl(), which is not called.
CURLcode fetch(const std::string& url, long maxRedirects = 5) {
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 10L);
    // Returning the full size tells curl the chunk was consumed; any other count would end the
    // transfer with CURLE_WRITE_ERROR. The unary plus turns the lambda into a plain function
    // pointer, which a variadic call needs.
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    net::applyCurlPolicy(handle.get(), maxRedirects);
    return curl_easy_perform(handle.get());
}

}  // namespace

TEST(NetPolicy, AllowedUrls) {
    struct Case { const char* url; bool httpsOnly; bool plainHttp; };
    const Case cases[] = {
        {"https://store.example/api", true, true},
        {"HTTPS://store.example/", true, true},
        {"http://127.0.0.1:8080/file.zip", false, true},
        {"Http://host/", false, true},
        {"https://", false, false},
        {"https:///path", false, false},
        {"http:/host", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://host/file", false, false},
        {"httpsx://host/", false, false},
        {"", false, false},
        {"//host/path", false, false},
    };
    for (const Case& c : cases) {
        {
            PlainHttpSwitch off(false);
            EXPECT_EQ(net::isAllowedUrl(c.url), c.httpsOnly) << c.url << " (https only)";
        }
        {
            PlainHttpSwitch on(true);
            EXPECT_EQ(net::isAllowedUrl(c.url), c.plainHttp) << c.url << " (plain http allowed)";
        }
    }
}

// A refused http:// address says once how a build allows it; https and other schemes say
// nothing, and neither does an allowed http:// address.
TEST(NetPolicy, ARefusedPlainAddressSaysOnceHowToAllowIt) {
    const std::string notice =
        "plain http:// addresses are refused (https only); a build configured with -DQUELLAN_ALLOW_PLAIN_HTTP=ON "
        "allows them, for local tests";
    // The notice is given once, and AllowedUrls also has http addresses refused, so without this
    // reset the notice could already be spent when both tests run in one process.
    net::resetPlainHttpNoticeForTesting();
    plat::LogCapture capture;
    {
        PlainHttpSwitch on(true);
        EXPECT_TRUE(net::isAllowedUrl("http://127.0.0.1/a"));
    }
    PlainHttpSwitch off(false);
    EXPECT_TRUE(net::isAllowedUrl("https://127.0.0.1/a"));
    EXPECT_FALSE(net::isAllowedUrl("ftp://127.0.0.1/a"));
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_FALSE(net::isAllowedUrl("http://127.0.0.1/a?secret=1"));
    EXPECT_FALSE(net::isAllowedUrl("http://127.0.0.1/b"));
    // Two refusals leave one text. Comparing the whole text also shows that the refused address,
    // with its query, is not logged.
    EXPECT_EQ(capture.texts(), std::vector<std::string>{notice});
}

TEST(NetPolicy, CurlErrorsInPlatformCodes) {
    struct Case { CURLcode curl; int url; };
    // Failures without a number of their own share -1, as the last four rows show.
    const Case cases[] = {
        {CURLE_OK, 0},
        {CURLE_ABORTED_BY_CALLBACK, -999},
        {CURLE_OPERATION_TIMEDOUT, -1001},
        {CURLE_COULDNT_RESOLVE_HOST, -1003},
        {CURLE_COULDNT_CONNECT, -1004},
        {CURLE_INTERFACE_FAILED, -1009},
        {CURLE_SSL_CONNECT_ERROR, -1},
        {CURLE_PEER_FAILED_VERIFICATION, -1},
        {CURLE_WRITE_ERROR, -1},
        {CURLE_UNSUPPORTED_PROTOCOL, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(net::urlErrorFromCurl(c.curl), c.url) << curl_easy_strerror(c.curl);
}

TEST(NetPolicy, PolicyGovernsRealTransfers) {
    net::initCurlOnce();
    net::initCurlOnce();  // a second call does nothing
    PolicyServer server;
    {
        PlainHttpSwitch off(false);
        EXPECT_EQ(fetch(server.url("/ok")), CURLE_UNSUPPORTED_PROTOCOL);
    }
    PlainHttpSwitch on(true);
    // The same URL was refused just above, so the switch alone makes the difference.
    EXPECT_EQ(fetch(server.url("/ok")), CURLE_OK);
    // A redirect to a protocol outside the policy is refused, not followed.
    EXPECT_EQ(fetch(server.url("/to-ftp")), CURLE_UNSUPPORTED_PROTOCOL);
    // Redirects stop at the limit.
    EXPECT_EQ(fetch(server.url("/loop/0"), 3), CURLE_TOO_MANY_REDIRECTS);
}
