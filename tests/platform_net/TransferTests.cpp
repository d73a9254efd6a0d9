// The transfer core against a loopback server: outcomes of the cases every caller relies on,
// and the loop that runs several transfers at once on its one thread.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Gate.h"
#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PartialFile.h"
#include "platform/net/Transfer.h"
#include "platform/net/TransferLoop.h"

namespace net = plat::net;

namespace {

// Serves the routes the tests fetch and holds what the handlers share with the test thread.
// Handlers run on the server's threads, so the mutex guards arrived and rangeSeen. Plain http
// stays on for the whole test because the loopback server's URLs are http.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        httplib::Server& s = server.server();
        s.Get("/body", [](const httplib::Request&, httplib::Response& res) { res.set_content("0123456789", "text/plain"); });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/html");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/body"); });
        s.Get("/range", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            // Joins both headers so that one comparison covers them; a header that was not sent
            // leaves its side of the bar empty.
            rangeSeen = req.get_header_value("Range") + "|" + req.get_header_value("If-Range");
            res.set_content("whatever", "text/plain");
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        // Answers once the test opens the gate; counts the requests that arrived.
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++arrived;
            }
            // The request is counted and announced before the handler blocks on the gate, which
            // lets a test see requests that have arrived but have no answer yet.
            arrivals.notify_all();
            gate.wait();
            res.set_content("held", "text/plain");
        });
        server.start();
    }
    // Opens the gate even when a failed ASSERT ended the test early, since a /held handler would
    // otherwise go on waiting while the fixture is taken down.
    void TearDown() override { gate.open(); }

    qtest::PlainHttpSwitch plainHttp{true};
    qtest::LoopbackServer server;
    qtest::Gate gate;
    std::mutex mutex;
    std::condition_variable arrivals;
    int arrived = 0;
    std::string rangeSeen;
};

TEST_F(TransferTest, OutcomesOfTheCasesCallersRelyOn) {
    // The fields separate three questions: whether a request was attempted at all, whether the
    // transfer itself failed (urlError), and whether the reply counts as a success.
    struct Case {
        const char* what;
        std::string url;
        long maxRedirects;
        std::int64_t maxBody;
        bool attempted;
        long status;
        int urlError;
        bool succeeded;
        std::string body;
    };
    // The 404 and the unfollowed 302 have no urlError yet do not succeed. A maxBody of 0 sets no
    // limit, while 4 stops the ten byte body with an error even though the status 200 had arrived.
    // The file URL is refused before any attempt, unlike the refused connection, which counts as
    // attempted with status 0. That last row needs port 1 to have no listener.
    const Case cases[] = {
        {"a body", server.url("/body"), 5, 0, true, 200, 0, true, "0123456789"},
        {"an error page is a completed transfer", server.url("/missing"), 5, 0, true, 404, 0, false, "no such page"},
        {"a followed redirect", server.url("/moved"), 5, 0, true, 200, 0, true, "0123456789"},
        {"a redirect not followed is the final reply", server.url("/moved"), 0, 0, true, 302, 0, false, ""},
        {"a body over the limit", server.url("/body"), 5, 4, true, 200, net::kURLErrorDataLengthExceedsMaximum, false, ""},
        {"a scheme outside the policy", "file:///etc/hostname", 5, 0, false, 0, net::kURLErrorUnsupportedURL, false, ""},
        {"nobody listening", "http://127.0.0.1:1/x", 5, 0, true, 0, -1004, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::Transfer transfer(c.url);
        net::TransferLimits limits;
        limits.maxRedirects = c.maxRedirects;
        limits.maxBodyBytes = c.maxBody;
        limits.total = std::chrono::seconds(10);
        transfer.setLimits(limits);
        std::string body;
        // Collects each status the headers handler is given. For the followed redirect this must
        // be just 200, not 302 and then 200.
        std::vector<long> heads;
        transfer.setHeadersHandler([&](long status, const net::Headers&) {
            heads.push_back(status);
            return true;
        });
        transfer.setBodyHandler([&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
        const net::TransferOutcome& outcome = transfer.perform();
        EXPECT_EQ(outcome.attempted, c.attempted);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.urlError, c.urlError) << outcome.message;
        EXPECT_EQ(outcome.succeeded(), c.succeeded);
        // A message is present exactly when there is an error code.
        EXPECT_EQ(outcome.urlError == 0, outcome.message.empty()) << outcome.message;
        // After an error the test makes no claim about which bytes or heads the handlers saw, so
        // these are compared only for completed transfers.
        if (c.urlError == 0) {
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(heads, std::vector<long>{c.status}) << "one head: the final reply's";
        }
        EXPECT_EQ(transfer.phase(), net::Transfer::Phase::Ended);
    }
}

TEST_F(TransferTest, RequestsCarryWhatTheCallerSetsAndHandlersCanStopThem) {
    {
        net::Transfer post(server.url("/echo"));
        // Setting a body is enough to make the request a POST; the echoed method proves it.
        post.setPostBody(plat::Data{'a', 'b', 'c'});
        std::string body;
        post.setBodyHandler([&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        });
        EXPECT_TRUE(post.perform().succeeded());
        EXPECT_EQ(body, "POST:abc");
    }
    {
        net::Transfer ranged(server.url("/range"));
        // An offset of 1000 goes out as the open range "bytes=1000-", meaning from there to the
        // end.
        ranged.setResumeFrom(1000);
        ranged.addRequestHeader("If-Range: \"v1\"");
        // Asks for completed() and not succeeded(), because only the request headers matter here
        // and not the status the server picks for the range.
        EXPECT_TRUE(ranged.perform().completed());
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(rangeSeen, "bytes=1000-|\"v1\"");
    }
    {
        net::Transfer refused(server.url("/body"));
        refused.setBodyHandler([&](const char*, std::size_t) {
            // fail() must come before the handler returns false: the code and text given here then
            // become the outcome, in place of a general error for a stopped transfer.
            refused.fail(-3, "disk full");
            return false;
        });
        const net::TransferOutcome& outcome = refused.perform();
        EXPECT_TRUE(outcome.attempted);
        EXPECT_EQ(outcome.urlError, -3);
        EXPECT_EQ(outcome.message, "disk full");
        EXPECT_FALSE(outcome.succeeded());
    }
    {
        net::Transfer stopped(server.url("/body"));
        // Returning false without calling fail() ends the transfer as cancelled.
        stopped.setProgressHandler([](std::int64_t, std::int64_t) { return false; });
        EXPECT_EQ(stopped.perform().urlError, net::kURLErrorCancelled);
    }
}

TEST_F(TransferTest, BodyIntoAPartialFile) {
    TempFolder folder;
    struct Case {
        const char* what;
        bool writable;  // false: the writer has already failed
        int urlError;
        std::string target;  // the file at the destination afterwards
    };
    const Case cases[] = {
        {"written and committed", true, 0, "0123456789"},
        {"a failed write stops the transfer", false, net::kURLErrorCannotWriteToFile, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, so both start from "old" and the second does not see what
        // the first committed.
        ASSERT_TRUE(plat::fs::writeFileAtomic(folder / "target", "old"));
        plat::Result<plat::fs::PartialFile> file = plat::fs::PartialFile::create(folder / "target");
        ASSERT_TRUE(file.ok()) << file.error();
        // Discarding the file beforehand makes the writer refuse the body, which stands in for a
        // disk error during the transfer.
        if (!c.writable) file->discard();
        net::Transfer transfer(server.url("/body"));
        transfer.writeBodyTo(*file);
        const net::TransferOutcome& outcome = transfer.perform();
        EXPECT_EQ(outcome.urlError, c.urlError) << outcome.message;
        // Only a successful transfer is committed. In the other case the destination must still
        // read "old", so a broken download never replaces a good file.
        if (outcome.succeeded()) EXPECT_TRUE(file->commit());
        else file->discard();
        auto data = plat::fs::readFile(folder / "target");
        ASSERT_TRUE(data.ok());
        EXPECT_EQ(std::string(data->begin(), data->end()), c.target);
        auto names = plat::fs::list(folder.path());
        ASSERT_TRUE(names.ok());
        EXPECT_EQ(*names, std::vector<std::string>{"target"}) << "no partial file is left";
    }
}

TEST_F(TransferTest, LoopRunsTransfersAtOnceOnItsOneThread) {
    constexpr int kCount = 3;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    std::vector<std::thread::id> doneOn;
    std::vector<long> statuses;
    // The transfers and the state used by their callbacks are declared before the loop, so they
    // are destroyed after it; the loop is given the transfers by reference.
    std::vector<std::unique_ptr<net::Transfer>> transfers;
    for (int i = 0; i < kCount; ++i) transfers.push_back(std::make_unique<net::Transfer>(server.url("/held")));
    auto removed = std::make_unique<net::Transfer>(server.url("/held"));
    std::atomic<bool> removedDone{false};

    net::TransferLoop loop("TransferTest");
    // Written on the loop's thread without a lock. The test reads it only after waiting under
    // doneMutex, which the callbacks on that thread lock later, so the value is visible by then.
    std::thread::id loopThread;
    // The transfers are added from a posted task and so on the loop's own thread. A failed ASSERT
    // in here leaves only the lambda; the waits below then time out instead of hanging.
    loop.post([&] {
        loopThread = std::this_thread::get_id();
        for (auto& t : transfers) {
            ASSERT_TRUE(loop.add(*t, [&](const net::TransferOutcome& outcome) {
                std::lock_guard<std::mutex> lock(doneMutex);
                doneOn.push_back(std::this_thread::get_id());
                statuses.push_back(outcome.status);
                doneChanged.notify_all();
            }));
        }
        ASSERT_TRUE(loop.add(*removed, [&](const net::TransferOutcome&) { removedDone = true; }));
    });
    {
        // Every request reaches the server while none has been answered: they run at once.
        std::unique_lock<std::mutex> lock(mutex);
        // Four requests are expected: the three kept transfers and the one to be removed. If the
        // loop ran them one by one, the first would sit at the gate and the count would stay at 1
        // until the timeout.
        ASSERT_TRUE(arrivals.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == kCount + 1; }));
    }
    // Queued while the gate is still shut, so the transfer is in flight and unanswered when its
    // removal is asked for.
    loop.post([&] { loop.remove(*removed); });
    gate.open();
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        // Waits for kCount and not one more, because the removed transfer must not call back.
        ASSERT_TRUE(doneChanged.wait_for(lock, std::chrono::seconds(20), [&] { return doneOn.size() == kCount; }));
    }
    EXPECT_EQ(statuses, std::vector<long>(kCount, 200));
    for (const auto& id : doneOn) EXPECT_EQ(id, loopThread);
    EXPECT_NE(loopThread, std::this_thread::get_id());
    EXPECT_FALSE(loop.isCurrentThread());
    EXPECT_FALSE(removedDone.load()) << "a removed transfer never reports";
    std::atomic<bool> refusedOnLoop{false};
    net::Transfer refused("ftp://127.0.0.1/x");
    // add() answers false for a scheme outside the policy, and the reason can then be read from
    // the transfer's own outcome.
    loop.post([&] { refusedOnLoop = !loop.add(refused, [](const net::TransferOutcome&) {}); });
    std::mutex m;
    std::condition_variable cv;
    bool ran = false;
    // Marks the end of the queue: the test relies on posted tasks running in order, so once this
    // one has run, the refused add() has run too.
    loop.post([&] {
        std::lock_guard<std::mutex> lock(m);
        ran = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers the case where the task ran and notified before this wait began.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return ran; }));
    EXPECT_TRUE(refusedOnLoop.load());
    EXPECT_EQ(refused.outcome().urlError, net::kURLErrorUnsupportedURL);
}

}  // namespace
