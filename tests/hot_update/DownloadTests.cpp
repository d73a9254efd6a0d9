/*
 * Downloads from a loopback server and checks the result together with what is left on disk: the
 * whole new file, or the old one untouched and no partial file beside it. Tests use syncDownload
 * where its yes or no and the log are enough, and downloadToFile where they need the curl code,
 * the status or their own options. The routes are registered before the server starts; their
 * handlers run beside the test and share the hit counter and the gate with it. The HTTPS test
 * stands outside the fixture, with its own server and certificate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "DownloadToFile.h"
#include "Gate.h"
#include "HotUpdateFixture.h"
#include "LuaAssetsUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Termination.h"
#include "platform/net/NetPolicy.h"

using qtest::readFile;
using qtest::writeFile;

namespace {

// Holds a handler until the test lets it go (or 20 s pass, so nothing hangs).
using qtest::Gate;

// The handlers capture this fixture, so the order of its members matters: the server is declared
// after the body, the counter and the gate, and is therefore destroyed before them.
class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::net::initCurlOnce();
        httplib::Server& s = server.server();
        s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            // Counted on entry, whatever the answer will be, so a test can tell a request that was
            // refused locally from one that failed at the server.
            ++hits;
            res.set_content(body, "application/octet-stream");
        });
        s.Get("/404", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 404;
            res.set_content("not found page", "text/html");
        });
        s.Get("/500", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.status = 500;
            res.set_content("error page", "text/html");
        });
        // Announces 100000 bytes, sends half of them and drops the connection.
        s.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content_provider(100000, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // The first call comes with offset 0 and sends 50000
                                         // bytes. The next comes with offset 50000, and answering
                                         // false there ends the response short of the announced
                                         // length.
                                         if (offset >= 50000) return false;
                                         sink.write(body.data(), 50000);
                                         return true;
                                     });
        });
        // Sends a little, then nothing until the test ends.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content_provider(100000, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // Offset 0 sends 1000 bytes, so the client has a running
                                         // transfer. The next call, at offset 1000, blocks on the
                                         // gate.
                                         if (offset == 0) {
                                             sink.write(body.data(), 1000);
                                             return true;
                                         }
                                         stallGate.wait();
                                         return false;
                                     });
        });
        // Sends a little, asks the process to end (as the runner does on SIGTERM), then
        // nothing until the test ends.
        s.Get("/stall-then-terminate", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content_provider(100000, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             sink.write(body.data(), 1000);
                                             // Raised from inside the response, so the request is
                                             // certain to arrive while the transfer is under way
                                             // and not before it began.
                                             plat::requestTermination();
                                             return true;
                                         }
                                         stallGate.wait();
                                         return false;
                                     });
        });
        s.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_redirect("file:///etc/hostname");
        });
        s.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_redirect("ftp://127.0.0.1:1/file");
        });
        s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_redirect("/file");
        });
        s.Get("/loop", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            // Redirects to itself, so the hit counter shows how many redirects the client
            // followed.
            res.set_redirect("/loop");
        });
        server.start();
    }
    void TearDown() override
    {
        // The gate opens before the server stops, because a handler still waiting on it could hold
        // up the stop. The termination request outlives a single download and would make later
        // tests' downloads fail, so it is cleared as well.
        stallGate.open();
        server.stop();
        plat::clearTerminationRequestForTesting();
    }

    qtest::Sandbox sandbox;
    qtest::PlainHttpSwitch plainHttp{true};
    // 1048589 bytes, an odd number, so the size is no multiple of any power-of-two buffer. It must
    // stay at least 50000, since the /cut handler reads that many bytes straight from it.
    const std::string body = qtest::patternBytes(1024 * 1024 + 13);
    std::atomic<int> hits{0};
    Gate stallGate;
    qtest::LoopbackServer server;
    plat::LogCapture log;
    LuaAssetsUtil* util = LuaAssetsUtil::sharedLuaAsstsUtil();
};

// Keeps the latest values, while `decreased` stays set once any call reports less than the call
// before it.
struct ProgressRecord {
    int calls = 0;
    double lastTotal = 0;
    double lastNow = 0;
    bool decreased = false;
};

// A progress handler that records into `r` and lets the transfer go on.
plat::net::Transfer::ProgressHandler recordProgress(ProgressRecord& r)
{
    // The record is held by reference and must outlive the transfer that uses the handler.
    return [&r](std::int64_t received, std::int64_t expected) {
        const double now = static_cast<double>(received);
        // An equal value is allowed: the same count may be reported twice without being a step
        // back.
        if (now < r.lastNow) r.decreased = true;
        ++r.calls;
        r.lastTotal = static_cast<double>(expected);
        r.lastNow = now;
        return true;
    };
}

TEST_F(Download, SyncSuccessReplacesTheFileWhole)
{
    writeFile(sandbox / "pkg.bin", "old");
    EXPECT_TRUE(util->syncDownload(server.url("/file"), "pkg.bin"));
    // The old content is only three bytes, so an exact match also rules out appending to it or
    // leaving part of it behind.
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), body);
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    EXPECT_EQ(log.texts(plat::LogChannel::Script), std::vector<std::string>{"responseInfo: 200"});
}

TEST_F(Download, ErrorAnswersLeaveTheOldFileUntouched)
{
    for (const char* route : {"/404", "/500"}) {
        SCOPED_TRACE(route);
        writeFile(sandbox / "pkg.bin", "old");
        log.clear();
        EXPECT_FALSE(util->syncDownload(server.url(route), "pkg.bin"));
        EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
        EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
        // `route + 1` skips the slash: "/404" becomes "404", and the expected line is
        // "responseInfo: 404".
        EXPECT_TRUE(log.contains(std::string("responseInfo: ") + (route + 1)));
    }
    // A file that did not exist before is not created from an error page.
    EXPECT_FALSE(util->syncDownload(server.url("/404"), "fresh.bin"));
    EXPECT_FALSE(plat::fs::exists(sandbox / "fresh.bin"));
}

TEST_F(Download, CutConnectionFails)
{
    writeFile(sandbox / "pkg.bin", "old");
    hotupdate::DownloadOptions options;
    // Far longer than the cut needs, so the failure comes from the lost connection and not from
    // the time limit.
    options.timeoutMs = 20000;
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(server.url("/cut"), sandbox / "pkg.bin", options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.reachedCurl);
    // The headers arrive before the cut, so the HTTP status cannot show this failure; the curl
    // code has to.
    EXPECT_NE(outcome.curlCode, 0);
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
}

TEST_F(Download, StallEndsAtTheTimeout)
{
    writeFile(sandbox / "pkg.bin", "old");
    hotupdate::DownloadOptions options;
    options.timeoutMs = 300;
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(server.url("/stall"), sandbox / "pkg.bin", options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.curlCode, 28);  // CURLE_OPERATION_TIMEDOUT
    // The server had already sent headers and 1000 bytes, yet a transfer that timed out reports no
    // status.
    EXPECT_EQ(outcome.responseCode, 0);
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
}

// A termination request ends a transfer that waits on a silent server at once, not at its
// time limit, and refuses the next one; the old file stays.
TEST_F(Download, TerminationRequestAbortsTheTransfer)
{
    writeFile(sandbox / "pkg.bin", "old");
    hotupdate::DownloadOptions options;
    options.timeoutMs = 20000;
    ProgressRecord record;
    // This handler answers true each time, so the abort below can come only from the termination
    // request.
    options.progress = recordProgress(record);
    const hotupdate::DownloadOutcome outcome =
        hotupdate::downloadToFile(server.url("/stall-then-terminate"), sandbox / "pkg.bin", options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.curlCode, 42);  // CURLE_ABORTED_BY_CALLBACK, not 28 at the time limit
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
    EXPECT_FALSE(plat::fs::exists(sandbox / "pkg.bin.part"));

    // The stalled request has been counted by now, so the check compares with this value and not
    // with zero.
    const int before = hits;
    EXPECT_FALSE(util->syncDownload(server.url("/file"), "pkg.bin"));
    EXPECT_EQ(hits, before) << "nothing is fetched once the process is to end";
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
}

TEST_F(Download, ProgressReachesTheWholeSize)
{
    ProgressRecord record;
    hotupdate::DownloadOptions options;
    options.progress = recordProgress(record);
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(server.url("/file"), sandbox / "p.bin", options);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.responseCode, 200);
    EXPECT_GT(record.calls, 0);
    EXPECT_FALSE(record.decreased);
    // The last call must report the full size both as expected and as received: 1048589 of 1048589
    // bytes.
    EXPECT_EQ(record.lastTotal, static_cast<double>(body.size()));
    EXPECT_EQ(record.lastNow, static_cast<double>(body.size()));
}

TEST_F(Download, AbortFromProgressFails)
{
    writeFile(sandbox / "pkg.bin", "old");
    hotupdate::DownloadOptions options;
    // Answering false stops the transfer. The curl code is the same 42 as for a termination
    // request, so the code alone does not tell the two apart.
    options.progress = [](std::int64_t, std::int64_t) { return false; };
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(server.url("/file"), sandbox / "pkg.bin", options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.curlCode, 42);  // CURLE_ABORTED_BY_CALLBACK
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
}

TEST_F(Download, SyncFollowsARedirectOnTheSameScheme)
{
    // syncDownload follows the redirect by itself, while downloadToFile with default options stops
    // at it.
    EXPECT_TRUE(util->syncDownload(server.url("/moved"), "moved.bin"));
    EXPECT_EQ(readFile(sandbox / "moved.bin"), body);
}

TEST_F(Download, SyncFollowsAtMostFiveRedirects)
{
    writeFile(sandbox / "pkg.bin", "old");
    EXPECT_FALSE(util->syncDownload(server.url("/loop"), "pkg.bin"));
    // /loop counts each visit: 1 + 5 = 6. The sixth answer is a redirect too, and it ends the
    // download as a failure.
    EXPECT_EQ(hits.load(), 6) << "the first request and five redirects";
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    // Each answer was a redirect, but the log shows 0 and not the redirect's status.
    EXPECT_TRUE(log.contains("responseInfo: 0"));
}

TEST_F(Download, RedirectToAnotherSchemeIsRefused)
{
    for (const char* route : {"/to-file", "/to-ftp"}) {
        SCOPED_TRACE(route);
        writeFile(sandbox / "pkg.bin", "old");
        // Plain HTTP is switched on here, so the first request goes through and the refusal
        // concerns only the scheme it is redirected to.
        EXPECT_FALSE(util->syncDownload(server.url(route), "pkg.bin"));
        EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
        EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    }
}

TEST_F(Download, RedirectIsAFailureWithoutFollowing)
{
    hotupdate::DownloadOptions options;  // maxRedirects 0, as the background download uses
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(server.url("/moved"), sandbox / "m.bin", options);
    EXPECT_FALSE(outcome.ok);
    // The status is that of the redirect itself, and its answer must not become the file.
    EXPECT_EQ(outcome.responseCode, 302);
    EXPECT_FALSE(plat::fs::exists(sandbox / "m.bin"));
}

TEST_F(Download, PlainHttpAndOtherSchemesRefusedByDefault)
{
    // Overrides the fixture's switch, which allows plain HTTP for the other tests.
    qtest::PlainHttpSwitch off(false);
    EXPECT_FALSE(util->syncDownload(server.url("/file"), "pkg.bin"));
    EXPECT_FALSE(util->syncDownload("file:///etc/hostname", "pkg.bin"));
    EXPECT_FALSE(util->syncDownload("ftp://127.0.0.1/file", "pkg.bin"));
    // No hit means that the address was refused before any request reached the server.
    EXPECT_EQ(hits.load(), 0);
    EXPECT_FALSE(plat::fs::exists(sandbox / "pkg.bin"));
    EXPECT_TRUE(log.contains("refused download address: scheme not allowed"));
    // rfind with position 0 matches only at the start of the line. A refused address must not log
    // a status, since there was no response.
    for (const std::string& line : log.texts()) EXPECT_EQ(line.rfind("responseInfo", 0), std::string::npos) << line;
}

TEST_F(Download, UnsafeOrUnwritableDestination)
{
    EXPECT_FALSE(util->syncDownload(server.url("/file"), "../outside.bin"));
    EXPECT_FALSE(plat::fs::exists(sandbox.outside("outside.bin")));
    EXPECT_FALSE(util->syncDownload(server.url("/file"), "no/such/folder.bin"));
    // Both destinations are rejected before anything is fetched: the one that leaves the writable
    // folder and the one whose parent folder does not exist.
    EXPECT_EQ(hits.load(), 0);
}

// A self-signed certificate for 127.0.0.1, made for the test; nobody trusts it.
struct SelfSigned {
    SelfSigned()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        // The field counts from zero, so 2 means an X.509 version 3 certificate.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Both times are offsets in seconds from now: valid since a minute ago, and for one more
        // hour.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, which is what makes the certificate self-signed.
        // Signing comes last because the signature covers all the fields set above.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned()
    {
        // X509_set_pubkey took its own reference to the key, so the certificate and the key are
        // each released here.
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

TEST(DownloadHttps, UntrustedCertificateIsRefused)
{
    plat::net::initCurlOnce();
    qtest::Sandbox sandbox;
    plat::LogCapture log;
    SelfSigned identity;
    // Key generation answers null on failure, and the server below cannot be set up without a key.
    ASSERT_NE(identity.key, nullptr);
    qtest::LoopbackServer server(identity.cert, identity.key);
    std::atomic<int> served{0};
    server.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("payload", "text/plain");
    });
    server.start();

    // Each refusal names the server to the observer (the runner tells the user how to trust it).
    std::mutex refusedMutex;
    std::vector<std::string> refused;
    // The observer may be called from a thread other than the test's, hence the lock. It refers to
    // locals of this test, so it is removed again before they go out of scope.
    plat::net::setUntrustedCertificateObserver([&](const std::string& host) {
        std::lock_guard<std::mutex> lock(refusedMutex);
        refused.push_back(host);
    });
    writeFile(sandbox / "pkg.bin", "old");
    const bool ok = LuaAssetsUtil::sharedLuaAsstsUtil()->syncDownload(server.url("/file"), "pkg.bin");
    const hotupdate::DownloadOutcome outcome =
        hotupdate::downloadToFile(server.url("/file"), sandbox / "pkg.bin", hotupdate::DownloadOptions());
    server.stop();
    plat::net::setUntrustedCertificateObserver({});
    const std::string host = server.url("").substr(std::string("https://").size());
    EXPECT_EQ(refused, (std::vector<std::string>{host, host}));

    EXPECT_FALSE(ok);
    EXPECT_EQ(outcome.curlCode, 60);  // CURLE_PEER_FAILED_VERIFICATION
    // The handshake fails before any HTTP request is sent, so the handler never runs.
    EXPECT_EQ(served.load(), 0);
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("responseInfo: 0"));
}

}  // namespace
