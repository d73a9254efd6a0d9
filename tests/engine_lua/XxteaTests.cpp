/*
 * Exercises the xxtea module from the bare word cipher up to the sealed byte form. The word-level
 * cases pin encryptWords and decryptWords to fixed vectors. The byte-level cases derive a key with
 * makeKey, seal text with encrypt, then check the error code, the reported plain length and the
 * leading bytes that decryptInPlace leaves in the buffer. The bounds case mixes both levels: it
 * encrypts hand-made words, so it can choose the length word itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xxtea.h"

namespace {

// Writes two digits per byte, high half first, so 0x3a becomes "3a" and the string is twice as
// long as the input.
std::string hexOf(const std::vector<std::uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Known answers of the block cipher. The all-zero vector is the published XXTEA answer for a
// zero key and a zero 64-bit block; the others were computed with a separate, plain Python
// transcription of Wheeler and Needham's Corrected Block TEA.
TEST(Xxtea, KnownAnswers)
{
    struct Case {
        xxtea::Key key;
        std::vector<std::uint32_t> plain;
        std::vector<std::uint32_t> cipher;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x053704ab, 0x575d8c80}},
        {{0x00112233, 0x44556677, 0x8899aabb, 0xccddeeff}, {0x01234567, 0x89abcdef}, {0x34354989, 0xdd7d1a7a}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> v = c.plain;
        xxtea::encryptWords(v.data(), v.size(), c.key);
        EXPECT_EQ(v, c.cipher);
        xxtea::decryptWords(v.data(), v.size(), c.key);
        EXPECT_EQ(v, c.plain);
    }
}

// The engine layout: plain bytes zero-padded to words, then the length word, one block.
TEST(Xxtea, EngineLayoutKnownAnswer)
{
    const std::string plain = "Hello, chunk!";
    const xxtea::Key key = xxtea::makeKey("quellan", 7);
    const auto sealed = xxtea::encrypt(plain.data(), plain.size(), key);
    // 13 text bytes pad to four words, and the length word makes five: 20 bytes, or 40 hex digits.
    EXPECT_EQ(hexOf(sealed), "3ae9f277809ccb01a88d0112746e94e592a49a77");

    std::vector<std::uint8_t> body = sealed;
    std::size_t plainLen = 0;
    ASSERT_EQ(xxtea::decryptInPlace(body.data(), body.size(), key, &plainLen), xxtea::DecryptError::None);
    // The buffer keeps its 20 bytes after decryption; plainLen says how many of them are text.
    EXPECT_EQ(std::string(body.begin(), body.begin() + plainLen), plain);
}

TEST(Xxtea, KeyIsFirstSixteenBytesZeroPadded)
{
    const char longKey[] = "0123456789abcdefIGNORED-TAIL-XYZ";
    EXPECT_EQ(xxtea::makeKey(longKey, 32), xxtea::makeKey("0123456789abcdef", 16));
    // The language zero-fills the 13 elements without an initialiser, so this spells out the
    // padding that the three-byte key must get.
    const char padded[16] = {'a', 'b', 'c'};
    EXPECT_EQ(xxtea::makeKey("abc", 3), xxtea::makeKey(padded, 16));
    EXPECT_EQ(xxtea::makeKey(nullptr, 0), (xxtea::Key{0, 0, 0, 0}));
}

TEST(Xxtea, RoundTripAtEveryLengthNearWordEdges)
{
    const xxtea::Key key = xxtea::makeKey("round-trip-key!!", 16);
    for (std::size_t len = 1; len <= 41; ++len) {
        std::vector<std::uint8_t> plain(len);
        for (std::size_t i = 0; i < len; ++i) plain[i] = static_cast<std::uint8_t>(i * 37 + len);
        auto body = xxtea::encrypt(plain.data(), plain.size(), key);
        // The length rounds up to whole words and one word is added: 4 bytes give 2 words (8
        // bytes), 5 bytes give 3 words (12 bytes).
        ASSERT_EQ(body.size(), 4 * ((len + 3) / 4 + 1));
        std::size_t plainLen = 0;
        ASSERT_EQ(xxtea::decryptInPlace(body.data(), body.size(), key, &plainLen), xxtea::DecryptError::None) << len;
        ASSERT_EQ(plainLen, len);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), body.begin())) << len;
    }
    EXPECT_TRUE(xxtea::encrypt("", 0, key).empty());
}

TEST(Xxtea, RejectsBodiesWhoseLengthsDoNotFit)
{
    const xxtea::Key key = xxtea::makeKey("k", 1);
    const std::string plain = "return 42";
    const auto good = xxtea::encrypt(plain.data(), plain.size(), key);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> body;
        xxtea::Key key;
        xxtea::DecryptError expected;
    };
    // The good body is 16 bytes: 9 text bytes in three words, plus the length word. Seven bytes
    // break both size rules yet must report TooShort, so the minimum is checked before the
    // whole-word rule. The last three bodies have an acceptable size and fail on the length word
    // found after decryption.
    std::vector<Case> cases = {
        {"empty", {}, key, xxtea::DecryptError::TooShort},
        {"one word", {1, 2, 3, 4}, key, xxtea::DecryptError::TooShort},
        {"seven bytes", std::vector<std::uint8_t>(7, 9), key, xxtea::DecryptError::TooShort},
        {"not whole words", std::vector<std::uint8_t>(good.begin(), good.end() - 1), key,
         xxtea::DecryptError::NotWholeWords},
        {"truncated by a word", std::vector<std::uint8_t>(good.begin(), good.end() - 4), key,
         xxtea::DecryptError::BadLength},
        {"wrong key", good, xxtea::makeKey("other", 5), xxtea::DecryptError::BadLength},
        {"two zero words", std::vector<std::uint8_t>(8, 0), key, xxtea::DecryptError::BadLength},
    };
    for (Case& c : cases) {
        // Starts at a value no case expects, so the check below proves that a failure resets the
        // length to 0.
        std::size_t plainLen = 99;
        EXPECT_EQ(xxtea::decryptInPlace(c.body.data(), c.body.size(), c.key, &plainLen), c.expected) << c.what;
        EXPECT_EQ(plainLen, 0u) << c.what;
    }
}

// Every stored length inside [4(n-1)-3, 4(n-1)] is accepted and every one outside rejected.
TEST(Xxtea, StoredLengthBounds)
{
    const xxtea::Key key = xxtea::makeKey("bounds", 6);
    const std::size_t n = 4;  // three data words and the length word
    // With n = 4 the accepted lengths are 9 to 12: 8 bytes would fit in two data words and 13
    // would need four. The loop runs well past both ends.
    for (std::uint32_t stored = 0; stored <= 20; ++stored) {
        std::vector<std::uint32_t> words = {0x11111111, 0x22222222, 0x33333333, stored};
        xxtea::encryptWords(words.data(), n, key);
        std::vector<std::uint8_t> body(4 * n);
        std::memcpy(body.data(), words.data(), body.size());  // little-endian host
        std::size_t plainLen = 0;
        const bool inRange = stored >= 4 * (n - 1) - 3 && stored <= 4 * (n - 1);
        EXPECT_EQ(xxtea::decryptInPlace(body.data(), body.size(), key, &plainLen) == xxtea::DecryptError::None,
                  inRange)
            << stored;
    }
}

}  // namespace
