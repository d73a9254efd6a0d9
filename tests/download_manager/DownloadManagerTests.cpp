// The download manager end to end against a loopback server: callbacks, resume, the server's
// misbehaviour, duplicates and removal, time-outs, and a manager destroyed mid-download.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <stdexcept>
#include <thread>

#include "DownloadTestSupport.h"
#include "LoopbackFileServer.h"
#include "platform/net/HttpDownloadQueue.h"
#include "platform/base/Log.h"

namespace {

constexpr std::size_t kSize = 1024 * 1024;

std::int64_t at(double fraction) { return static_cast<std::int64_t>(static_cast<double>(kSize) * fraction); }

}  // namespace

TEST_F(DownloadTest, DownloadsFileWithCallbacksOnMainThreadInOrder) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body);
    ZKDownloadManager& manager = newManager();
    auto task = makeTask(server.url());
    task->setTag(11);

    EXPECT_TRUE(manager.networkQueue().isSuspended());
    manager.addTask(task);
    EXPECT_FALSE(manager.networkQueue().isSuspended());
    // 0 when added; the network thread may have started it already.
    EXPECT_TRUE(task->state() == ZKDownloadTaskStateAdded || task->state() == ZKDownloadTaskStateStarted);
    ASSERT_EQ(manager.taskArray().size(), 1u);

    ASSERT_TRUE(waitFor([&] { return delegate->ended(task); }));
    EXPECT_EQ(delegate->sequence(task), (std::vector<std::string>{"started", "response", "data", "finished"}));
    for (const auto& e : delegate->events) EXPECT_TRUE(e.onMainThread) << e.name;
    EXPECT_EQ(task->state(), ZKDownloadTaskStateFinished);
    EXPECT_TRUE(sameBytes(readAll(task->destinationPath()), body));
    EXPECT_FALSE(plat::fs::exists(task->cachePath()));
    EXPECT_FALSE(plat::fs::exists(plat::http::resumeInfoPath(task->cachePath())));
    EXPECT_EQ(task->totalSize(), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(task->curSize(), static_cast<std::int64_t>(kSize));
    EXPECT_DOUBLE_EQ(task->percent(), 100.0);
    EXPECT_GT(task->speed(), 0);
    EXPECT_EQ(task->error(), nullptr);
    EXPECT_EQ(manager.taskArray().size(), 1u);  // finished tasks stay listed
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].range, "");
}

TEST_F(DownloadTest, ResumesAfterTheServerCutsAtFortyPercent) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body);
    LoopbackFileServer::Plan plan;
    plan.cutTimes = 1;
    plan.cutAt = 0.4;
    server.setPlan(plan);
    ZKDownloadManager& manager = newManager();

    auto first = makeTask(server.url());
    ASSERT_TRUE(runToEnd(manager, first));
    EXPECT_EQ(first->state(), ZKDownloadTaskStateFailed);
    ASSERT_NE(first->error(), nullptr);
    EXPECT_EQ(first->error()->domain, plat::kURLErrorDomain);
    EXPECT_EQ(delegate->count("finished", first), 0);
    EXPECT_FALSE(plat::fs::exists(first->destinationPath()));
    EXPECT_TRUE(sameBytes(readAll(first->cachePath()), body.substr(0, at(0.4))));

    // The failed request has left the queue: the same address is accepted again and resumes.
    auto second = makeTask(server.url());
    ASSERT_TRUE(runToEnd(manager, second));
    ASSERT_EQ(second->state(), ZKDownloadTaskStateFinished);
    EXPECT_TRUE(sameBytes(readAll(second->destinationPath()), body));
    EXPECT_FALSE(plat::fs::exists(second->cachePath()));
    EXPECT_FALSE(plat::fs::exists(plat::http::resumeInfoPath(second->cachePath())));

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].range, "");
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(at(0.4)) + "-");
    EXPECT_EQ(seen[1].ifRange, "\"v1\"");
    EXPECT_EQ(seen[1].status, 206);
    EXPECT_EQ(seen[1].start, at(0.4));
    EXPECT_EQ(seen[0].sent + seen[1].sent, static_cast<std::int64_t>(kSize));  // no byte twice
    // The resumed request announces the rest, and counts what it received itself.
    EXPECT_EQ(second->totalSize(), static_cast<std::int64_t>(kSize) - at(0.4));
    EXPECT_EQ(second->curSize(), static_cast<std::int64_t>(kSize) - at(0.4));
    EXPECT_DOUBLE_EQ(second->percent(), 100.0);
}

// The partial file left by a cut, then a second attempt against a server that answers the
// ranged request in one of several ways. The final file must always equal the fixture.
TEST_F(DownloadTest, PartialFileIsReplacedWhenTheServerDoesNotResumeIt) {
    struct Case {
        const char* what;
        void (*change)(LoopbackFileServer::Plan&);
        std::vector<int> statuses;  // of the requests after the cut
        bool rangeSentFirst;
    };
    const Case cases[] = {
        {"server ignores Range", [](LoopbackFileServer::Plan& p) { p.ignoreRange = true; }, {200}, true},
        {"server answers 416", [](LoopbackFileServer::Plan& p) { p.answer416ToRange = true; }, {416, 200}, true},
        {"file changed (new ETag)", [](LoopbackFileServer::Plan& p) { p.etag = "\"v2\""; }, {200}, true},
    };
    const std::string body = makeFixture(kSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackFileServer& server = serve(body);
        LoopbackFileServer::Plan plan;
        plan.cutTimes = 1;
        server.setPlan(plan);
        ZKDownloadManager& manager = newManager();
        auto first = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, first));
        ASSERT_EQ(plat::fs::fileSize(first->cachePath()).value(), static_cast<std::uint64_t>(at(0.4)));

        plan.cutTimes = 0;
        c.change(plan);
        server.setPlan(plan);
        auto second = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, second));
        EXPECT_EQ(second->state(), ZKDownloadTaskStateFinished)
            << (second->error() ? second->error()->localizedDescription() : "");
        EXPECT_TRUE(sameBytes(readAll(second->destinationPath()), body));
        EXPECT_FALSE(plat::fs::exists(second->cachePath()));
        auto seen = server.seen();
        ASSERT_EQ(seen.size(), 1 + c.statuses.size());
        for (std::size_t i = 0; i < c.statuses.size(); ++i) EXPECT_EQ(seen[1 + i].status, c.statuses[i]) << i;
        EXPECT_EQ(!seen[1].range.empty(), c.rangeSentFirst);
        if (c.statuses.size() > 1) {
            EXPECT_EQ(seen.back().range, "");  // 416: started afresh
        }
        plat::fs::removeFile(second->destinationPath());
    }
}

// A server that gives no validator: the partial file a cut left is continued with a plain
// Range when the ranged reply names the whole size the first reply gave; another size (the file
// changed) or a 200 reply starts the file afresh. The final file is always the served one.
TEST_F(DownloadTest, WithoutAValidatorTheWholeSizeDecidesTheResume) {
    const std::string body = makeFixture(kSize);
    struct Case {
        const char* what;
        void (*change)(LoopbackFileServer::Plan&, const std::string& body);
        std::vector<int> statuses;  // of the requests after the cut
    };
    const Case cases[] = {
        {"the same file", [](LoopbackFileServer::Plan&, const std::string&) {}, {206}},
        {"the file changed its size", [](LoopbackFileServer::Plan& p, const std::string& b) { p.body = b + "longer"; }, {206, 200}},
        {"the server ignores Range", [](LoopbackFileServer::Plan& p, const std::string&) { p.ignoreRange = true; }, {200}},
        {"the 206 names no range", [](LoopbackFileServer::Plan& p, const std::string&) { p.noContentRange = true; }, {206, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackFileServer& server = serve(body);
        LoopbackFileServer::Plan plan;
        plan.etag = "";
        plan.cutTimes = 1;
        server.setPlan(plan);
        ZKDownloadManager& manager = newManager();
        auto first = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, first));
        EXPECT_EQ(first->state(), ZKDownloadTaskStateFailed);
        ASSERT_TRUE(sameBytes(readAll(first->cachePath()), body.substr(0, at(0.4))));

        plan.cutTimes = 0;
        c.change(plan, body);
        server.setPlan(plan);
        auto second = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, second));
        EXPECT_EQ(second->state(), ZKDownloadTaskStateFinished)
            << (second->error() ? second->error()->localizedDescription() : "");
        EXPECT_TRUE(sameBytes(readAll(second->destinationPath()), plan.body.empty() ? body : plan.body));
        EXPECT_FALSE(plat::fs::exists(second->cachePath()));
        EXPECT_FALSE(plat::fs::exists(plat::http::resumeInfoPath(second->cachePath())));
        auto seen = server.seen();
        ASSERT_EQ(seen.size(), 1 + c.statuses.size());
        for (std::size_t i = 0; i < c.statuses.size(); ++i) EXPECT_EQ(seen[1 + i].status, c.statuses[i]) << i;
        EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(at(0.4)) + "-");
        EXPECT_EQ(seen[1].ifRange, "");
        if (c.statuses.size() > 1) EXPECT_EQ(seen.back().range, "");  // started afresh
        plat::fs::removeFile(second->destinationPath());
    }
}

// A partial file is resumed only for the address it was downloaded from, and only with a
// validator to send along.
TEST_F(DownloadTest, PartialFileOfAnotherAddressOrWithoutValidatorIsNotResumed) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body);
    struct Case {
        const char* what;
        std::string resumeInfo;  // empty: no file beside the partial one
    };
    const Case cases[] = {
        {"other address", "http://127.0.0.1:1/other\n\"v1\"\n"},
        {"no validator", server.url() + "\n\n"},
        {"no resume file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZKDownloadManager& manager = newManager();
        auto task = makeTask(server.url());
        writeAll(task->cachePath(), std::string(1000, 'x'));
        if (!c.resumeInfo.empty()) writeAll(plat::http::resumeInfoPath(task->cachePath()), c.resumeInfo);
        const std::size_t before = server.seen().size();
        ASSERT_TRUE(runToEnd(manager, task));
        EXPECT_EQ(task->state(), ZKDownloadTaskStateFinished);
        EXPECT_TRUE(sameBytes(readAll(task->destinationPath()), body));
        auto seen = server.seen();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().range, "");
        plat::fs::removeFile(task->destinationPath());
    }
}

// A crash after a task finished may leave its resume file behind without a partial file: the
// next request for the same paths removes it at its start, whatever answer it then gets.
TEST_F(DownloadTest, ResumeFileWithoutAPartialFileGoesAtTheNextRequest) {
    const std::string body = makeFixture(4096);
    LoopbackFileServer server(body);
    LoopbackFileServer::Plan plan;
    plan.status = 500;
    server.setPlan(plan);
    ZKDownloadManager manager;
    manager.setDelegate(delegate);
    auto task = makeTask(server.url());
    writeAll(plat::http::resumeInfoPath(task->cachePath()), server.url() + "\n\"v1\"\n");
    manager.addTask(task);
    ASSERT_TRUE(waitFor([&] { return delegate->ended(task); }));
    EXPECT_EQ(delegate->count("failed", task), 1);
    EXPECT_FALSE(plat::fs::exists(plat::http::resumeInfoPath(task->cachePath())));
    EXPECT_FALSE(plat::fs::exists(task->destinationPath()));
}

TEST_F(DownloadTest, ErrorStatusesFailAndNeverLeaveAFile) {
    struct Case {
        int status;
        const char* domain;
        bool responseCallback;
    };
    const Case cases[] = {
        {404, "404 not found", false},
        {500, plat::http::kHTTPStatusErrorDomain, true},
        {403, plat::http::kHTTPStatusErrorDomain, true},
    };
    const std::string body = makeFixture(4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackFileServer& server = serve(body);
        LoopbackFileServer::Plan plan;
        plan.status = c.status;
        server.setPlan(plan);
        ZKDownloadManager& manager = newManager();
        auto task = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, task));
        // Let anything still on its way arrive: the request has left the queue for good.
        ASSERT_TRUE(waitFor([&] { return manager.networkQueue().operations().empty(); }));
        plat::RunLoop::main().runUntilIdle();

        ASSERT_NE(task->error(), nullptr);
        EXPECT_EQ(task->error()->domain, c.domain);
        EXPECT_EQ(task->error()->code, c.status);
        if (c.status == 404) {
            EXPECT_TRUE(task->error()->userInfo.empty());
        }
        EXPECT_EQ(delegate->count("failed", task), 1);
        EXPECT_EQ(delegate->count("finished", task), 0);
        EXPECT_EQ(delegate->count("response", task), c.responseCallback ? 1 : 0);
        EXPECT_EQ(task->state(), c.status == 404 ? ZKDownloadTaskStateStarted : ZKDownloadTaskStateFailed);
        EXPECT_FALSE(plat::fs::exists(task->destinationPath()));
    }
}

TEST_F(DownloadTest, UnknownSizeKeepsPercentAtZero) {
    const std::string body = makeFixture(256 * 1024);
    LoopbackFileServer& server = serve(body);
    LoopbackFileServer::Plan plan;
    plan.noContentLength = true;
    server.setPlan(plan);
    ZKDownloadManager& manager = newManager();
    auto task = makeTask(server.url());
    ASSERT_TRUE(runToEnd(manager, task));
    EXPECT_EQ(task->state(), ZKDownloadTaskStateFinished);
    EXPECT_TRUE(sameBytes(readAll(task->destinationPath()), body));
    EXPECT_EQ(task->totalSize(), 0);
    EXPECT_EQ(task->curSize(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(task->percent(), 0.0);
}

TEST_F(DownloadTest, DuplicateAddIsTurnedAwayAndRemoveFreesTheAddress) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body, stallingAt(0.25));
    ZKDownloadManager& manager = newManager();
    plat::LogCapture log;

    auto running = makeTask(server.url());
    manager.addTask(running);
    // The server stops at a quarter and holds the connection open.
    ASSERT_TRUE(waitFor([&] { return running->curSize() == at(0.25); }));

    auto duplicate = makeTask(server.url());
    duplicate->setState(ZKDownloadTaskStateFailed);
    manager.addTask(duplicate);
    EXPECT_EQ(duplicate->state(), ZKDownloadTaskStateFailed);
    EXPECT_EQ(manager.taskArray().size(), 1u);
    EXPECT_TRUE(log.contains("ZKDownloadManager: the request for " + server.url() + " is a duplicate"));

    // Callbacks posted before the removal may still arrive; none may be posted after it.
    plat::RunLoop::main().runUntilIdle();
    // Only the address of the argument counts.
    auto sameAddress = makeTask(server.url());
    manager.removeTask(sameAddress);
    EXPECT_EQ(running->state(), ZKDownloadTaskStateRemoved);
    EXPECT_EQ(sameAddress->state(), ZKDownloadTaskStateAdded);
    EXPECT_TRUE(manager.taskArray().empty());
    const int callbacksAtRemoval = delegate->countFor(running);

    // Accepted at once, and it resumes what the removed one left.
    auto again = makeTask(server.url());
    manager.addTask(again);
    EXPECT_EQ(manager.taskArray().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return delegate->ended(again); }));
    EXPECT_EQ(again->state(), ZKDownloadTaskStateFinished);
    EXPECT_TRUE(sameBytes(readAll(again->destinationPath()), body));
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->countFor(running), callbacksAtRemoval);  // nothing after removal
    EXPECT_EQ(running->state(), ZKDownloadTaskStateRemoved);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(at(0.25)) + "-");
}

// The game-package manager runs one task at a time: a second task waits, still in state 0, until
// the first one's request leaves the queue. Each request carries the task's settings as they were
// when it was added.
TEST_F(DownloadTest, OneTaskAtATimeWhenTheCountIsOne) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body, stallingAt(0.25));
    ZKDownloadManager& manager = newManager();
    manager.setMaxTaskCount(1);
    manager.setRetryCount(1);
    manager.setConnectTimeout(60);

    auto first = makeTask(server.url());
    first->setTag(11);
    manager.addTask(first);
    ASSERT_TRUE(waitFor([&] { return first->curSize() == at(0.25); }));
    auto second = makeTask(server.url("/file?second"), "second.bin");
    second->setCachePath(dir + "/second.cache");
    manager.addTask(second);
    manager.setConnectTimeout(5);  // for requests added from now on

    auto ops = manager.networkQueue().operations();
    ASSERT_EQ(ops.size(), 2u);
    const plat::http::FileRequest& request = *ops[0];
    EXPECT_EQ(request.tag(), 11);
    EXPECT_EQ(request.timeOutSeconds(), 60.0);
    EXPECT_EQ(request.numberOfTimesToRetryOnTimeout(), 1);
    EXPECT_TRUE(request.allowResumeForFileDownloads());
    EXPECT_EQ(request.downloadDestinationPath(), first->destinationPath());
    EXPECT_EQ(request.temporaryFileDownloadPath(), first->cachePath());
    auto listed = request.userInfo().find("task");
    ASSERT_NE(listed, request.userInfo().end());
    EXPECT_EQ(std::any_cast<ZKDownloadTaskRef>(listed->second), first);
    EXPECT_EQ(ops[1]->tag(), 0);

    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(second->state(), ZKDownloadTaskStateAdded);  // queued, not started
    EXPECT_EQ(delegate->countFor(second), 0);
    EXPECT_EQ(server.seen().size(), 1u);

    manager.removeTask(first);
    ASSERT_TRUE(waitFor([&] { return delegate->ended(second); }));
    EXPECT_EQ(second->state(), ZKDownloadTaskStateFinished);
    EXPECT_TRUE(sameBytes(readAll(second->destinationPath()), body));
    EXPECT_EQ(server.seen().size(), 2u);
    server.releaseStalls();
}

// removeAllTask cancels the running request and the queued one, empties the list and lets no
// event of either through; the partial file stays for a later download.
TEST_F(DownloadTest, RemoveAllTaskCancelsEverythingQuietly) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body, stallingAt(0.25));
    ZKDownloadManager& manager = newManager();
    manager.setMaxTaskCount(1);
    auto running = makeTask(server.url());
    manager.addTask(running);
    ASSERT_TRUE(waitFor([&] { return running->curSize() == at(0.25); }));
    // Several queued behind it: none may start while the queue is being reset.
    std::vector<ZKDownloadTaskRef> waiting;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "waiting" + std::to_string(i);
        waiting.push_back(makeTask(server.url("/file?" + name), name + ".bin"));
        waiting.back()->setCachePath(dir + "/" + name + ".cache");
        manager.addTask(waiting.back());
    }
    plat::RunLoop::main().runUntilIdle();
    const int runningEvents = delegate->countFor(running);

    manager.removeAllTask();
    EXPECT_TRUE(manager.taskArray().empty());
    // Both requests leave the queue (the stalled one would otherwise stay for ever).
    ASSERT_TRUE(waitFor([&] { return manager.networkQueue().operations().empty(); }));
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->countFor(running), runningEvents);
    EXPECT_EQ(running->state(), ZKDownloadTaskStateStarted);
    for (const auto& task : waiting) {
        EXPECT_EQ(delegate->countFor(task), 0);
        EXPECT_EQ(task->state(), ZKDownloadTaskStateAdded);
    }
    EXPECT_EQ(plat::fs::fileSize(running->cachePath()).value(), static_cast<std::uint64_t>(at(0.25)));
    EXPECT_FALSE(plat::fs::exists(running->destinationPath()));
    EXPECT_EQ(server.seen().size(), 1u);
    server.releaseStalls();
}

// A redirected request answers to its address before the redirect and to the one after it.
TEST_F(DownloadTest, RedirectedRequestIsADuplicateUnderBothAddresses) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body);
    LoopbackFileServer::Plan plan;
    plan.stallTimes = 1;
    plan.stallAt = 0.25;
    plan.redirectTo = server.url();
    server.setPlan(plan);
    ZKDownloadManager& manager = newManager();
    auto running = makeTask(server.url("/redirect"));
    manager.addTask(running);
    ASSERT_TRUE(waitFor([&] { return running->curSize() == at(0.25); }));

    for (const std::string& address : {server.url(), server.url("/redirect")}) {
        auto again = makeTask(address, "again.bin");
        again->setState(ZKDownloadTaskStateFailed);
        manager.addTask(again);
        EXPECT_EQ(again->state(), ZKDownloadTaskStateFailed) << address;  // turned away, unchanged
        EXPECT_EQ(manager.taskArray().size(), 1u) << address;
    }
    manager.removeTask(makeTask(server.url()));  // the address after the redirect
    EXPECT_EQ(running->state(), ZKDownloadTaskStateRemoved);
    EXPECT_TRUE(manager.taskArray().empty());
    server.releaseStalls();
}

// Two managers are never meant to share a partial file; if they do, the second download fails
// instead of writing into the file the first one is writing.
TEST_F(DownloadTest, PartialFileInUseByAnotherManagerIsLeftAlone) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body, stallingAt(0.25));
    ZKDownloadManager first, second;
    first.setDelegate(delegate);
    second.setDelegate(delegate);
    auto running = makeTask(server.url());
    first.addTask(running);
    ASSERT_TRUE(waitFor([&] { return running->curSize() == at(0.25); }));
    // A download that waits for the network has everything it received in its partial file.
    const auto partialSize = [&] {
        auto size = plat::fs::fileSize(running->cachePath());
        return size ? *size : std::uint64_t{0};
    };
    ASSERT_TRUE(waitFor([&] { return partialSize() == static_cast<std::uint64_t>(at(0.25)); }));

    auto intruder = makeTask(server.url(), "other.bin");
    ASSERT_TRUE(runToEnd(second, intruder));
    EXPECT_EQ(intruder->state(), ZKDownloadTaskStateFailed);
    EXPECT_EQ(server.seen().size(), 1u);
    // Untouched by the intruder (the writer may still hold the last bytes in its buffer).
    const std::uint64_t onDisk = plat::fs::fileSize(running->cachePath()).value();
    EXPECT_GT(onDisk, 0u);
    EXPECT_LE(onDisk, static_cast<std::uint64_t>(at(0.25)));
    EXPECT_EQ(onDisk, static_cast<std::uint64_t>(at(0.25)));
    EXPECT_EQ(running->state(), ZKDownloadTaskStateStarted);
    server.releaseStalls();
}

TEST_F(DownloadTest, TimeOutIsRetriedThenFails) {
    struct Case {
        int retries;
        bool finishes;
    };
    const Case cases[] = {{1, true}, {0, false}};
    const std::string body = makeFixture(kSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retries);
        LoopbackFileServer& server = serve(body, stallingAt(0.3));
        ZKDownloadManager& manager = newManager();
        manager.setConnectTimeout(1);
        manager.setRetryCount(c.retries);
        auto task = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, task));
        auto seen = server.seen();
        if (c.finishes) {
            EXPECT_EQ(task->state(), ZKDownloadTaskStateFinished);
            EXPECT_TRUE(sameBytes(readAll(task->destinationPath()), body));
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].range, "bytes=" + std::to_string(at(0.3)) + "-");
            EXPECT_EQ(task->curSize(), static_cast<std::int64_t>(kSize));
            EXPECT_EQ(delegate->count("failed", task), 0);
        } else {
            EXPECT_EQ(task->state(), ZKDownloadTaskStateFailed);
            ASSERT_NE(task->error(), nullptr);
            EXPECT_EQ(task->error()->domain, plat::kURLErrorDomain);
            EXPECT_EQ(task->error()->code, -1001);
            EXPECT_EQ(seen.size(), 1u);
            EXPECT_FALSE(plat::fs::exists(task->destinationPath()));
        }
        server.releaseStalls();
        plat::fs::removeFile(task->destinationPath());
    }
}

// A retry after a time-out whose reply starts the body again from byte 0: the sizes count only
// the attempt that produced the file, never more than the whole.
TEST_F(DownloadTest, RetryFromByteZeroCountsOnlyThatAttempt) {
    struct Case {
        const char* what;
        void (*change)(LoopbackFileServer::Plan&);
        std::vector<int> statuses;
    };
    const Case cases[] = {
        {"server ignores Range", [](LoopbackFileServer::Plan& p) { p.ignoreRange = true; }, {200, 200}},
        {"server answers 416", [](LoopbackFileServer::Plan& p) { p.answer416ToRange = true; }, {200, 416, 200}},
    };
    const std::string body = makeFixture(kSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackFileServer::Plan plan = stallingAt(0.3);
        c.change(plan);
        LoopbackFileServer& server = serve(body, plan);
        ZKDownloadManager& manager = newManager();
        manager.setConnectTimeout(1);
        manager.setRetryCount(1);
        auto task = makeTask(server.url());
        ASSERT_TRUE(runToEnd(manager, task));
        ASSERT_EQ(task->state(), ZKDownloadTaskStateFinished);
        EXPECT_TRUE(sameBytes(readAll(task->destinationPath()), body));
        std::vector<int> statuses;
        for (const auto& seen : server.seen()) statuses.push_back(seen.status);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(task->curSize(), static_cast<std::int64_t>(kSize));
        EXPECT_EQ(task->totalSize(), static_cast<std::int64_t>(kSize));
        EXPECT_DOUBLE_EQ(task->percent(), 100.0);
        server.releaseStalls();
        plat::fs::removeFile(task->destinationPath());
    }
}

TEST_F(DownloadTest, OnlyWebAddressesAreFetched) {
    const std::string body = makeFixture(4096);
    LoopbackFileServer& server = serve(body);
    writeAll(dir + "/secret.txt", "local secret");
    LoopbackFileServer::Plan plan;
    plan.redirectTo = "file://" + dir + "/secret.txt";
    server.setPlan(plan);
    struct Case {
        std::string url;
        bool plainHttp;
        std::int64_t code;
    };
    const Case cases[] = {
        {"file://" + dir + "/secret.txt", true, plat::http::kURLErrorUnsupportedURL},
        {"ftp://127.0.0.1/x", true, plat::http::kURLErrorUnsupportedURL},
        {server.url(), false, plat::http::kURLErrorUnsupportedURL},  // plain http not allowed
        {server.url("/redirect"), true, -1},                         // redirect to a local file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        plat::net::setPlainHttpAllowedForTesting(c.plainHttp);
        ZKDownloadManager& manager = newManager();
        auto task = makeTask(c.url);
        ASSERT_TRUE(runToEnd(manager, task));
        EXPECT_EQ(task->state(), ZKDownloadTaskStateFailed);
        ASSERT_NE(task->error(), nullptr);
        EXPECT_EQ(task->error()->code, c.code);
        EXPECT_FALSE(plat::fs::exists(task->destinationPath()));
    }
    EXPECT_EQ(server.seen().size(), 1u);  // only the redirect was asked for
}

namespace {
// A manager that tells the test when it has posted a progress callback.
class SignallingManager : public ZKDownloadManager {
public:
    void requestDidReceiveBytes(plat::http::FileRequest& r, std::int64_t bytes) override {
        ZKDownloadManager::requestDidReceiveBytes(r, bytes);
        std::lock_guard<std::mutex> lock(mutex);
        ++reports;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    int reports = 0;
};
}  // namespace

// Stopping every queue, as the process does before it ends, in the middle of a download: the
// call returns with the transfer thread gone, no event follows even when the server goes on,
// the partial file keeps what arrived, and a later request (the next run) continues it.
TEST_F(DownloadTest, StoppingAllQueuesEndsTransfersAndKeepsTheirPartialFiles) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body, stallingAt(0.5));
    ZKDownloadManager& stopped = newManager();
    auto task = makeTask(server.url());
    stopped.addTask(task);
    ASSERT_TRUE(waitFor([&] {
        auto seen = server.seen();
        return !seen.empty() && seen[0].sent == at(0.5) && task->curSize() == at(0.5);
    }));

    plat::http::stopAllRequestQueues();
    plat::RunLoop::main().runUntilIdle();  // what was posted before the stop
    const auto heard = delegate->events.size();
    server.releaseStalls();  // the stalled reply ends: nobody hears of it
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->events.size(), heard);
    EXPECT_FALSE(delegate->ended(task));
    EXPECT_TRUE(sameBytes(readAll(task->cachePath()), body.substr(0, at(0.5))));

    LoopbackFileServer::Plan plain;
    server.setPlan(plain);
    auto again = std::make_shared<ZKDownloadTask>();
    again->setUrlStr(server.url());
    again->setDestinationPath(task->destinationPath());
    again->setCachePath(task->cachePath());
    ZKDownloadManager next;
    next.setDelegate(delegate);
    ASSERT_TRUE(runToEnd(next, again));
    EXPECT_EQ(again->state(), ZKDownloadTaskStateFinished);
    EXPECT_TRUE(sameBytes(readAll(again->destinationPath()), body));
    EXPECT_EQ(server.seen().back().range, "bytes=" + std::to_string(at(0.5)) + "-");
}

// A keep-alive server on a raw loopback socket whose first reply says half the body's length
// and sends that half, but still owes the other half on that connection: it sends those bytes
// ahead of its answer to the next request there. Every other request gets the whole body. It
// numbers the connections it accepted and records each request with its connection.
class KeepAliveServer {
public:
    explicit KeepAliveServer(std::string body) : body_(std::move(body)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener_, 8) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~KeepAliveServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }
    struct Seen {
        int connection;
        std::string range;
    };
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void run() {
        std::vector<int> clients;
        std::map<int, std::string> pending;
        std::map<int, int> numberOf;
        std::map<int, std::string> owed;  // bytes of an earlier reply still to be sent
        int replies = 0, accepted = 0;
        while (!stopping_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    numberOf[c] = ++accepted;
                    clients.push_back(c);
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                const int c = fds[i].fd;
                char buffer[4096];
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(c);
                    clients.erase(std::find(clients.begin(), clients.end(), c));
                    pending.erase(c);
                    owed.erase(c);  // a later connection may get the same descriptor
                    continue;
                }
                std::string& in = pending[c];
                in.append(buffer, static_cast<std::size_t>(n));
                for (std::size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
                    const std::string head = in.substr(0, end);
                    in.erase(0, end + 4);
                    std::string range;
                    if (const std::size_t r = head.find("\r\nRange: "); r != std::string::npos)
                        range = head.substr(r + 9, head.find("\r\n", r + 9) - r - 9);
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        seen_.push_back({numberOf[c], range});
                    }
                    const bool first = replies++ == 0;
                    const std::size_t claimed = first ? body_.size() / 2 : body_.size();
                    std::string reply = owed[c] + "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(claimed) +
                                        "\r\nContent-Type: application/octet-stream\r\n\r\n" + body_.substr(0, claimed);
                    owed[c] = first ? body_.substr(claimed) : std::string();
                    (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
        }
        for (int c : clients) ::close(c);
    }

    std::string body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// A file transfer never lends its connection to the next request: here the server is still
// sending the rest of the first reply there (more than its Content-Length said), and the retry
// gets a connection of its own and the whole file.
TEST_F(DownloadTest, AConnectionLeftMidReplyIsNotReused) {
    const std::string body = makeFixture(64 * 1024);
    KeepAliveServer server(body);
    ZKDownloadManager& manager = newManager();
    auto first = makeTask(server.url());
    ASSERT_TRUE(runToEnd(manager, first));
    auto second = makeTask(server.url(), "again.bin");
    ASSERT_TRUE(runToEnd(manager, second));
    EXPECT_EQ(second->state(), ZKDownloadTaskStateFinished)
        << (second->error() ? second->error()->localizedDescription() : "");
    EXPECT_TRUE(sameBytes(readAll(second->destinationPath()), body));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].connection, seen[0].connection);
}

TEST_F(DownloadTest, DestroyedManagerGetsNoPendingCallbacks) {
    const std::string body = makeFixture(kSize);
    LoopbackFileServer& server = serve(body, stallingAt(0.5));
    auto task = makeTask(server.url());
    {
        SignallingManager manager;
        manager.setDelegate(delegate);
        manager.addTask(task);
        std::unique_lock<std::mutex> lock(manager.mutex);
        // Everything up to the stall has arrived and its callbacks are posted, not run.
        ASSERT_TRUE(manager.cv.wait_for(lock, std::chrono::seconds(15), [&] { return task->curSize() == at(0.5); }));
        EXPECT_GT(manager.reports, 0);
    }  // destroyed with its callbacks pending and its request still open
    plat::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(plat::fs::exists(task->destinationPath()));
}
