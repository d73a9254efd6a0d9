// The HTTP operation layer against a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "TestSupport.h"
#include "ZKHttpOperationManager.h"
#include "ZKHttpRequestOperation.h"
#include "platform/runtime/Dispatch.h"
#include "platform/net/NetPolicy.h"

namespace {

using qtest::Collector;
using qtest::Gate;
using qtest::LogWatch;
using qtest::LoopbackServer;
using Op = ZKHttpRequestOperation;

// A success fills body and leaves code at 0; a failure fills code and failingUrl and leaves body
// empty. makeOp fills the fields by position, so their order matters.
struct Outcome {
    bool success = false;
    plat::Data body;
    std::int64_t code = 0;
    std::string failingUrl;
};

// Records an operation's change announcements ("will isReady", "did isFinished", ...).
class Announcements {
public:
    // The observer keeps a pointer to this object, which therefore has to outlive any further
    // state change of op. Changes made before this call are not recorded.
    void watch(const ZKHttpRequestOperation::Ptr& op)
    {
        op->addStateObserver([this](bool will, const char* key) {
            std::lock_guard<std::mutex> l(m_);
            changes_.push_back(std::string(will ? "will " : "did ") + key);
        });
    }
    // Hands over the recorded changes and empties the list in one locked step, so the next call
    // reports just what happened since this one.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> l(m_);
        return std::exchange(changes_, {});
    }

private:
    // Changes can be announced on the network thread while the test thread reads them.
    std::mutex m_;
    std::vector<std::string> changes_;
};

// An operation whose callbacks land in `out`.
Op::Ptr makeOp(const std::string& url, Collector<Outcome>& out, plat::Data body = {}, double timeout = 20.0)
{
    // Both callbacks hold a reference to the collector, so it must stay alive until the operation
    // has reported. Exactly one of them is expected to run per operation, and tests check this
    // through the collector's size.
    return Op::initWithPostUrl(
        url, std::move(body), {},
        [&out](const Op::Ptr&, const plat::Data& data) { out.add({true, data, 0, {}}); },
        [&out](const Op::Ptr&, const NetError& e) { out.add({false, {}, e.code, e.failingUrl}); }, timeout);
}

class OperationTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so background work still pending ends while
    // plainHttp is in place.
    void TearDown() override { plat::waitGlobalIdle(); }

    // The loopback servers speak plain HTTP, which the network layer refuses unless it is allowed.
    // PlainHttpRefusedUnlessAllowed turns this off again for itself.
    qtest::PlainHttpSwitch plainHttp{true};
};

TEST(OperationStates, TransitionTable)
{
    // from, to, cancelled -> valid
    struct Case { std::int64_t from, to; bool cancelled, valid; };
    // 1 is ready, 2 executing and 3 finished, as the key paths below show. Finished is final, even
    // for a cancelled operation. Executing leads only to finished. Ready leads to executing, and
    // straight to finished only when cancelled, which is the path of an operation cancelled before
    // its start. From a number outside 1 to 3, the rows expect a move to a known state to be
    // valid, but 0 to 4 is not.
    const Case cases[] = {
        {3, 1, false, false}, {3, 2, false, false}, {3, 3, false, false}, {3, 3, true, false},
        {2, 1, false, false}, {2, 2, false, false}, {2, 3, false, true},  {2, 3, true, true},
        {1, 1, false, false}, {1, 2, false, true},  {1, 2, true, true},   {1, 3, false, false},
        {1, 3, true, true},   {0, 1, false, true},  {0, 2, false, true},  {0, 3, false, true},
        {7, 3, true, true},   {-1, 2, false, true}, {0, 4, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZKStateTransitionIsValid(c.from, c.to, c.cancelled), c.valid)
            << "from " << c.from << " to " << c.to << " cancelled " << c.cancelled;
    }
    EXPECT_STREQ(ZKKeyPathFromOperationState(1), "isReady");
    EXPECT_STREQ(ZKKeyPathFromOperationState(2), "isExecuting");
    EXPECT_STREQ(ZKKeyPathFromOperationState(3), "isFinished");
    // A number without a key path of its own falls back to "state".
    EXPECT_STREQ(ZKKeyPathFromOperationState(0), "state");
}

TEST_F(OperationTest, ErrorReplyBodyReachesSuccessWithAnnouncementsInOrder)
{
    LoopbackServer srv;
    Collector<std::string> bodies;
    srv.server().Post("/i", [&](const httplib::Request& req, httplib::Response& res) {
        bodies.add(req.body);
        // An HTTP error status still counts as a success: the reply arrived, and the caller finds
        // 500 in the response. The failure callback is for requests that got no usable reply.
        res.status = 500;
        res.set_content("server broke", "text/plain");
    });
    srv.start();
    LogWatch log;

    Collector<Outcome> out;
    // The zero byte in the middle shows that the body is sent by its length; treated as a C string
    // it would stop after "key".
    plat::Data body = {'k', 'e', 'y', 0, 1};
    auto op = makeOp(srv.base() + "/i", out, body);
    std::vector<std::string> changes;
    std::mutex changesMutex;
    op->addStateObserver([&](bool will, const char* key) {
        std::lock_guard<std::mutex> l(changesMutex);
        changes.push_back(std::string(will ? "will " : "did ") + key);
    });
    // A new operation is ready as soon as it is made, so becoming ready is not among the changes
    // recorded here.
    EXPECT_EQ(op->state(), 1);
    // The default tag is the operation's own address, which differs between operations alive at
    // the same time.
    EXPECT_EQ(op->tag(), reinterpret_cast<std::uintptr_t>(op.get()));
    ZKHttpOperationManager manager;
    manager.addOperation(op);

    ASSERT_TRUE(out.waitFor(1));
    Outcome o = out.items()[0];
    EXPECT_TRUE(o.success);
    EXPECT_EQ(std::string(o.body.begin(), o.body.end()), "server broke");
    // The length 5 is needed, as a plain literal would end at the zero byte and compare just
    // "key".
    EXPECT_EQ(bodies.items()[0], std::string("key\0\1", 5));
    EXPECT_TRUE(op->isFinished());
    ASSERT_TRUE(op->response());
    EXPECT_EQ(op->response()->statusCode, 500);
    {
        // The observer may have been called on another thread, so the list is read under its lock.
        std::lock_guard<std::mutex> l(changesMutex);
        // A move announces both keys before the state changes and both after it: the new state's
        // key opens and closes the group, with the old state's pair inside. Here that is ready to
        // executing, then executing to finished.
        EXPECT_EQ(changes, (std::vector<std::string>{
                               "will isExecuting", "will isReady", "did isReady", "did isExecuting",
                               "will isFinished", "will isExecuting", "did isExecuting", "did isFinished"}));
    }
    EXPECT_TRUE(log.contains("test NSMutableURLRequest"));
    EXPECT_TRUE(log.contains("-[ZKHttpRequestOperation connection:didReceiveData:]"));
    EXPECT_TRUE(log.contains("-[ZKHttpRequestOperation connectionDidFinishLoading:]"));
    // The request body (it carries the application key) is never printed.
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("key"), std::string::npos) << line;
    const std::string d = op->description();
    EXPECT_NE(d.find("state: isFinished, cancelled: NO request: POST " + srv.base() + "/i"), std::string::npos) << d;
    EXPECT_EQ(d.find("key"), std::string::npos);

    // Waits for the remaining background work, so that a second callback would have arrived before
    // the size is checked.
    plat::waitGlobalIdle();
    EXPECT_EQ(out.size(), 1u);
    // Gives up the test's own reference. The dealloc line can appear only when the queue and the
    // network side have let go too, so this also shows that nothing keeps a finished operation
    // alive.
    op.reset();
    EXPECT_TRUE(log.waitForLine("-[ZKHttpRequestOperation dealloc]"));

    // Every connection ran on one thread of that name.
    int named = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named += (name == "ZKNetworkEngine");
    }
    EXPECT_EQ(named, 1);
}

TEST_F(OperationTest, CancelBeforeStartFailsWithoutConnecting)
{
    LoopbackServer srv;
    // Atomic because the handler runs on a server thread.
    std::atomic<int> hits{0};
    srv.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) { ++hits; res.set_content("x", "text/plain"); });
    srv.start();

    Collector<Outcome> out;
    auto op = makeOp(srv.base() + "/i", out);
    Announcements changes;
    changes.watch(op);
    // Cancelling an operation that has not started only marks it. It stays ready, and it finishes
    // with the error once the manager has taken it.
    op->cancel();
    EXPECT_TRUE(op->isCancelled());
    EXPECT_TRUE(op->isReady());
    ZKHttpOperationManager manager;
    manager.addOperation(op);
    ASSERT_TRUE(out.waitFor(1));
    // Ready straight to finished, never executing.
    EXPECT_EQ(changes.take(), (std::vector<std::string>{"will isCancelled", "did isCancelled", "will isFinished",
                                                        "will isReady", "did isReady", "did isFinished"}));
    EXPECT_FALSE(out.items()[0].success);
    // -999 is the NSURLErrorDomain code for a cancelled request.
    EXPECT_EQ(out.items()[0].code, -999);
    EXPECT_EQ(out.items()[0].failingUrl, srv.base() + "/i");
    EXPECT_TRUE(op->isFinished());
    ASSERT_TRUE(op->error());
    EXPECT_EQ(op->error()->domain, "NSURLErrorDomain");

    // Cancelling again, or a finished operation, changes nothing.
    op->cancel();
    plat::waitGlobalIdle();
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(changes.take().empty());
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(OperationTest, CancelMidBodyFailsPromptlyAndOnce)
{
    LoopbackServer srv;
    // Holds the reply half sent, so that the cancel is sure to fall in the middle of the body.
    Gate release{qtest::kWait};
    srv.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) {
        // The provider is called again for each further piece. The call at offset 0 sends the 10
        // bytes of "first part"; the next one, at offset 10, blocks on the gate.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("first part", 10);
            release.wait();
            sink.write("late", 4);
            sink.done();
            return true;
        });
    });
    srv.start();
    LogWatch log;

    Collector<Outcome> out;
    auto op = makeOp(srv.base() + "/i", out);
    ZKHttpOperationManager manager;
    manager.addOperation(op);
    // Once this line is logged, part of the body has arrived and the operation is executing.
    // Cancelling earlier could hit a request still being connected.
    ASSERT_TRUE(log.waitForLine("-[ZKHttpRequestOperation connection:didReceiveData:]"));
    EXPECT_TRUE(op->isExecuting());

    Announcements changes;
    // Watching starts this late so that the start's own changes are left out of the list compared
    // below.
    changes.watch(op);
    op->cancel();  // from the test thread, not the network thread
    // The state is already finished when cancel() returns; the failure callback may follow later,
    // which is why it is waited for.
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(changes.take(), (std::vector<std::string>{"will isCancelled", "did isCancelled", "will isFinished",
                                                        "will isExecuting", "did isExecuting", "did isFinished"}));
    ASSERT_TRUE(out.waitFor(1));
    EXPECT_EQ(out.items()[0].code, -999);
    EXPECT_TRUE(log.contains(
        "-[ZKHttpRequestOperation connection:didFailWithError:]:Error Domain=NSURLErrorDomain Code=-999 \"cancelled\""));

    // The gate opens before the server stops, as the handler would otherwise still be blocked in
    // it. The late bytes then get their chance to cause a second callback or a finish line, and
    // the checks below expect neither.
    release.open();
    srv.stop();
    plat::waitGlobalIdle();
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(log.count("-[ZKHttpRequestOperation connectionDidFinishLoading:]"), 0u);
}

TEST_F(OperationTest, SixRequestsNeverMoreThanFiveAtTheServer)
{
    LoopbackServer srv;
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m. released counts how many handlers may answer, in order of arrival.
    int active = 0, maxActive = 0, arrived = 0, released = 0;
    srv.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock<std::mutex> l(m);
        const int me = arrived++;
        ++active;
        maxActive = std::max(maxActive, active);
        cv.notify_all();
        // Handler number me waits until released exceeds me: released = 1 frees only handler 0,
        // and released = 6 frees all six.
        cv.wait_for(l, qtest::kWait, [&] { return released > me; });
        // Counted down before the reply goes out, so the request that takes the freed place cannot
        // be counted together with this one.
        --active;
        res.set_content("ok", "text/plain");
    });
    srv.start();

    Collector<Outcome> out;
    ZKHttpOperationManager manager;
    EXPECT_EQ(manager.maxTaskCount(), 5u);
    std::vector<Op::Ptr> ops;
    for (int i = 0; i < 6; ++i) ops.push_back(makeOp(srv.base() + "/i", out));
    for (auto& op : ops) manager.addOperation(op);

    {
        std::unique_lock<std::mutex> l(m);
        // Five handlers are now held at the server, so the manager has filled its limit and the
        // sixth operation cannot have started.
        ASSERT_TRUE(cv.wait_for(l, qtest::kWait, [&] { return arrived == 5; }));
    }
    EXPECT_TRUE(ops[5]->isReady());  // the sixth waits in the queue
    // Running operations stay in the queue until they finish, so five running and one waiting make
    // six.
    EXPECT_EQ(manager.operationQueue().operations().size(), 6u);
    {
        std::lock_guard<std::mutex> l(m);
        // One answer frees one place, which is enough for the sixth request to arrive.
        released = 1;  // let the first one answer
        cv.notify_all();
    }
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, qtest::kWait, [&] { return arrived == 6; }));
        released = 6;
        cv.notify_all();
    }
    ASSERT_TRUE(out.waitFor(6));
    for (auto& o : out.items()) EXPECT_TRUE(o.success);
    std::lock_guard<std::mutex> l(m);
    // Exactly 5 checks both sides: the limit was never passed, and it was fully used.
    EXPECT_EQ(maxActive, 5);
}

TEST_F(OperationTest, OnlyTheGivenCallbackRuns)
{
    LoopbackServer srv;
    srv.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    srv.start();
    LogWatch log;
    ZKHttpOperationManager manager;

    // Stays empty if all goes well; otherwise 1 or 2 tells which callback ran wrongly.
    Collector<int> calls;
    {
        // Success with only a failure callback: nothing is called.
        auto a = Op::initWithPostUrl(srv.base() + "/i", {}, {}, nullptr, [&](const Op::Ptr&, const NetError&) { calls.add(1); });
        // Failure with only a success callback: the failure is not reported as a success.
        auto b = Op::initWithPostUrl(srv.base() + "/i", {}, {}, [&](const Op::Ptr&, const plat::Data&) { calls.add(2); }, nullptr);
        manager.addOperation(a);
        // Cancelled before it is added, so b fails without needing the server to do anything.
        b->cancel();
        manager.addOperation(b);
    }
    // Each operation lives until its completion handling is over.
    ASSERT_TRUE(log.waitForCount("-[ZKHttpRequestOperation dealloc]", 2));
    EXPECT_EQ(calls.size(), 0u);
}

TEST_F(OperationTest, TransportFailuresAreNegativeAndDistinct)
{
    // A stalling server: the request times out.
    LoopbackServer stall;
    Gate release{qtest::kWait};
    stall.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) {
        release.wait();
        res.set_content("late", "text/plain");
    });
    stall.start();
    // A port with nobody listening.
    const std::string goneUrl = "http://127.0.0.1:" + std::to_string(qtest::unusedLoopbackPort()) + "/i";
    // A body over the limit.
    LoopbackServer big;
    big.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(64 * 1024, 'x'), "application/octet-stream");
    });
    big.start();

    ZKHttpOperationManager manager;
    Collector<Outcome> timedOut, refused, tooBig;
    manager.addOperation(makeOp(stall.base() + "/i", timedOut, {}, 0.3));
    manager.addOperation(makeOp(goneUrl, refused));
    auto bigOp = makeOp(big.base() + "/i", tooBig);
    // The reply has 64 * 1024 = 65536 bytes, far above this limit of 1000.
    bigOp->setMaxResponseBytes(1000);
    manager.addOperation(bigOp);

    ASSERT_TRUE(timedOut.waitFor(1));
    ASSERT_TRUE(refused.waitFor(1));
    ASSERT_TRUE(tooBig.waitFor(1));
    // The codes are those of NSURLErrorDomain: -1001 timed out, -1004 cannot connect to the host,
    // -1103 reply larger than allowed.
    EXPECT_EQ(timedOut.items()[0].code, -1001);
    EXPECT_EQ(refused.items()[0].code, -1004);
    EXPECT_EQ(tooBig.items()[0].code, -1103);
    // Lets the stalled handler return before the server is taken down at the end of the test.
    release.open();
}

TEST_F(OperationTest, PlainHttpRefusedUnlessAllowed)
{
    LoopbackServer srv;
    std::atomic<int> hits{0};
    srv.server().Post("/i", [&](const httplib::Request&, httplib::Response& res) { ++hits; res.set_content("x", "text/plain"); });
    srv.start();
    // Undoes what the fixture allowed, so the same kind of address that works in the other tests
    // is refused here.
    plat::net::setPlainHttpAllowedForTesting(false);
    Collector<Outcome> out;
    ZKHttpOperationManager manager;
    manager.addOperation(makeOp(srv.base() + "/i", out));
    // A scheme other than HTTP is refused with the same code, -1002, the one for an unsupported
    // URL.
    manager.addOperation(makeOp("file:///etc/passwd", out));
    ASSERT_TRUE(out.waitFor(2));
    for (auto& o : out.items()) EXPECT_EQ(o.code, -1002);
    EXPECT_EQ(hits.load(), 0);
}

TEST_F(OperationTest, CancelByTagCancelsOnlyTheFirstMatch)
{
    ZKHttpOperationManager manager;
    // With no place to run, the three operations stay where the tag search looks for them, and
    // their address is never contacted.
    manager.setMaxTaskCount(0);  // nothing starts: the operations stay queued
    Collector<Outcome> out;
    auto a = makeOp("http://127.0.0.1:9/i", out);
    auto b = makeOp("http://127.0.0.1:9/i", out);
    auto c = makeOp("http://127.0.0.1:9/i", out);
    // The tag is unsigned, so -7 is stored as 2^64 - 7. The search below is given -7 and has to
    // match that value.
    b->setTag(static_cast<std::uint64_t>(-7));
    c->setTag(static_cast<std::uint64_t>(-7));
    manager.addOperation(a);
    manager.addOperation(b);
    manager.addOperation(c);
    manager.cancelOperationWithTag(12345);
    EXPECT_FALSE(a->isCancelled() || b->isCancelled() || c->isCancelled());
    // b and c share the tag; b was added first and is the one cancelled.
    manager.cancelOperationWithTag(-7);
    EXPECT_FALSE(a->isCancelled());
    EXPECT_TRUE(b->isCancelled());
    EXPECT_FALSE(c->isCancelled());
    // A cancelled operation reports its failure even though the limit of 0 keeps others from
    // starting.
    ASSERT_TRUE(out.waitFor(1));
    EXPECT_EQ(out.items()[0].code, -999);
    manager.cancelAllOperation();
    ASSERT_TRUE(out.waitFor(3));
    for (auto& o : out.items()) EXPECT_EQ(o.code, -999);
}

}  // namespace
