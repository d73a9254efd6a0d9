/*
 * Checks which calls of ZKPLog produce a line, and the exact text of that line. A message prints
 * when its module and its level each share a bit with the matching mask set through ZKPrintLog.
 * The masks are process-wide, so each table row sets both and the fixture puts them back to -1.
 * The last two tests cover long messages and masks that change while other threads log.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZKPrintLog.h"
#include "platform/base/Log.h"

namespace {

struct LogCase {
    std::int32_t module, level, moduleMask, levelMask;
    const char* expected;  // nullptr: nothing printed
};

class ZKPLogTest : public ::testing::Test {
protected:
    // -1 has every bit set, so both masks let any non-zero module and level through again for the
    // next test.
    void TearDown() override {
        ZKPrintLog::setLogModule(-1);
        ZKPrintLog::setLogLevel(-1);
    }
};

TEST_F(ZKPLogTest, LineOrNothingByModuleLevelAndMasks) {
    // Module and level are bits tested against the masks: level 1 under mask 8 gives 1 & 8 = 0 and
    // prints nothing, while level 8 prints. A module without a name, such as 2048, is masked like
    // the others and shown as UNKNOWN.
    const LogCase cases[] = {
        {256, 1, -1, -1, "[module:NET level:DEBUG] hello 7"},
        {2048, 8, -1, -1, "[module:UNKNOWN level:ERROR] hello 7"},
        {1, 1, -1, -1, "[module:USER level:DEBUG] hello 7"},
        {-1, 8, -1, -1, "[module:ALL level:ERROR] hello 7"},
        {-1, 1, -1, -1, "[module:ALL level:DEBUG] hello 7"},
        {512, 2, -1, -1, "[module:VIEWCONTROLLER level:INFO] hello 7"},
        {1024, 4, -1, -1, "[module:OTHER level:WARN] hello 7"},
        {2, -1, -1, -1, "[module:RECORDS level:ALL] hello 7"},
        {4, 2, -1, -1, "[module:MESSAGE level:INFO] hello 7"},
        {8, 2, -1, -1, "[module:RECHARGE level:INFO] hello 7"},
        {16, 2, -1, -1, "[module:SAVE level:INFO] hello 7"},
        {32, 2, -1, -1, "[module:INFO level:INFO] hello 7"},
        {64, 2, -1, -1, "[module:STATISTICS level:INFO] hello 7"},
        {128, 2, -1, -1, "[module:VIEW level:INFO] hello 7"},
        // Names go by exact value: 3 passes the mask but has no name.
        {3, 3, -1, -1, "[module:UNKNOWN level:UNKNOWN] hello 7"},
        // Zero never prints.
        {256, 0, -1, -1, nullptr},
        {0, 1, -1, -1, nullptr},
        // Masks.
        {256, 1, -1, 8, nullptr},
        {256, 8, -1, 8, "[module:NET level:ERROR] hello 7"},
        {256, 8, 1, -1, nullptr},
        {1, 8, 1, -1, "[module:USER level:ERROR] hello 7"},
        {2048, 8, 1024, -1, nullptr},
        {256, 1, 0, 0, nullptr},
    };
    for (const LogCase& c : cases) {
        ZKPrintLog::setLogModule(c.moduleMask);
        ZKPrintLog::setLogLevel(c.levelMask);
        // A new capture for each row, so the texts compared hold that row's output alone.
        plat::LogCapture capture;
        ZKPLog(c.module, c.level, "hello %d", 7);
        std::vector<std::string> expected;
        // For a null expectation the list stays empty, which demands no line at all, not an empty
        // one.
        if (c.expected) expected.push_back(c.expected);
        EXPECT_EQ(capture.texts(), expected)
            << "module " << c.module << " level " << c.level << " masks " << c.moduleMask << "/" << c.levelMask;
    }
}

TEST_F(ZKPLogTest, LongMessageIsWrittenWhole) {
    // Long enough to show up a fixed-size buffer; the "|end" after it proves that the tail is kept
    // too.
    std::string big(3000, 'x');
    plat::LogCapture capture;
    ZKPLog(1, 1, "%s|%s", big.c_str(), "end");
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], "[module:USER level:DEBUG] " + big + "|end");
}

TEST_F(ZKPLogTest, MasksChangeWhileOtherThreadsLog) {
    plat::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) ZKPLog(256, 8, "n %d", i);
        });
    }
    // Both module masks, 256 and -1, let module 256 through, so only the level mask drops lines,
    // on even rounds. How many get printed depends on timing, so the count is not checked.
    for (int i = 0; i < 200; ++i) {
        ZKPrintLog::setLogLevel(i % 2 ? 8 : 1);
        ZKPrintLog::setLogModule(i % 3 ? -1 : 256);
    }
    // The captured lines are read only once no thread can add more.
    for (auto& t : threads) t.join();
    for (const std::string& line : capture.texts()) EXPECT_EQ(line.rfind("[module:NET level:ERROR] n ", 0), 0u) << line;
}

}  // namespace
