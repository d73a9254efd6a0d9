/*
 * Recognises Lua chunks that begin with a configured sign and decrypts the XXTEA block behind it;
 * seal builds the same layout. The sign also acts as the switch: while it is empty, open passes
 * every buffer through as plain and seal returns nothing.
 */
#include "LuaChunkCipher.h"

#include <cstring>

namespace cocos2d {

void LuaChunkCipher::setKeyAndSign(const void* key, std::size_t keyLen, const void* sign, std::size_t signLen)
{
    clear();
    if (!sign || signLen == 0) return;
    // A null key counts as length 0 whatever keyLen says.
    m_key = xxtea::makeKey(key, key ? keyLen : 0);
    m_sign.assign(static_cast<const char*>(sign), signLen);
}

void LuaChunkCipher::clear()
{
    // Wipe the key so it does not linger in freed memory.
    volatile std::uint32_t* words = m_key.data();
    // Through a volatile pointer these stores are not dropped as dead writes.
    for (std::size_t i = 0; i < m_key.size(); ++i) words[i] = 0;
    m_sign.clear();
}

LuaChunkCipher::Outcome LuaChunkCipher::open(std::uint8_t* buf, std::size_t len, std::uint8_t** plain,
                                             std::size_t* plainLen, const char** why) const
{
    *plain = buf;
    *plainLen = len;
    // The length is compared first so that memcmp does not read past a short buffer.
    if (m_sign.empty() || len < m_sign.size() || std::memcmp(buf, m_sign.data(), m_sign.size()) != 0) {
        return Outcome::Plain;
    }
    // The result stays inside buf: with a 4-byte sign and 104 bytes, decryption works on the 100
    // bytes from buf + 4, so buf must outlive *plain.
    std::uint8_t* body = buf + m_sign.size();
    std::size_t bodyPlain = 0;
    const xxtea::DecryptError err = xxtea::decryptInPlace(body, len - m_sign.size(), m_key, &bodyPlain);
    if (err != xxtea::DecryptError::None) {
        *plainLen = 0;
        if (why) *why = xxtea::describe(err);
        return Outcome::Rejected;
    }
    *plain = body;
    *plainLen = bodyPlain;
    return Outcome::Decrypted;
}

std::vector<std::uint8_t> LuaChunkCipher::seal(const void* plain, std::size_t plainLen) const
{
    if (m_sign.empty()) return {};
    std::vector<std::uint8_t> block = xxtea::encrypt(plain, plainLen, m_key);
    if (block.empty()) return {};
    std::vector<std::uint8_t> out;
    out.reserve(m_sign.size() + block.size());
    out.insert(out.end(), m_sign.begin(), m_sign.end());
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace cocos2d
