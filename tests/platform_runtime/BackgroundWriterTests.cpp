#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/BackgroundWriter.h"

namespace {

using plat::BackgroundWriter;

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 24);
    return s;
}

// Many blocks in writes of odd sizes, and more than the pending bound: every byte reaches the
// sink once, in order, from one call at a time.
TEST(BackgroundWriter, WritesEveryByteInOrderAcrossBlocks) {
    const std::string data = pattern(3 * BackgroundWriter::kMaxPendingBytes + 12345);
    std::string out;
    std::mutex m;
    int inside = 0, overlapped = 0;
    BackgroundWriter writer([&](const char* p, std::size_t n) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (++inside > 1) ++overlapped;
        }
        out.append(p, n);
        std::lock_guard<std::mutex> lock(m);
        --inside;
        return 0;
    });
    for (std::size_t at = 0, step = 16384 + 7; at < data.size(); at += step)
        ASSERT_TRUE(writer.write(data.data() + at, std::min(step, data.size() - at)));
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(overlapped, 0);
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data);
}

// flush() hands over a short block; finish() waits for it.
TEST(BackgroundWriter, FlushHandsOverWhatIsHeld) {
    std::vector<std::size_t> sizes;
    BackgroundWriter writer([&](const char*, std::size_t n) {
        sizes.push_back(n);
        return 0;
    });
    ASSERT_TRUE(writer.write("abc", 3));
    EXPECT_TRUE(writer.holdsBytes());
    writer.flush();
    EXPECT_FALSE(writer.holdsBytes());
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(sizes, std::vector<std::size_t>{3});
}

// The first failure stops the writing: later blocks never reach the sink, write() answers
// false once the failure is known, and finish() gives the first error.
TEST(BackgroundWriter, TheFirstFailureStopsTheRest) {
    int calls = 0;
    BackgroundWriter writer([&](const char*, std::size_t) {
        ++calls;
        return calls == 2 ? ENOSPC : (calls > 2 ? EIO : 0);
    });
    const std::string block(BackgroundWriter::kBlockBytes, 'x');
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) refused = !writer.write(block.data(), block.size());
    EXPECT_EQ(writer.finish(), ENOSPC);
    EXPECT_FALSE(writer.write("x", 1));
    EXPECT_EQ(writer.finish(), ENOSPC);
    EXPECT_EQ(calls, 2);
}

}  // namespace
