#pragma once
// The kit's keyed 16-byte digest of a text: HMAC-SHA-256 keyed with the build setting
// QUELLAN_KIT_HASH_KEY, truncated to its first 16 bytes. The hash codes stored beside the
// component copies ("SDK_Dylib_HashCode") are this digest of the executable's lower-case
// hexadecimal MD5 text.
#include <cstdint>
#include <string_view>

// `text` is zero-terminated UTF-8 (null reads as ""); `out` receives exactly 16 bytes. Any
// thread.
void kv_hash_arithmetic(const char* text, std::uint8_t* out);

// The same digest under `key` in place of the build setting: HMAC-SHA-256(key, text) cut to
// its first 16 bytes.
void kv_hash_arithmetic_with_key(std::string_view key, const char* text, std::uint8_t* out);
