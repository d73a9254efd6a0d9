/*
 * These tests log through the platform's free functions while a LogCapture is alive and then
 * compare what it collected. A capture takes lines from its construction on, and a nested one
 * takes over until it is destroyed, so scope decides where a line lands. The last test logs from
 * several threads into one capture and reads it after they have been joined.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/Log.h"

using plat::LogCapture;
using plat::LogChannel;

TEST(Log, CapturesLinesInOrderWithChannels) {
    LogCapture capture;
    // The trailing newline is not part of the captured text: the capture holds "first".
    plat::platformLog("first\n");
    plat::logf(LogChannel::Engine, "second %d %s", 2, "x");
    plat::log(LogChannel::Script, "third");
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"first", "second 2 x", "third"}));
    EXPECT_EQ(capture.texts(LogChannel::Engine), std::vector<std::string>{"second 2 x"});
    EXPECT_TRUE(capture.contains("third"));
    // contains compares whole lines, so a mere beginning of "third" is no match.
    EXPECT_FALSE(capture.contains("thir"));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Log, LongFormattedLineIsKeptWhole) {
    LogCapture capture;
    // With the two brackets the line has 5002 characters, so a fixed buffer of a few kilobytes
    // would cut it.
    std::string big(5000, 'a');
    plat::logf(LogChannel::Platform, "<%s>", big.c_str());
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], "<" + big + ">");
}

TEST(Log, NestedCaptureRestoresTheOuterOne) {
    LogCapture outer;
    {
        LogCapture inner;
        // This line goes to the inner capture alone; the check on outer below would fail if it
        // also arrived there.
        plat::platformLog("inner");
        EXPECT_EQ(inner.texts(), std::vector<std::string>{"inner"});
    }
    plat::platformLog("outer");
    EXPECT_EQ(outer.texts(), std::vector<std::string>{"outer"});
}

TEST(Log, LinesFromManyThreadsStayWholeAndInPerThreadOrder) {
    LogCapture capture;
    constexpr int threads = 4, perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) plat::logf(LogChannel::Platform, "t%d %d", t, i);
        });
    for (auto& w : workers) w.join();
    auto texts = capture.texts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(threads * perThread));
    // next[t] is the number expected from thread t. Threads may interleave freely, but each one's
    // own numbers must rise by one from 0.
    std::vector<int> next(threads, 0);
    for (const std::string& line : texts) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
        next[t] = i + 1;
    }
}
