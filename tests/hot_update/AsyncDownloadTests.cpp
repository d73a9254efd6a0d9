// The background download against a loopback server, with frames driven by hand through the
// director's main loop on a manual clock and a script engine stand-in that records the
// script strings it is asked to run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AsyncDownload.h"
#include "CCApplication.h"
#include "CCDirector.h"
#include "CCScriptSupport.h"
#include "Gate.h"
#include "RecordingScriptEngine.h"
#include "EngineShutdown.h"
#include "HotUpdateFixture.h"
#include "LuaAssetsUtil.h"
#include "LuaAssetsUtilBinding.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

using qtest::readFile;
using qtest::writeFile;

namespace {

// Holds a handler until the test lets it go (or 20 s pass, so nothing hangs).
using qtest::Gate;

using qtest::RecordingScriptEngine;

// The application as a restart relaunches it: the launch brings up fresh scripts.
class RelaunchingApplication : public cocos2d::CCApplication {
public:
    // The callable must not be empty, because applicationDidFinishLaunching calls it without a
    // check. In these tests it installs a fresh script engine.
    explicit RelaunchingApplication(std::function<void()> launch) : launch_(std::move(launch)) {}
    bool applicationDidFinishLaunching() override
    {
        launch_();
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

private:
    std::function<void()> launch_;
};

// Scripts are compared as text, so this must match the report character for character. %f writes
// six decimals: progress(0, 0) gives "__asyncDownloadProgress(0.000000,0.000000)".
std::string progress(double now, double total)
{
    char text[256];
    std::snprintf(text, sizeof text, "__asyncDownloadProgress(%f,%f)", now, total);
    return text;
}

// Two threads meet here. The worker moves the bytes and sets the outcome, but the scripts hear of
// it only inside frame(), on the test's own thread, so a test can stop between the end of a
// transfer and its report.
class AsyncDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is a member of the fixture, so TearDown has to take it out again before the
        // fixture goes.
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
        httplib::Server& s = server.server();
        s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
        });
        // Half of the body, then the rest once the test opens the gate.
        s.Get("/gated", [this](const httplib::Request&, httplib::Response& res) {
            // The full length is announced at once, so the total is known while the body is
            // incomplete. The first call, at offset 0, sends 524288 bytes; the next one starts at
            // that offset, waits for the gate and sends the other half.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write(body.data(), half());
                                         gate.wait();
                                         return sink.write(body.data() + offset, body.size() - offset);
                                     });
        });
        // No answer at all until the test opens the gate.
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            gate.wait();
            res.set_content(body, "application/octet-stream");
        });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write(body.data(), 1000);
                                         gate.wait();
                                         // Returning false ends the answer short of its announced
                                         // length, so this route never gives a complete body.
                                         return false;
                                     });
        });
        s.Get("/404", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not found page", "text/html");
        });
        s.Get("/500", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("error page", "text/html");
        });
        // Redirects to a route that would succeed, so a download that followed it would complete
        // instead of failing.
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
        s.Get("/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("the other body", "application/octet-stream");
        });
        server.start();
        bindAsyncDownloadToScripts();
        installEngine();
    }

    void TearDown() override
    {
        // With the gate closed the wait for the worker would last until the gate gives up by
        // itself.
        gate.open();
        // Leave the process's one download idle for the next test.
        download().waitForWorkerForTesting();
        // The worker's end alone does not make the download idle; the frame that reports the
        // outcome does. Left unreported, it would make the next test's start fail.
        frame();
        EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
        // The script engine writes into `events`, so it has to be gone before the fixture's
        // members are destroyed.
        qtest::endDirectorAndScriptEngine();
        server.stop();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
    }

    RecordingScriptEngine* installEngine()
    {
        // The manager takes ownership, so the returned pointer is good only until another engine
        // is set or a restart drops this one. Every engine writes to the same event list.
        auto* engine = new RecordingScriptEngine(&events);
        cocos2d::CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
        return engine;
    }

    // One frame of the director: the scheduler runs every update target.
    void frame()
    {
        // The manual clock stands still by itself, so each frame has to move it before the main
        // loop looks at the time.
        clock.advanceSeconds(1.0 / 60);
        cocos2d::CCDirector::sharedDirector()->mainLoop();
    }

    // Waits (bounded) until the worker has received at least `bytes`.
    bool waitForReceived(double bytes)
    {
        // The deadline uses the real clock: the manual one does not move in this loop and would
        // never reach it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (download().getNow() < bytes) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::size_t half() const { return body.size() / 2; }
    static AsyncDownload& download() { return AsyncDownload::shared(); }

    // The body and the gate are declared before the server, so they are still there while the
    // server and its handlers go away.
    plat::ManualClock clock;
    qtest::Sandbox sandbox;
    qtest::PlainHttpSwitch plainHttp{true};
    const std::string body = qtest::patternBytes(1024 * 1024);
    Gate gate;
    qtest::LoopbackServer server;
    std::vector<std::string> events;  // what the script engine was asked
    // The script strings run, in order.
    std::vector<std::string> scripts() const { return qtest::scriptsRun(events); }
    plat::LogCapture log;
    LuaAssetsUtil* util = LuaAssetsUtil::sharedLuaAsstsUtil();
};

TEST_F(AsyncDownloadTest, ProgressEveryFrameThenCompletionOnce)
{
    writeFile(sandbox / "pkg.bin", "old");
    ASSERT_TRUE(util->asyncDownload(server.url("/gated"), "pkg.bin"));
    ASSERT_TRUE(waitForReceived(static_cast<double>(half())));

    // The gate keeps the count at 524288 of 1048576, so both frames must report the same numbers;
    // progress is sent per frame and not per change.
    frame();
    frame();
    const std::string halfway = progress(static_cast<double>(half()), static_cast<double>(body.size()));
    EXPECT_EQ(scripts(), (std::vector<std::string>{halfway, halfway}));
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old") << "nothing replaces the file before the end";

    gate.open();
    download().waitForWorkerForTesting();
    EXPECT_EQ(download().getState(), AsyncDownload::kStateCompleted);
    // Clearing after the worker has ended leaves only what the following frames report, so the
    // exact comparison also shows that no progress call goes with the completion.
    events.clear();
    frame();
    EXPECT_EQ(scripts(), std::vector<std::string>{"__asyncDownloadComplete()"});
    EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
    frame();
    EXPECT_EQ(scripts().size(), 1u) << "reported once";
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), body);
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("responseInfo: 200"));
}

TEST_F(AsyncDownloadTest, ProgressNumbersStartFromZeroAtEachStart)
{
    ASSERT_TRUE(util->asyncDownload(server.url("/file"), "first.bin"));
    download().waitForWorkerForTesting();
    frame();
    // The count keeps its last value after the download has become idle. The next start therefore
    // has to reset it, or its first progress call would show the old megabyte.
    EXPECT_EQ(download().getNow(), static_cast<double>(body.size()));

    events.clear();
    // This route has sent nothing yet, not even a length, so the total is 0 along with the count.
    ASSERT_TRUE(util->asyncDownload(server.url("/held"), "second.bin"));
    frame();
    EXPECT_EQ(scripts(), std::vector<std::string>{progress(0, 0)});
}

TEST_F(AsyncDownloadTest, FailuresAreReportedAndKeepTheOldFile)
{
    // The redirect counts as a failure like the two error codes: it is not followed, and the old
    // file stays.
    for (const char* route : {"/404", "/500", "/moved"}) {
        SCOPED_TRACE(route);
        writeFile(sandbox / "pkg.bin", "old");
        events.clear();
        ASSERT_TRUE(util->asyncDownload(server.url(route), "pkg.bin"));
        download().waitForWorkerForTesting();
        frame();
        EXPECT_EQ(scripts().back(), "__asyncDownloadFail()");
        EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
        EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
        EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    }
    EXPECT_TRUE(log.contains("responseInfo: 404"));
    EXPECT_TRUE(log.contains("responseInfo: 500"));
    EXPECT_TRUE(log.contains("responseInfo: 302"));
}

TEST_F(AsyncDownloadTest, OneDownloadAtATimeAndNoneFromInsideTheReport)
{
    ASSERT_TRUE(util->asyncDownload(server.url("/held"), "a.bin"));
    EXPECT_FALSE(util->asyncDownload(server.url("/file"), "b.bin")) << "one runs already";

    std::vector<bool> startedInside;
    RecordingScriptEngine* engine = installEngine();
    // Tries to start a download from within the completion call. The state turns idle only after
    // the script has returned, so this start is refused.
    engine->onExecute = [&](const std::string& text) {
        if (text == "__asyncDownloadComplete()") startedInside.push_back(util->asyncDownload(server.url("/file"), "c.bin"));
    };
    gate.open();
    download().waitForWorkerForTesting();
    frame();
    EXPECT_EQ(startedInside, std::vector<bool>{false});
    EXPECT_EQ(readFile(sandbox / "a.bin"), body);
    EXPECT_FALSE(plat::fs::exists(sandbox / "b.bin"));
    // TearDown's frame reports the last download after this test's locals are gone, so the
    // callback that refers to them has to be dropped here.
    engine->onExecute = nullptr;

    EXPECT_TRUE(util->asyncDownload(server.url("/file"), "c.bin")) << "idle once the report has run";
}

TEST_F(AsyncDownloadTest, RefusedAddressesAndPathsStartNothing)
{
    {
        // The switch is off for this one call only, so the refusals below have causes of their
        // own: a file address and a path that leads out of the writable folder.
        qtest::PlainHttpSwitch off(false);
        EXPECT_FALSE(util->asyncDownload(server.url("/file"), "a.bin"));
    }
    EXPECT_FALSE(util->asyncDownload("file:///etc/hostname", "a.bin"));
    EXPECT_FALSE(util->asyncDownload(server.url("/file"), "../a.bin"));
    frame();
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
}

TEST_F(AsyncDownloadTest, FailedThreadStartLeavesItIdle)
{
    // The failure is used up by the next start, so the same call further down succeeds.
    AsyncDownload::failNextThreadStartForTesting();
    EXPECT_FALSE(util->asyncDownload(server.url("/file"), "a.bin"));
    EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
    frame();
    EXPECT_TRUE(scripts().empty()) << "no progress for a download that never ran";

    ASSERT_TRUE(util->asyncDownload(server.url("/file"), "a.bin"));
    download().waitForWorkerForTesting();
    frame();
    EXPECT_EQ(scripts().back(), "__asyncDownloadComplete()");
}

TEST_F(AsyncDownloadTest, DirectorRestartBetweenTwoDownloads)
{
    ASSERT_TRUE(util->asyncDownload(server.url("/file"), "a.bin"));
    download().waitForWorkerForTesting();
    frame();
    EXPECT_EQ(scripts().back(), "__asyncDownloadComplete()");

    // The restart drops everything scheduled and the script engine; new scripts come up.
    cocos2d::CCDirector::sharedDirector()->restartDirector();
    // restartDirector() only asks for the restart and this frame carries it out. The new engine
    // goes in afterwards because the restart drops the one that is set.
    frame();
    installEngine();
    events.clear();

    ASSERT_TRUE(util->asyncDownload(server.url("/file"), "b.bin"));
    download().waitForWorkerForTesting();
    frame();
    EXPECT_EQ(scripts().back(), "__asyncDownloadComplete()") << "the object scheduled itself again";
    EXPECT_EQ(readFile(sandbox / "b.bin"), body);
}

TEST_F(AsyncDownloadTest, DirectorRestartDuringADownloadStillReportsToTheRelaunchedScripts)
{
    // The launch callback puts in the new engine as part of the restart, so this test installs
    // none by hand.
    RelaunchingApplication app([this] { installEngine(); });
    ASSERT_TRUE(util->asyncDownload(server.url("/held"), "a.bin"));
    cocos2d::CCDirector::sharedDirector()->restartDirector();
    frame();  // the restart: everything scheduled goes, the scripts come up again
    events.clear();
    // Only this frame counts: the events of the restart itself were cleared above, and the held
    // route still has no numbers to show.
    frame();
    EXPECT_EQ(scripts(), std::vector<std::string>{progress(0, 0)}) << "progress goes on after the restart";

    gate.open();
    download().waitForWorkerForTesting();
    events.clear();
    frame();
    EXPECT_EQ(scripts(), std::vector<std::string>{"__asyncDownloadComplete()"}) << "without a new asyncDownload";
    EXPECT_EQ(readFile(sandbox / "a.bin"), body);
    EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
    EXPECT_TRUE(util->asyncDownload(server.url("/file"), "b.bin"));
}

TEST_F(AsyncDownloadTest, OutcomeUnreportedAtARestartGoesToTheRelaunchedScripts)
{
    RelaunchingApplication app([this] { installEngine(); });
    // A success and a failure both have to survive the restart, and each must be reported exactly
    // once in the frame that follows.
    for (const char* route : {"/file", "/404"}) {
        SCOPED_TRACE(route);
        ASSERT_TRUE(util->asyncDownload(server.url(route), "a.bin"));
        download().waitForWorkerForTesting();  // ended, its outcome not reported yet
        cocos2d::CCDirector::sharedDirector()->restartDirector();
        events.clear();
        frame();
        const std::string expected = std::string(route) == "/file" ? "__asyncDownloadComplete()" : "__asyncDownloadFail()";
        EXPECT_EQ(scripts(), std::vector<std::string>{expected});
        EXPECT_EQ(download().getState(), AsyncDownload::kStateIdle);
    }
}

TEST_F(AsyncDownloadTest, ABackgroundAndASynchronousDownloadToOnePathNeverMix)
{
    ASSERT_TRUE(util->asyncDownload(server.url("/gated"), "pkg.bin"));
    ASSERT_TRUE(waitForReceived(static_cast<double>(half())));

    // While the background one has half of its body written, a synchronous one to the same
    // path runs to its end: it has its own partial file and puts only its own body in place.
    EXPECT_TRUE(util->syncDownload(server.url("/other"), "pkg.bin"));
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "the other body");

    gate.open();
    download().waitForWorkerForTesting();
    frame();
    EXPECT_EQ(scripts().back(), "__asyncDownloadComplete()");
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), body) << "the complete background body, nothing of the other";
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
}

TEST_F(AsyncDownloadTest, APlantedFolderLinkFailsTheDownload)
{
    ASSERT_TRUE(plat::fs::createDirectories(sandbox.outside("outside")));
    ASSERT_EQ(::symlink(sandbox.outside("outside").c_str(), (sandbox / "link").c_str()), 0);
    // The start succeeds because the name itself stays inside the writable folder; unlike
    // "../a.bin", the link is caught only while the worker runs, so the failure arrives as a
    // report.
    ASSERT_TRUE(util->asyncDownload(server.url("/file"), "link/x"));
    download().waitForWorkerForTesting();
    frame();
    EXPECT_EQ(scripts().back(), "__asyncDownloadFail()");
    EXPECT_TRUE(plat::fs::list(sandbox.outside("outside")).value().empty());
}

TEST_F(AsyncDownloadTest, GoingAwayStopsARunningWorker)
{
    writeFile(sandbox / "pkg.bin", "old");
    {
        // A download of its own, so the shared one stays idle and TearDown's check of it still
        // holds. start() takes the full path here, not a name relative to the writable folder.
        AsyncDownload own;
        // The route sends 1000 bytes and then waits at a gate that nobody opens in this test, so
        // the destructor has to break off the transfer and cannot just wait for its end.
        ASSERT_TRUE(own.start(server.url("/stall"), sandbox / "pkg.bin"));
        ASSERT_EQ(own.getState(), AsyncDownload::kStateRunning);
    }  // aborts the transfer and waits for its worker
    EXPECT_EQ(readFile(sandbox / "pkg.bin"), "old");
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});
    // If the object were still scheduled, this frame would call into one that no longer exists.
    frame();
    EXPECT_TRUE(scripts().empty()) << "the scheduler holds nothing of it any more";
}

}  // namespace
