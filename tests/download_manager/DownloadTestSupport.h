#pragma once
// Shared pieces of the download tests: byte fixtures, a delegate that records every callback,
// and the fixture (a temporary folder, the loopback server, a manager, waiting on the main run
// loop bounded in real time).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "LoopbackFileServer.h"
#include "PlainHttpSwitch.h"
#include "TempFolder.h"
#include "ZKDownloadManager.h"
#include "platform/base/Clock.h"
#include "platform/files/FileSystem.h"
#include "platform/net/NetPolicy.h"
#include "platform/runtime/RunLoop.h"
#include "MainLoopWait.h"

// Deterministic bytes that differ at every offset a test might confuse.
inline std::string makeFixture(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 0x12345678u;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

inline std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Byte equality that reports sizes and the first difference, never the bytes themselves.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " vs " << expected.size()
                                         << ", first difference at " << i;
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

struct Event {
    std::string name;
    const ZKDownloadTask* task;
    bool onMainThread;
    std::int32_t state;
};

class RecordingDelegate : public ZKDownloadManagerDelegate {
public:
    void downloadManagerDidStart(const ZKDownloadTaskRef& t) override { add("start", t); }
    void downloadManagerDidReceiveData(const ZKDownloadTaskRef& t) override { add("data", t); }
    void downloadManagerDidRequestStarted(const ZKDownloadTaskRef& t) override { add("started", t); }
    void downloadManagerDidReceiveResponse(const ZKDownloadTaskRef& t) override { add("response", t); }
    void downloadManagerDidFinishLoading(const ZKDownloadTaskRef& t) override { add("finished", t); }
    void downloadManagerDidFailWithError(const ZKDownloadTaskRef& t) override { add("failed", t); }

    std::vector<Event> events;  // main thread only

    int count(const std::string& name, const ZKDownloadTaskRef& t) const {
        int n = 0;
        for (const auto& e : events)
            if (e.name == name && e.task == t.get()) ++n;
        return n;
    }
    int countFor(const ZKDownloadTaskRef& t) const {
        int n = 0;
        for (const auto& e : events)
            if (e.task == t.get()) ++n;
        return n;
    }
    bool ended(const ZKDownloadTaskRef& t) const { return count("finished", t) + count("failed", t) > 0; }
    // The callback names for a task, with runs of "data" folded into one.
    std::vector<std::string> sequence(const ZKDownloadTaskRef& t) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.task != t.get()) continue;
            if (e.name == "data" && !out.empty() && out.back() == "data") continue;
            out.push_back(e.name);
        }
        return out;
    }

private:
    void add(const std::string& name, const ZKDownloadTaskRef& t) {
        events.push_back({name, t.get(), plat::RunLoop::isMainThread(), t->state()});
    }
};

// One download test: a temporary folder, plain http allowed for the loopback server, and a
// server and a manager that reports to `delegate` (both fresh for each round of a table).
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
        delegate = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        manager_.reset();
        server_.reset();
        plat::RunLoop::main().runUntilIdle();
    }

    // A server for `body` that follows `plan`; ends the manager and the server of a round
    // before.
    LoopbackFileServer& serve(const std::string& body, const LoopbackFileServer::Plan& plan = {}) {
        manager_.reset();
        server_.reset();
        server_ = std::make_unique<LoopbackFileServer>(body);
        server_->setPlan(plan);
        return *server_;
    }
    // A plan whose first reply stops at `fraction` of the body and holds the connection.
    static LoopbackFileServer::Plan stallingAt(double fraction) {
        LoopbackFileServer::Plan plan;
        plan.stallTimes = 1;
        plan.stallAt = fraction;
        return plan;
    }
    // A fresh manager reporting to a fresh `delegate`; ends the one of a round before.
    ZKDownloadManager& newManager() {
        manager_.reset();
        delegate = std::make_shared<RecordingDelegate>();
        manager_ = std::make_unique<ZKDownloadManager>();
        manager_->setDelegate(delegate);
        return *manager_;
    }

    ZKDownloadTaskRef makeTask(const std::string& url, const std::string& name = "out.bin") {
        auto task = std::make_shared<ZKDownloadTask>();
        task->setUrlStr(url);
        task->setDestinationPath(folder / name);
        task->setCachePath(folder / "update.cache");
        return task;
    }
    // Adds the task to the manager and waits until it has finished or failed.
    bool runToEnd(ZKDownloadManager& manager, const ZKDownloadTaskRef& task) {
        manager.addTask(task);
        return waitFor([&] { return delegate->ended(task); });
    }

    // Pumps the main run loop until pred() holds, at most `seconds` of real time.
    static bool waitFor(const std::function<bool()>& pred, double seconds = 15.0) {
        return qtest::pumpMainUntil(pred, seconds);
    }

    TempFolder folder{"quellan-test-download"};
    const std::string dir = folder.path();
    qtest::PlainHttpSwitch plainHttp{true};
    std::shared_ptr<RecordingDelegate> delegate;

private:
    std::unique_ptr<LoopbackFileServer> server_;
    std::unique_ptr<ZKDownloadManager> manager_;
};
