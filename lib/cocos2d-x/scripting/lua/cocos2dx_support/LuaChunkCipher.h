#pragma once
// The encrypted script chunk: a sign, then the XXTEA block (plain chunk + its length word).
// A buffer that does not begin with the sign is a plain chunk and is used unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "xxtea.h"

namespace cocos2d {

class LuaChunkCipher {
public:
    enum class Outcome {
        Plain,      // no sign (or no key set): use the bytes unchanged
        Decrypted,  // signed and decrypted in place
        Rejected,   // signed but the body does not decrypt to a valid block
    };

    // key: its first 16 bytes are used, a shorter key is padded with zero bytes. An empty sign
    // turns decryption off.
    void setKeyAndSign(const void* key, std::size_t keyLen, const void* sign, std::size_t signLen);
    void clear();
    bool enabled() const { return !m_sign.empty(); }

    // Opens buf in place. On Plain or Decrypted *plain/*plainLen give the chunk (inside buf);
    // on Rejected *why says why (never mentions the key).
    Outcome open(std::uint8_t* buf, std::size_t len, std::uint8_t** plain, std::size_t* plainLen,
                 const char** why) const;

    // sign + encrypted block, for the packing tool and tests. Empty when plain is empty or
    // no sign is set.
    std::vector<std::uint8_t> seal(const void* plain, std::size_t plainLen) const;

    ~LuaChunkCipher() { clear(); }

private:
    xxtea::Key m_key{};
    std::string m_sign;
};

}  // namespace cocos2d
