/*
 * Computes a keyed digest of a text; the build-key entry only forwards to the explicit-key one.
 */
#include "kv_hash_arithmetic.h"

#include <cstring>

#include <quellan/BuildSettings.h>

#include "platform/files/Crypto.h"

void kv_hash_arithmetic(const char* text, std::uint8_t* out) {
    kv_hash_arithmetic_with_key(QUELLAN_KIT_HASH_KEY, text, out);
}

void kv_hash_arithmetic_with_key(std::string_view key, const char* text, std::uint8_t* out) {
    if (!out) return;
    std::string_view message = text ? std::string_view(text) : std::string_view();
    plat::crypto::Sha256Digest mac = plat::crypto::hmacSha256(key, message);
    // The full digest is 32 bytes; `out` gets the first half.
    std::memcpy(out, mac.data(), 16);
}
