// The packet writer and reader against hand-written bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZKBuffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes from the very start, so the four bytes of the length slot are part of what is
// compared.
Bytes packet(const ZKBuffer& b) { return Bytes(b.body(), b.body() + b.bufferLen()); }

TEST(ZKBuffer, DefaultWriterStartsAfterTheLengthSlot)
{
    auto w = ZKBuffer::defaultZKBuffer();
    ASSERT_TRUE(w);
    // A new writer already stands behind the four bytes kept for the length, so an empty packet
    // has length 4.
    EXPECT_EQ(w->bufferLen(), 4u);
    EXPECT_EQ(w->size(), 10240u);
    EXPECT_TRUE(w->freeTag());
    w->writeInt32(0x01020304);
    // The stored length counts its own slot: 4 + 4 bytes of data give 8.
    w->writeLen();
    EXPECT_EQ(packet(*w), (Bytes{0x08, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}));
}

TEST(ZKBuffer, WritesEachFieldLittleEndianWithoutPadding)
{
    auto w = ZKBuffer::defaultZKBuffer();
    // The cast is needed because 0xFEC00111 is above the largest signed 32-bit value; the bits
    // stay the same.
    w->writeInt32(static_cast<std::int32_t>(0xFEC00111u));
    w->writeInt8(-1);
    w->writeInt16(0x1234);
    w->writeString("abc");
    w->writeString("");
    // A null or absent text is written like an empty one, as a single zero byte, so a reader
    // cannot tell the three apart.
    w->writeString(static_cast<const char*>(nullptr));
    w->writeString(std::optional<std::string>{});
    w->writeInt64(-2);
    const std::uint8_t raw[] = {0xAA, 0xBB};
    w->writeMem(raw, 2);
    w->writeLen();
    // The sum behind the 28: 4 for the slot, 4 command, 1, 2, 4 for "abc" with its zero, 3 empty
    // texts, 8 and 2.
    const Bytes expected = {
        0x1C, 0x00, 0x00, 0x00,                          // length 28
        0x11, 0x01, 0xC0, 0xFE,                          // command
        0xFF,                                            // int8 -1
        0x34, 0x12,                                      // int16
        0x61, 0x62, 0x63, 0x00,                          // "abc"
        0x00, 0x00, 0x00,                                // "", null, absent
        0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // int64 -2
        0xAA, 0xBB,
    };
    EXPECT_EQ(packet(*w), expected);
    EXPECT_FALSE(w->failed());
}

TEST(ZKBuffer, WriteLenStoresTheLengthOfThatMomentAndDoesNotMove)
{
    auto w = ZKBuffer::defaultZKBuffer();
    w->writeLen();
    EXPECT_EQ(packet(*w), (Bytes{4, 0, 0, 0}));
    // The slot is not kept up to date by later writes, so writeLen has to be called after the last
    // field. Calling it twice changes nothing more.
    w->writeInt8(7);
    w->writeLen();
    w->writeLen();
    EXPECT_EQ(packet(*w), (Bytes{5, 0, 0, 0, 7}));
}

TEST(ZKBuffer, CapacityBelowFourIsRefused)
{
    EXPECT_EQ(ZKBuffer::initWithBuffLen(0), nullptr);
    EXPECT_EQ(ZKBuffer::initWithBuffLen(3), nullptr);
    // Four is the smallest capacity, just the length slot, so even one byte more is refused.
    auto w = ZKBuffer::initWithBuffLen(4);
    ASSERT_TRUE(w);
    w->writeInt8(1);
    EXPECT_TRUE(w->failed());
    EXPECT_EQ(w->bufferLen(), 4u);
}

TEST(ZKBuffer, WritePastCapacityIsRefusedWholeAndSticks)
{
    auto w = ZKBuffer::initWithBuffLen(10);
    w->writeInt32(1);                 // 8 of 10
    // "ab" and its zero would end at byte 11 of 10. Nothing of it is written, so the packet never
    // holds half a field.
    w->writeString("ab");             // needs 3: refused whole
    EXPECT_TRUE(w->failed());
    EXPECT_EQ(w->bufferLen(), 8u);
    w->writeInt8(1);                  // would fit, but the writer has failed
    EXPECT_EQ(w->bufferLen(), 8u);
    EXPECT_TRUE(w->failed());
}

TEST(ZKBuffer, TextWithZeroByteIsRefused)
{
    auto w = ZKBuffer::defaultZKBuffer();
    // Text ends at its first zero byte in the packet, so a reader would take "ab" and then read
    // "cd" as the next field. The writer fails instead and stays at 4.
    w->writeString(std::string("ab\0cd", 5));
    EXPECT_TRUE(w->failed());
    EXPECT_EQ(w->bufferLen(), 4u);
}

TEST(ZKBuffer, ReaderReadsInPlace)
{
    // The fields follow each other without alignment: the float 00 00 80 3F, which is 0x3F800000
    // or 1.0, starts at offset 7, and the int64 at offset 14.
    const Bytes bytes = {0xFF, 0xFF, 0xFF, 0x11, 0x01, 0xC0, 0xFE, 0x00, 0x00, 0x80, 0x3F,
                         0x68, 0x69, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    auto r = ZKBuffer::initWithBuffNoCopy(bytes.data(), bytes.size());
    EXPECT_FALSE(r->freeTag());
    EXPECT_EQ(r->body(), bytes.data());
    EXPECT_EQ(r->readInt8(), -1);
    EXPECT_EQ(r->readInt16(), -1);
    EXPECT_EQ(static_cast<std::uint32_t>(r->readInt32()), 0xFEC00111u);
    EXPECT_EQ(r->readFloat32(), 1.0f);
    EXPECT_EQ(r->readString(), std::optional<std::string>("hi"));
    EXPECT_EQ(static_cast<std::uint64_t>(r->readInt64()), 0x8807060504030201ull);
    // For a reader, bufferLen() is the number of bytes consumed so far. All 22 are used up here,
    // so the next read returns 0 and marks the reader as failed.
    EXPECT_EQ(r->bufferLen(), bytes.size());
    EXPECT_FALSE(r->failed());
    EXPECT_EQ(r->readInt8(), 0);
    EXPECT_TRUE(r->failed());
}

TEST(ZKBuffer, ReadsPastTheEndFailAndReadNothing)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(ZKBuffer&)> read;
    };
    const std::vector<Case> cases = {
        {"int16 of 1 byte", {0x01}, [](ZKBuffer& r) { EXPECT_EQ(r.readInt16(), 0); }},
        {"int32 of 3 bytes", {1, 2, 3}, [](ZKBuffer& r) { EXPECT_EQ(r.readInt32(), 0); }},
        {"int64 of 7 bytes", {1, 2, 3, 4, 5, 6, 7}, [](ZKBuffer& r) { EXPECT_EQ(r.readInt64(), 0); }},
        {"text without zero", {0x61, 0x62}, [](ZKBuffer& r) { EXPECT_EQ(r.readString(), std::nullopt); }},
        {"text of nothing", {}, [](ZKBuffer& r) { EXPECT_EQ(r.readString(), std::nullopt); }},
        {"mem past end", {1, 2}, [](ZKBuffer& r) { std::uint8_t d[3] = {9, 9, 9}; EXPECT_FALSE(r.readMem(d, 3)); EXPECT_EQ(d[0], 9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copy into an exactly sized heap block so that ASan sees any read past it.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.bytes.size() ? c.bytes.size() : 1]);
        // Skipped for the empty case, where data() may be null; the reader is then given a length
        // of 0.
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        auto r = ZKBuffer::initWithBuffNoCopy(exact.get(), c.bytes.size());
        c.read(*r);
        EXPECT_TRUE(r->failed());
        // A failed read does not move the reader, and in the readMem case the target keeps its 9.
        EXPECT_EQ(r->bufferLen(), 0u);
    }
}

TEST(ZKBuffer, TextThatIsNotUTF8IsAbsentButConsumed)
{
    struct Case {
        const char* name;
        Bytes text;
        bool valid;
    };
    // Some of the refused rows decoded: C0 AF is "/" spread over two bytes, ED A0 80 is the
    // surrogate U+D800, and F4 90 80 80 is U+110000. In "latin-1", E9 opens a three-byte
    // character, but 0x61 does not continue it.
    const std::vector<Case> cases = {
        {"ascii", {0x61}, true},
        {"two-byte", {0xC3, 0xA9}, true},
        {"chinese", {0xE6, 0x95, 0xB0}, true},
        {"four-byte", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"lone continuation", {0x80}, false},
        {"overlong slash", {0xC0, 0xAF}, false},
        {"overlong three-byte", {0xE0, 0x80, 0xAF}, false},
        {"surrogate", {0xED, 0xA0, 0x80}, false},
        {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"truncated", {0xE6, 0x95}, false},
        {"latin-1", {0xE9, 0x61}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.text;
        bytes.push_back(0);
        // A marker behind the text's zero. Reading it back below shows that bad text was skipped
        // up to and including its zero, so the fields after it still line up.
        bytes.push_back(0x2A);
        auto r = ZKBuffer::initWithBuffNoCopy(bytes.data(), bytes.size());
        auto text = r->readString();
        EXPECT_EQ(text.has_value(), c.valid);
        if (c.valid) { EXPECT_EQ(*text, std::string(c.text.begin(), c.text.end())); }
        EXPECT_FALSE(r->failed());
        EXPECT_EQ(r->readInt8(), 0x2A);
    }
}

TEST(ZKBuffer, ReaderRefusesWrites)
{
    Bytes bytes = {0, 0, 0, 0, 0, 0};
    auto r = ZKBuffer::initWithBuffNoCopy(bytes.data(), bytes.size());
    r->writeInt8(1);
    r->writeLen();
    EXPECT_TRUE(r->failed());
    // The buffer belongs to the caller and is read in place, so a write that got through would
    // show up in these bytes.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0, 0}));
}

}  // namespace
