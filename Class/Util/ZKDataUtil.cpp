/*
 * Converts byte buffers to and from base64 text, and encrypts or decrypts them under a key made
 * from a password. Encoding builds the whole text as one line and then cuts it; decoding filters
 * the text first and checks length and padding on what is left. Both AES calls derive the key
 * afresh from password and salt, so decryption needs the same password, salt and IV that
 * encryption used. Nothing is kept between calls.
 */
#include "ZKDataUtil.h"

#include <array>

#include "platform/files/Crypto.h"

const char* const CryptoCoderErrorDomain = "CryptoCoderErrorDomain";

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit base64 value, or to -1 when it is outside the alphabet. "="
// gets -1 too, so the decoder has to test for it separately. The second loop stops at 64 to leave
// out the terminating NUL of kAlphabet.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

std::string encodeOneLine(const std::uint8_t* p, std::size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over; the absent ones count as zero bits and "=" fills the group
    // up to four characters. The single byte 0x4D gives 19 and 16, so "TQ==".
    if (i < n) {
        std::uint32_t v = std::uint32_t(p[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(p[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += (i + 1 < n) ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> encodeWrapped(const std::uint8_t* p, std::size_t n, std::uint64_t width) {
    if (n == 0) return std::nullopt;
    std::string line = encodeOneLine(p, n);
    // Cutting at a multiple of 4 keeps each base64 group whole on its line. With width 10, w is 8,
    // and a 12-character text becomes 8 characters, "\r\n" and 4 more.
    std::uint64_t w = width - width % 4;
    // Widths below 4 round down to 0: no wrapping rather than lines of no length.
    if (w == 0 || line.size() <= width) return line;
    std::string out;
    out.reserve(line.size() + line.size() / w * 2);
    for (std::size_t pos = 0; pos < line.size(); pos += w) {
        if (pos) out += "\r\n";
        out.append(line, pos, static_cast<std::size_t>(w));
    }
    return out;
}

void setError(ZKCryptoError* error, std::int64_t code, const char* message) {
    if (!error) return;
    error->domain = CryptoCoderErrorDomain;
    error->code = code;
    error->message = message;
}

std::string_view view(const plat::Data& d) {
    return {reinterpret_cast<const char*>(d.data()), d.size()};
}

}  // namespace

std::optional<plat::Data> ZKDataUtil::dataWithBase64EncodedString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Keep the alphabet and "="; everything else (line ends, blanks) is ignored.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '=' || kDecode[static_cast<unsigned char>(c)] >= 0) clean += c;
    }
    // Checked after filtering, so line ends do not count towards the length. Padding is required:
    // "TQ" is refused, "TQ==" is accepted.
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
    if (pad > 2) return std::nullopt;
    plat::Data out;
    out.reserve(clean.size() / 4 * 3);
    std::size_t body = clean.size() - pad;
    // Only the low `bits` bits of acc are still pending; older ones are shifted out of the top
    // harmlessly because the type is unsigned. For "TQ==", 19 and 16 give acc 1232 with 12 bits,
    // so 1232 >> 4 yields 0x4D, and the 4 bits left at the end are dropped.
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < body; ++i) {
        std::int8_t v = kDecode[static_cast<unsigned char>(clean[i])];
        if (v < 0) return std::nullopt;  // "=" inside the text
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> ZKDataUtil::base64EncodedStringWithWrapWidth(const plat::Data& data, std::uint64_t width) {
    return encodeWrapped(data.data(), data.size(), width);
}

std::optional<std::string> ZKDataUtil::base64EncodedStringWithWrapWidth(std::string_view bytes, std::uint64_t width) {
    return encodeWrapped(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), width);
}

std::optional<std::string> ZKDataUtil::base64EncodedString(const plat::Data& data) {
    return base64EncodedStringWithWrapWidth(data, 0);
}

plat::Data ZKDataUtil::AESKeyWithPassword(std::string_view password, const plat::Data& salt) {
    std::string buffer(password);
    buffer.append(view(salt));
    // A 4-byte password with an 8-byte salt is filled with 4 zero bytes; 16 bytes or more stay as
    // they are.
    if (buffer.size() < 17) buffer.resize(16, '\0');
    plat::crypto::Md5Digest digest = plat::crypto::md5(buffer);
    // Starts at 1 because the digest above is the first of the 1,024. The count, the padding and
    // the password-then-salt order all shape the key, so changing one makes existing ciphertext
    // undecryptable.
    for (int round = 1; round < 1024; ++round) {
        digest = plat::crypto::md5(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    }
    return plat::Data(digest.begin(), digest.end());
}

// `iv` and `salt` are both input and output: a value already present is used as it is, so pass
// empty optionals to get fresh ones. The caller must keep both for decryption. They may be filled
// in even when a later step fails and the result is nullopt. `error` is written only on failure,
// with code 0 for random generation and -1 for the cipher.
std::optional<plat::Data> ZKDataUtil::AESEncryptedDataWithPassword(const plat::Data& data, std::string_view password,
                                                                   std::optional<plat::Data>& iv,
                                                                   std::optional<plat::Data>& salt,
                                                                   ZKCryptoError* error) {
    if (!iv) {
        plat::Data made = plat::crypto::randomBytes(16);
        if (made.size() != 16) {
            setError(error, 0, "Could not generate initialization vector value");
            return std::nullopt;
        }
        iv = std::move(made);
    }
    if (!salt) {
        plat::Data made = plat::crypto::randomBytes(8);
        if (made.size() != 8) {
            setError(error, 0, "Could not generate salt value");
            return std::nullopt;
        }
        salt = std::move(made);
    }
    // The key needs a named variable, since view() only points into the buffer it is given.
    plat::Data key = AESKeyWithPassword(password, *salt);
    auto result = plat::crypto::aes128Encrypt(view(key), view(data), plat::crypto::AesMode::CBC, view(*iv));
    if (!result) {
        setError(error, -1, "Could not encrypt data");
        return std::nullopt;
    }
    return std::move(result.value());
}

std::optional<plat::Data> ZKDataUtil::AESDecryptedDataWithPassword(const plat::Data& data, std::string_view password,
                                                                   const plat::Data& iv, const plat::Data& salt,
                                                                   ZKCryptoError* error) {
    plat::Data key = AESKeyWithPassword(password, salt);
    auto result = plat::crypto::aes128Decrypt(view(key), view(data), plat::crypto::AesMode::CBC, view(iv));
    if (!result) {
        setError(error, -1, "Could not decrypt data");
        return std::nullopt;
    }
    return std::move(result.value());
}
