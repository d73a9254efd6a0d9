/*
 * Implements the XXTEA block cipher and a small container on top of it that records the plain
 * length. The cipher loops are templates over a word accessor, so the same code runs on native
 * words and on unaligned bytes. encrypt pads the data, appends the length word and enciphers the
 * lot; decryptInPlace reverses that and uses the recovered length as its check that the result is
 * plausible.
 */
#include "xxtea.h"

#include <cstring>

namespace xxtea {
namespace {

constexpr std::uint32_t kDelta = 0x9e3779b9u;

inline std::uint32_t loadLE(const std::uint8_t* p)
{
    // Each byte is widened before its shift; a plain p[3] << 24 would be done in signed int and
    // could overflow.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void storeLE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline std::uint32_t mx(std::uint32_t sum, std::uint32_t y, std::uint32_t z, std::size_t p, std::uint32_t e,
                        const Key& k)
{
    // The key index stays within 0 to 3, because both p & 3 and e are two-bit values.
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// The cipher over words held as little-endian bytes at any alignment; on a little-endian host
// the loads and stores compile to plain moves.
struct ByteWords {
    std::uint8_t* base;
    std::uint32_t get(std::size_t i) const { return loadLE(base + 4 * i); }
    void set(std::size_t i, std::uint32_t v) const { storeLE(base + 4 * i, v); }
};

struct PlainWords {
    std::uint32_t* base;
    std::uint32_t get(std::size_t i) const { return base[i]; }
    void set(std::size_t i, std::uint32_t v) const { base[i] = v; }
};

// Needs n >= 2: zero would divide by zero. Short blocks get more rounds: n = 2 gives 6 + 26 = 32,
// n = 13 gives 10, and above 52 words it stays at 6.
template <typename Words>
void encryptBlock(Words v, std::size_t n, const Key& k)
{
    std::uint32_t rounds = 6 + 52 / std::uint32_t(n);
    std::uint32_t sum = 0;
    std::uint32_t z = v.get(n - 1);
    while (rounds-- > 0) {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = 0;
        for (; p < n - 1; ++p) {
            const std::uint32_t y = v.get(p + 1);
            z = v.get(p) + mx(sum, y, z, p, e, k);
            v.set(p, z);
        }
        // The last word's right neighbour is word 0, already changed in this round. p has reached
        // n - 1 here and still feeds the key choice.
        const std::uint32_t y = v.get(0);
        z = v.get(n - 1) + mx(sum, y, z, p, e, k);
        v.set(n - 1, z);
    }
}

template <typename Words>
void decryptBlock(Words v, std::size_t n, const Key& k)
{
    const std::uint32_t rounds = 6 + 52 / std::uint32_t(n);
    // Starts at the sum encryption ended with, modulo 2^32, and steps back to 0. kDelta is odd, so
    // with at most 32 rounds the sum reaches 0 only after exactly that many.
    std::uint32_t sum = rounds * kDelta;
    std::uint32_t y = v.get(0);
    while (sum != 0) {
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = n - 1;
        for (; p > 0; --p) {
            const std::uint32_t z = v.get(p - 1);
            y = v.get(p) - mx(sum, y, z, p, e, k);
            v.set(p, y);
        }
        const std::uint32_t z = v.get(n - 1);
        y = v.get(0) - mx(sum, y, z, p, e, k);
        v.set(0, y);
        sum -= kDelta;
    }
}

}  // namespace

Key makeKey(const void* key, std::size_t keyLen)
{
    std::uint8_t bytes[16] = {};
    if (key) std::memcpy(bytes, key, keyLen < 16 ? keyLen : 16);
    return Key{loadLE(bytes), loadLE(bytes + 4), loadLE(bytes + 8), loadLE(bytes + 12)};
}

void encryptWords(std::uint32_t* v, std::size_t n, const Key& k)
{
    if (n >= 2) encryptBlock(PlainWords{v}, n, k);
}

void decryptWords(std::uint32_t* v, std::size_t n, const Key& k)
{
    if (n >= 2) decryptBlock(PlainWords{v}, n, k);
}

std::vector<std::uint8_t> encrypt(const void* plain, std::size_t plainLen, const Key& k)
{
    // The upper bound lets the length fit its 32-bit word and keeps the rounding and 4 * n from
    // wrapping where size_t has 32 bits.
    if (!plain || plainLen == 0 || plainLen > 0xFFFFFFFFu - 8) return {};
    // 5 plain bytes give 2 data words and n = 3, so 12 bytes come out with the length at offset 8.
    // One byte already gives n = 2, the least the cipher takes.
    const std::size_t dataWords = (plainLen + 3) / 4;
    const std::size_t n = dataWords + 1;
    std::vector<std::uint8_t> out(4 * n, 0);
    std::memcpy(out.data(), plain, plainLen);
    storeLE(out.data() + 4 * dataWords, std::uint32_t(plainLen));
    encryptBlock(ByteWords{out.data()}, n, k);
    return out;
}

DecryptError decryptInPlace(std::uint8_t* body, std::size_t bodyLen, const Key& k, std::size_t* plainLen)
{
    if (plainLen) *plainLen = 0;
    if (!body || bodyLen < 8) return DecryptError::TooShort;
    if (bodyLen % 4 != 0) return DecryptError::NotWholeWords;
    const std::size_t n = bodyLen / 4;
    decryptBlock(ByteWords{body}, n, k);
    const std::size_t stored = loadLE(body + 4 * (n - 1));
    const std::size_t most = 4 * (n - 1);
    // The length must round up to exactly the data words present. For a 12-byte body most is 8, so
    // 5 to 8 pass while 4 and 9 fail. By now the body has been overwritten, even when it is
    // rejected.
    if (stored > most || stored + 3 < most) return DecryptError::BadLength;
    if (plainLen) *plainLen = stored;
    return DecryptError::None;
}

const char* describe(DecryptError error)
{
    switch (error) {
    case DecryptError::None: return "no error";
    case DecryptError::TooShort: return "encrypted body shorter than 8 bytes";
    case DecryptError::NotWholeWords: return "encrypted body length not a multiple of 4";
    case DecryptError::BadLength: return "stored plain length does not fit the body (wrong key or corrupt chunk)";
    }
    return "unknown error";
}

}  // namespace xxtea
