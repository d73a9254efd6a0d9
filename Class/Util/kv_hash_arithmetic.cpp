#include "kv_hash_arithmetic.h"

#include <cstring>
#include <string_view>

#include <quellan/BuildSettings.h>

#include "platform/Crypto.h"

void kv_hash_arithmetic(const char* text, std::uint8_t* out) {
    if (!out) return;
    std::string_view message = text ? std::string_view(text) : std::string_view();
    plat::crypto::Sha256Digest mac = plat::crypto::hmacSha256(QUELLAN_KIT_HASH_KEY, message);
    std::memcpy(out, mac.data(), 16);
}
