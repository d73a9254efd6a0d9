#pragma once
// The kit's keyed 16-byte digest of a text: HMAC-SHA-256 keyed with the build setting
// QUELLAN_KIT_HASH_KEY, truncated to its first 16 bytes. The hash codes stored beside the
// component copies ("SDK_Dylib_HashCode") are this digest of the executable's lower-case
// hexadecimal MD5 text.
#include <cstdint>

// `text` is zero-terminated UTF-8; `out` receives exactly 16 bytes. Any thread.
void kv_hash_arithmetic(const char* text, std::uint8_t* out);
