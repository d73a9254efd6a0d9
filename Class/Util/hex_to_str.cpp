/*
 * Turns bytes into hexadecimal text; a null `out` is left alone, and null `bytes` give the empty
 * text.
 */
#include "hex_to_str.h"

void hex_to_str(const unsigned char* bytes, std::int32_t length, char* out) {
    static const char digits[] = "0123456789abcdef";
    if (!out) return;
    std::int32_t i = 0;
    for (; bytes && i < length; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    out[2 * i] = '\0';
}
