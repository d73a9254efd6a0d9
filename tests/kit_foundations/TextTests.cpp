/*
 * Checks the text and data helpers against fixed tables: Base64 in its standard, wrapped and URL
 * forms, MD5 text, hex output, emoji removal, and AES with a key made from a password. Expected
 * results are written out as literals, and encoders are also run back through their decoders. The
 * AES tests print keys and ciphertext through hex_to_str, so a fault there shows up in them as
 * well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "ZKDataUtil.h"
#include "ZKStringFilter.h"
#include "ZKStringUtil.h"
#include "hex_to_str.h"

namespace {

using Opt = std::optional<std::string>;

plat::Data bytes(std::string_view s) { return plat::Data(s.begin(), s.end()); }

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"PDw/Pz8+Pg==", "<<?" "??" ">>"},
        {"PDw/\r\nPz8+Pg==", "<<?" "??" ">>"},        // line ends ignored
        {" PD w/P z8+P g== ", "<<?" "??" ">>"},        // blanks ignored
        {"PDw/Pz8+Pg", std::nullopt},            // padding missing
        {"PD=w", std::nullopt},                  // "=" inside
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"Q===", std::nullopt},
        {"====", std::nullopt},                  // decodes to nothing
        {"!!!!", std::nullopt},
    };
    for (const Case& c : cases) {
        auto data = ZKDataUtil::dataWithBase64EncodedString(c.text);
        std::optional<std::string> got;
        // Left unset when decoding fails, so a failure cannot pass for an empty text.
        if (data) got = std::string(data->begin(), data->end());
        EXPECT_EQ(got, c.expected) << "input '" << c.text << "'";
    }
}

TEST(Base64, EncodeWrapTable) {
    plat::Data hundred(100);
    // The cast keeps the low eight bits: i = 37 gives 259, stored as 3. The bytes therefore vary
    // over the whole range.
    for (int i = 0; i < 100; ++i) hundred[i] = static_cast<std::uint8_t>(i * 7);
    // 100 bytes make 33 full groups of three and one partial group, so 34 groups of four
    // characters, which is 136.
    std::string line = *ZKDataUtil::base64EncodedString(hundred);  // 136 characters
    ASSERT_EQ(line.size(), 136u);

    struct Case {
        std::uint64_t width;
        std::vector<std::size_t> lineLengths;
    };
    // The width is cut to a multiple of 4 so that no group is split: 78 becomes 76, leaving 136 -
    // 76 = 60 for the second line. A width of 136 or more needs no break.
    const Case cases[] = {
        {0, {136}},
        {1, {136}},  // widths below 4 mean no wrapping
        {2, {136}},
        {3, {136}},
        {4, std::vector<std::size_t>(34, 4)},
        {64, {64, 64, 8}},
        {76, {76, 60}},
        {78, {76, 60}},  // rounded down to a multiple of 4
        {136, {136}},
        {1000, {136}},
    };
    for (const Case& c : cases) {
        auto text = ZKDataUtil::base64EncodedStringWithWrapWidth(hundred, c.width);
        ASSERT_TRUE(text.has_value());
        std::vector<std::size_t> lengths;
        std::string joined;
        std::size_t start = 0;
        // Splits at each line end and also counts what follows the last one. A line end after the
        // final line would add a length of 0 and fail the comparison.
        for (;;) {
            std::size_t end = text->find("\r\n", start);
            lengths.push_back((end == std::string::npos ? text->size() : end) - start);
            joined += text->substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos) break;
            start = end + 2;
        }
        EXPECT_EQ(lengths, c.lineLengths) << "width " << c.width;
        EXPECT_EQ(joined, line) << "width " << c.width;
        // Wrapped text must decode without being joined first, which relies on the decoder
        // skipping line ends.
        auto back = ZKDataUtil::dataWithBase64EncodedString(*text);
        EXPECT_EQ(back, hundred) << "width " << c.width;
    }
    EXPECT_FALSE(ZKDataUtil::base64EncodedString(plat::Data{}).has_value());
    // Inputs of one, two and six bytes cover the three endings: two padding signs, one, and none.
    EXPECT_EQ(ZKDataUtil::base64EncodedString(bytes("f")), Opt("Zg=="));
    EXPECT_EQ(ZKDataUtil::base64EncodedString(bytes("fo")), Opt("Zm8="));
    EXPECT_EQ(ZKDataUtil::base64EncodedString(bytes("foobar")), Opt("Zm9vYmFy"));
}

TEST(Base64, TextHelpersAndUrlFormat) {
    struct Case {
        const char* text;
        Opt standard;
        Opt urlSafe;
    };
    // The URL form swaps three characters: "/" becomes ",", "+" becomes "_" and "=" becomes "-".
    // This is not the usual URL-safe alphabet, which uses "-" and "_" for the two symbols, so a
    // common decoder will not read it.
    const Case cases[] = {
        {"<<?" "??" ">>", "PDw/Pz8+Pg==", "PDw,Pz8_Pg--"},
        {"中文", "5Lit5paH", "5Lit5paH"},
        {"a", "YQ==", "YQ--"},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZKStringUtil::base64EncodedString(c.text), c.standard) << c.text;
        EXPECT_EQ(ZKStringUtil::encodeStringToBase64URLFormat(c.text), c.urlSafe) << c.text;
        // The empty text encodes to no value, so there is nothing to dereference or decode for
        // that row.
        if (c.urlSafe) {
            EXPECT_EQ(ZKStringUtil::decodeBase64URLFormatToString(*c.urlSafe), Opt(c.text));
            EXPECT_EQ(ZKStringUtil::base64DecodedString(*c.standard), Opt(c.text));
            EXPECT_EQ(ZKStringUtil::downurlBase64ConverToNomalUrl(*c.standard), Opt(c.text));
            EXPECT_EQ(ZKStringUtil::stringWithBase64EncodedString(*c.standard), Opt(c.text));
        }
    }
    // Bytes that are not UTF-8 give null text but still decode as data.
    EXPECT_FALSE(ZKStringUtil::base64DecodedString("//79").has_value());
    // "//79" holds the 6-bit values 63, 63, 59 and 61, which join into ff fe fd. Neither ff nor fe
    // can occur in UTF-8.
    EXPECT_EQ(ZKStringUtil::base64DecodedData("//79"), (plat::Data{0xff, 0xfe, 0xfd}));
    EXPECT_FALSE(ZKStringUtil::decodeBase64URLFormatToString("***").has_value());
    // 60 bytes encode to 80 characters, so the first line end comes right after 76.
    EXPECT_EQ(ZKStringUtil::base64EncodedStringWithWrapWidth(std::string(60, 'x'), 76)->find("\r\n"), 76u);
}

TEST(Md5Text, Cases) {
    EXPECT_EQ(ZKStringUtil::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ZKStringUtil::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The length is passed so that the zero byte gets into the string. The digest equals that of
    // "abc", which shows that the text is hashed only up to the first zero byte.
    EXPECT_EQ(ZKStringUtil::md5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ZKStringUtil::md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(HexToStr, Cases) {
    char out[16];
    // Filled with a visible character so that a missing terminator would show as trailing "#"
    // signs.
    std::memset(out, '#', sizeof out);
    const unsigned char b[] = {0x00, 0xab};
    hex_to_str(b, 2, out);
    EXPECT_STREQ(out, "00ab");
    const unsigned char c[] = {0xff, 0x10, 0x09};
    hex_to_str(c, 3, out);
    EXPECT_STREQ(out, "ff1009");
    // The buffer still holds "ff1009", so an empty text proves that the terminator is written even
    // for a count of zero.
    hex_to_str(c, 0, out);
    EXPECT_STREQ(out, "");
    hex_to_str(c, -4, out);
    EXPECT_STREQ(out, "");
}

TEST(FilterEmoji, Cases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain text 中文", "plain text 中文"},
        {"1\u20e3two", "two"},                          // keycap sequence
        {"a\u00a9b", "ab"},                             // copyright sign
        {"a\u00aeb\u2122c", "abc"},                     // registered, trade mark
        {"hi\U0001F600!", "hi!"},                       // face
        {"\U0001F44D\U0001F3FD ok", " ok"},             // thumbs up with skin tone, one cluster
        {"x\U0001F1E8\U0001F1F3y", "xy"},               // flag
        {"\u2b50\u3030\u303d\u2049\u203c", ""},         // single-unit signs
        {"\U0001F780keep", "\U0001F780keep"},           // above 0x1F77F: kept
        {"\U00010000keep", "\U00010000keep"},           // below 0x1D000: kept
        {"1\u20e3 and 1", " and 1"},                    // the cluster's text only
        {"\U0001F600\U0001F600x\U0001F600", "x"},       // every occurrence
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Filter::filterEmoji(c.in), c.out) << c.in;
}

// hex_to_str also writes a terminator, so the buffer is one longer than the digits and pop_back
// drops it again: 33 characters, then 32, for a 16-byte key.
std::string hexOf(const plat::Data& d) {
    std::string out(d.size() * 2 + 1, '\0');
    hex_to_str(d.data(), static_cast<std::int32_t>(d.size()), out.data());
    out.pop_back();
    return out;
}

// Keys computed outside this code (MD5 applied 1,024 times with Python's hashlib) and a
// ciphertext from OpenSSL's command line (openssl enc -aes-128-cbc -K <key> -iv <iv>).
TEST(Aes, KnownAnswers) {
    // The starting buffer is the password followed by the salt, padded with zeros up to 16 bytes:
    // "pw" and 8 salt bytes make 10, so 6 zeros are added. Longer buffers are not cut.
    const struct {
        std::string password;
        plat::Data salt;
        const char* key;
    } keys[] = {
        {"", {}, "6a8bd1e7f2ce447e4a6d3cd6d57c5f8e"},                            // 16 zero bytes
        {"pw", plat::Data(8, 3), "220facb11c0b0d093a89be5e8e4e543d"},            // padded to 16
        {"exactly16bytes!!", {1}, "07488eba22f8b36301ba00003266a6c0"},           // 17 bytes, kept whole
        {"a password of 17+", {}, "c05594e27829a7edfd56faeeceef7c28"},
    };
    for (const auto& k : keys) EXPECT_EQ(hexOf(ZKDataUtil::AESKeyWithPassword(k.password, k.salt)), k.key) << k.password;

    // IV and salt are passed as filled optionals, so the call uses them as given and the
    // ciphertext can be compared with a fixed text.
    std::optional<plat::Data> iv = plat::Data(16, 7), salt = plat::Data(8, 3);
    auto sealed = ZKDataUtil::AESEncryptedDataWithPassword(bytes("secret message"), "pw", iv, salt, nullptr);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(hexOf(*sealed), "19d98961845273fa5eb2bc6e9e84cd3b");
    EXPECT_EQ(ZKDataUtil::AESDecryptedDataWithPassword(*sealed, "pw", *iv, *salt, nullptr), bytes("secret message"));
}

TEST(Aes, KeyAndRoundTrip) {
    plat::Data key = ZKDataUtil::AESKeyWithPassword("", {});
    EXPECT_EQ(key.size(), 16u);
    EXPECT_NE(key, plat::Data(16, 0));
    EXPECT_EQ(ZKDataUtil::AESKeyWithPassword("", {}), key);
    EXPECT_NE(ZKDataUtil::AESKeyWithPassword("pw", {1}), key);
    // A 16-byte buffer and the same buffer padded are the same; 17 bytes are kept whole.
    EXPECT_EQ(ZKDataUtil::AESKeyWithPassword("abc", {}), ZKDataUtil::AESKeyWithPassword(std::string("abc\0", 4), {}));

    // Empty optionals ask the call to make its own IV and salt and hand them back here. Both are
    // needed again for decryption, so a caller has to keep them with the ciphertext.
    std::optional<plat::Data> iv, salt;
    ZKCryptoError error;
    auto sealed = ZKDataUtil::AESEncryptedDataWithPassword(bytes("secret message"), "pw", iv, salt, &error);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(iv && salt);
    EXPECT_EQ(iv->size(), 16u);
    EXPECT_EQ(salt->size(), 8u);
    // The message has 14 bytes and is padded to one full block.
    EXPECT_EQ(sealed->size(), 16u);
    EXPECT_EQ(ZKDataUtil::AESDecryptedDataWithPassword(*sealed, "pw", *iv, *salt, &error), bytes("secret message"));

    // Fixed IV and salt, so the wrong-password case is the same on every run.
    std::optional<plat::Data> fixedIv = plat::Data(16, 7), fixedSalt = plat::Data(8, 3);
    sealed = ZKDataUtil::AESEncryptedDataWithPassword(bytes("secret message"), "pw", fixedIv, fixedSalt, nullptr);
    ASSERT_TRUE(sealed.has_value());
    // Values supplied by the caller come back unchanged; only empty ones are filled in.
    EXPECT_EQ(*fixedIv, plat::Data(16, 7));
    iv = fixedIv;
    salt = fixedSalt;
    // Under a wrong key the padding may still look well formed by chance, roughly once in 256
    // random tries. With random IV and salt this expectation would fail now and then.
    auto wrong = ZKDataUtil::AESDecryptedDataWithPassword(*sealed, "other", *iv, *salt, &error);
    EXPECT_FALSE(wrong.has_value());
    EXPECT_EQ(error.domain, "CryptoCoderErrorDomain");
    EXPECT_EQ(error.message, "Could not decrypt data");
    // The error argument may be null; the failure then shows only in the missing result.
    EXPECT_FALSE(ZKDataUtil::AESDecryptedDataWithPassword(*sealed, "other", *iv, *salt, nullptr).has_value());
}

}  // namespace
