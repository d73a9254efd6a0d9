#pragma once
// Shared pieces of the download tests: fixtures, a temporary folder, a delegate that records
// every callback, and waiting on the main run loop (bounded in real time).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ZKDownloadManager.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NetPolicy.h"
#include "platform/RunLoop.h"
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

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
        plat::net::setPlainHttpAllowedForTesting(true);
        char pattern[] = "/tmp/download_manager_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        delegate = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        plat::RunLoop::main().runUntilIdle();
        plat::fs::removeTree(dir);
        plat::net::setPlainHttpAllowedForTesting(false);
    }

    ZKDownloadTaskRef makeTask(const std::string& url, const std::string& name = "out.bin") {
        auto task = std::make_shared<ZKDownloadTask>();
        task->setUrlStr(url);
        task->setDestinationPath(dir + "/" + name);
        task->setCachePath(dir + "/update.cache");
        return task;
    }

    // Pumps the main run loop until pred() holds, at most `seconds` of real time.
    static bool waitFor(const std::function<bool()>& pred, double seconds = 15.0) {
        return qtest::pumpMainUntil(pred, seconds);
    }

    std::string dir;
    std::shared_ptr<RecordingDelegate> delegate;
};
