// The download queue against a loopback server: a whole download, a resumed one, and replies
// that must never become a finished file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "TempFolder.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"
#include "platform/net/HttpDownloadQueue.h"

namespace {

using namespace plat::http;

// 65536 bytes running through a to z. Since 26 does not divide 32768, the second half starts with
// 'i' and not with 'a', so a resume at the wrong place or a repeated first half changes the text.
const std::string kBody = [] {
    std::string body;
    for (int i = 0; i < 64 * 1024; ++i) body.push_back(static_cast<char>('a' + i % 26));
    return body;
}();

// Adds up what the queue reports. The sums have no lock; the tests read them after run() has
// returned.
class Progress : public DownloadProgressReceiver {
public:
    void requestDidReceiveBytes(FileRequest&, std::int64_t bytes) override { received += bytes; }
    void requestIncrementDownloadSizeBy(FileRequest&, std::int64_t size) override { announced += size; }
    std::int64_t received = 0;
    std::int64_t announced = 0;
};

// Runs one request through a fresh queue and waits (bounded) for its end.
struct Outcome {
    bool finished = false;
    bool failed = false;
};

// The callbacks record the end under the mutex and wake the waiting test. A request that ends
// neither way within 20 seconds fails the test, and both flags come back false.
Outcome run(const FileRequestRef& request)
{
    std::mutex mutex;
    std::condition_variable ended;
    Outcome outcome;
    // The callbacks refer to the mutex, the condition and the outcome. These are declared first,
    // so they are destroyed after the queue.
    RequestQueue queue;
    QueueCallbacks callbacks;
    callbacks.requestDidFinish = [&](FileRequest&) {
        std::lock_guard lock(mutex);
        outcome.finished = true;
        ended.notify_all();
    };
    callbacks.requestDidFail = [&](FileRequest&) {
        std::lock_guard lock(mutex);
        outcome.failed = true;
        ended.notify_all();
    };
    queue.setCallbacks(callbacks);
    queue.addOperation(request);
    queue.go();
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting too, so an end reported before this line is not
    // missed.
    const bool ended_in_time =
        ended.wait_for(lock, std::chrono::seconds(20), [&] { return outcome.finished || outcome.failed; });
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns an Outcome.
    EXPECT_TRUE(ended_in_time) << "the request never ended";
    return outcome;
}

// Serves kBody at /file and a 404 at /missing, and records which part of the file each request
// asked for.
class DownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.server().Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test reads the list through ranges(),
            // so both take the lock.
            std::lock_guard lock(rangesMutex);
            ranges_.push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
            // The same tag, quotes included, is the second line of the resume files that the tests
            // write.
            res.set_header("ETag", "\"v1\"");
            // The server library answers a Range header itself with 206 and Content-Range.
            res.set_content(kBody, "application/octet-stream");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server.start();
    }

    // The requests share one destination and one progress receiver, which the fixture owns and
    // which has to outlive them.
    FileRequestRef request(const std::string& path)
    {
        auto r = FileRequest::create(server.url(path));
        r->setDownloadDestinationPath(destination);
        r->setDownloadProgressDelegate(&progress);
        return r;
    }

    qtest::PlainHttpSwitch plainHttp{true};
    TempFolder folder;
    const std::string destination = folder.path() + "/file.bin";
    qtest::LoopbackServer server;
    // The Range header of each request the server saw, "" when none.
    std::vector<std::string> ranges()
    {
        std::lock_guard lock(rangesMutex);
        return ranges_;
    }
    std::mutex rangesMutex;
    std::vector<std::string> ranges_;
    Progress progress;
};

TEST_F(DownloadQueueTest, AWholeDownloadIsRenamedToItsDestination)
{
    auto r = request("/file");
    const Outcome outcome = run(r);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(qtest::fileText(destination), kBody);
    EXPECT_FALSE(plat::fs::exists(r->temporaryFileDownloadPath()));
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(progress.received, static_cast<std::int64_t>(kBody.size()));
    // The size announced and the bytes received both have to reach 65536, or a progress bar would
    // end short or run over.
    EXPECT_EQ(progress.announced, static_cast<std::int64_t>(kBody.size()));
}

TEST_F(DownloadQueueTest, AResumedDownloadAsksForTheRestOnly)
{
    // What a download cut halfway leaves: half of the body and what it belongs to.
    const std::string partial = destination + ".download";
    ASSERT_TRUE(plat::fs::writeFileAtomic(partial, std::string_view(kBody).substr(0, kBody.size() / 2)));
    // The resume file has two lines: the hash of the address the partial file came from, and the
    // ETag of that reply. Both match here, so the download may go on.
    const std::string key = "sha256:" + plat::crypto::toHex(plat::crypto::sha256(server.url("/file")));
    ASSERT_TRUE(plat::fs::writeFileAtomic(resumeInfoPath(partial), key + "\n\"v1\"\n"));

    auto r = request("/file");
    r->setAllowResumeForFileDownloads(true);
    EXPECT_TRUE(run(r).finished);
    // A single request, "bytes=32768-": the half on disk is not asked for again.
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=" + std::to_string(kBody.size() / 2) + "-"});
    EXPECT_EQ(qtest::fileText(destination), kBody);
    // Only the bytes of this transfer are counted, not the 32768 that were there before.
    EXPECT_EQ(progress.received, static_cast<std::int64_t>(kBody.size() / 2));
    EXPECT_FALSE(plat::fs::exists(resumeInfoPath(partial)));
}

TEST_F(DownloadQueueTest, APartialFileOfAnotherAddressIsNotResumed)
{
    const std::string partial = destination + ".download";
    ASSERT_TRUE(plat::fs::writeFileAtomic(partial, std::string_view("something else")));
    // The ETag matches but the address is another one, so that alone has to rule out resuming. The
    // request then goes out without a Range, and the 14 old bytes must not remain in the result.
    const std::string key = "sha256:" + plat::crypto::toHex(plat::crypto::sha256(server.url("/other")));
    ASSERT_TRUE(plat::fs::writeFileAtomic(resumeInfoPath(partial), key + "\n\"v1\"\n"));

    auto r = request("/file");
    r->setAllowResumeForFileDownloads(true);
    EXPECT_TRUE(run(r).finished);
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
    EXPECT_EQ(qtest::fileText(destination), kBody);
}

TEST_F(DownloadQueueTest, AFailedReplyNeverBecomesAFile)
{
    // The 404 carries a body of its own, "not here", which must not end up at the destination. The
    // request has to fail with the HTTP status as its error code.
    auto r = request("/missing");
    const Outcome outcome = run(r);
    EXPECT_TRUE(outcome.failed);
    ASSERT_NE(r->error(), nullptr);
    EXPECT_EQ(r->error()->domain, kHTTPStatusErrorDomain);
    EXPECT_EQ(r->error()->code, 404);
    EXPECT_FALSE(plat::fs::exists(destination));
}

}  // namespace
