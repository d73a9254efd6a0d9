/*
 * These tests compare the hashes, the HMAC and AES-128 with published answers, then check
 * properties that such answers leave open: feeding in pieces, reuse, round trips and refused
 * input. Binary values are written as hex, with fromHex making the input bytes and toHex or hexOf
 * turning results back for comparison. Operations that can fail return a result that is tested
 * before it is read, while the plain digests return their bytes directly. Files for the file
 * digest live in a TempFolder.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempFolder.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"

namespace crypto = plat::crypto;

namespace {

// Reads two digits at a time in base 16, so "0fa5" gives the bytes 15 and 165. A single digit left
// over at the end is ignored, and std::stoi throws if a pair does not start with a hex digit.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hexOf(const plat::Data& d) { return crypto::toHex(d.data(), d.size()); }

// Deterministic bytes that do not repeat with a short period.
std::string pseudoRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    // The start value must not be zero: shifts and XORs of zero give zero again, and every byte
    // would be the same. A fixed start makes each run produce the same bytes.
    std::uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The low byte of each new 32-bit state becomes the output.
        c = static_cast<char>(x & 0xff);
    }
    return out;
}

}  // namespace

TEST(Crypto, Md5MatchesRfc1321Vectors) {
    struct Case { const char* input; const char* digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crypto::toHex(crypto::md5(c.input)), c.digest) << '"' << c.input << '"';
        // The same digest when fed in uneven pieces.
        crypto::Md5 md5;
        std::string s = c.input;
        // The pieces grow by two bytes: 1, 3, 5, 7 and so on, with the last one cut to what is
        // left. "message digest" with its 14 bytes is fed as 1, 3, 5 and 5. For the empty input
        // the loop does not run, so finish is called without an update.
        for (std::size_t at = 0, step = 1; at < s.size(); at += step, step += 2)
            md5.update(s.data() + at, std::min(step, s.size() - at));
        EXPECT_EQ(crypto::toHex(md5.finish()), c.digest) << "incremental: " << c.input;
    }
    crypto::Md5 reused;
    reused.update("x", 1);
    // finish must also reset the object. If the "x" stayed in the state, the digest of "abc" below
    // would come out different.
    reused.finish();
    reused.update("abc", 3);
    EXPECT_EQ(crypto::toHex(reused.finish()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Crypto, Md5OfAFileLargerThanTheReadBuffer) {
    TempFolder tmp;
    // 3145745 bytes: the odd 17 at the end leave a last MD5 block that is not full.
    const std::string bytes = pseudoRandomBytes(3 * 1024 * 1024 + 17);
    ASSERT_TRUE(plat::fs::writeFileAtomic(tmp / "big.bin", bytes));
    auto digest = crypto::md5File(tmp / "big.bin");
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, crypto::md5(bytes));

    ASSERT_TRUE(plat::fs::writeFileAtomic(tmp / "empty", ""));
    // An empty file is valid input and has the digest of the empty string; it is not a read error.
    EXPECT_EQ(crypto::toHex(crypto::md5File(tmp / "empty").value()), "d41d8cd98f00b204e9800998ecf8427e");

    auto missing = crypto::md5File(tmp / "absent");
    ASSERT_FALSE(missing);
    // The error has to name the file, so that a caller can report it as it stands.
    EXPECT_NE(missing.error().find("absent"), std::string::npos);
    EXPECT_FALSE(crypto::md5File(tmp.path()));  // a folder cannot be read
}

TEST(Crypto, Sha256AndHmacKnownAnswers) {
    EXPECT_EQ(crypto::toHex(crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypto::toHex(crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // RFC 4231 test cases 1, 2 and 6 (a key longer than the block size).
    struct Case { std::string key; std::string data; const char* mac; };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) EXPECT_EQ(crypto::toHex(crypto::hmacSha256(c.key, c.data)), c.mac) << c.data;
    // An empty key is allowed.
    EXPECT_EQ(crypto::toHex(crypto::hmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Crypto, AesKnownAnswers) {
    // FIPS-197 appendices B and C.1 (one block, ECB); PKCS#7 then adds a whole padding block.
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } fips197[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const auto& c : fips197) {
        SCOPED_TRACE(c.cipher);
        // The arguments are raw bytes, not hex, so key and block are converted first: 32 digits
        // become the 16 bytes that AES-128 needs.
        auto ecb = crypto::aes128Encrypt(fromHex(c.key), fromHex(c.plain), crypto::AesMode::ECB);
        ASSERT_TRUE(ecb) << ecb.error();
        // 16 bytes of data and 16 of padding. The published answer covers the first block, which
        // is why 32 hex digits are compared below.
        ASSERT_EQ(ecb->size(), 32u);
        EXPECT_EQ(hexOf(*ecb).substr(0, 32), c.cipher);
        // And back: the whole run, padding block included, decrypts to the one block.
        auto plain = crypto::aes128Decrypt(fromHex(c.key), std::string(ecb->begin(), ecb->end()), crypto::AesMode::ECB);
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(hexOf(*plain), c.plain);
    }

    // NIST SP 800-38A F.2.1, first block (CBC).
    auto cbc = crypto::aes128Encrypt(fromHex("2b7e151628aed2a6abf7158809cf4f3c"),
                                     fromHex("6bc1bee22e409f96e93d7e117393172a"), crypto::AesMode::CBC,
                                     fromHex("000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(cbc) << cbc.error();
    // As above, the second block holds the encrypted padding and is left out of the comparison.
    EXPECT_EQ(hexOf(*cbc).substr(0, 32), "7649abac8119b246cee98e9b12e9197d");
}

TEST(Crypto, AesRoundTripAndErrors) {
    const std::string key = "0123456789abcdef", iv = "fedcba9876543210";
    for (crypto::AesMode mode : {crypto::AesMode::ECB, crypto::AesMode::CBC}) {
        // The lengths sit on both sides of the 16-byte block edge, plus nothing at all and a long
        // run.
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
            const std::string plain = pseudoRandomBytes(n);
            // The iv is handed over in ECB mode as well, where the call must still succeed.
            auto enc = crypto::aes128Encrypt(key, plain, mode, iv);
            ASSERT_TRUE(enc) << enc.error();
            // Padding adds between 1 and 16 bytes, so there is always one block more than n / 16:
            // 15 bytes give 16, 16 give 32, and 1000 give 1008.
            EXPECT_EQ(enc->size(), (n / 16 + 1) * 16);
            auto dec = crypto::aes128Decrypt(key, std::string(enc->begin(), enc->end()), mode, iv);
            ASSERT_TRUE(dec) << dec.error();
            EXPECT_EQ(std::string(dec->begin(), dec->end()), plain) << "length " << n;
        }
    }
    // Wrong sizes are errors and are not padded or cut to fit: a key of 5 bytes, an iv of 8, and a
    // ciphertext of 15 that is no whole number of blocks.
    EXPECT_FALSE(crypto::aes128Encrypt("short", "x", crypto::AesMode::ECB));
    EXPECT_FALSE(crypto::aes128Encrypt(key, "x", crypto::AesMode::CBC, "short iv"));
    EXPECT_FALSE(crypto::aes128Decrypt(key, std::string(15, 'x'), crypto::AesMode::ECB));
    // Even an empty plaintext encrypts to one block, so an empty ciphertext cannot be the result
    // of an encryption.
    EXPECT_FALSE(crypto::aes128Decrypt(key, "", crypto::AesMode::ECB));
    // The first block of an encrypted run of zeros decrypts to a block ending in 0x00,
    // which PKCS#7 padding never produces: an error, not garbage.
    auto enc = crypto::aes128Encrypt(key, std::string(16, '\0'), crypto::AesMode::ECB);
    ASSERT_TRUE(enc);
    EXPECT_FALSE(crypto::aes128Decrypt(key, std::string(enc->begin(), enc->begin() + 16), crypto::AesMode::ECB));
}

TEST(Crypto, RandomBytesAndHex) {
    EXPECT_EQ(crypto::randomBytes(0).size(), 0u);
    auto a = crypto::randomBytes(32), b = crypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two independent draws of 32 bytes coincide with a chance of 1 in 2^256, so equal values mean
    // that the generator repeats itself.
    EXPECT_NE(a, b);
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    // Each byte takes two lowercase digits, with the leading zero kept: 0x0f is "0f".
    EXPECT_EQ(crypto::toHex(bytes, 4), "000fa5ff");
}
