#pragma once
#include <cstdint>

// Writes two lower-case hexadecimal digits per byte (high half first) and a terminating zero
// into `out`, which the caller provides with room for 2 * length + 1 characters. A length of
// 0 or less writes only the terminating zero.
void hex_to_str(const unsigned char* bytes, std::int32_t length, char* out);
