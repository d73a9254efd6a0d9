#pragma once
// XXTEA (Corrected Block TEA, Wheeler and Needham 1998) over little-endian 32-bit words, and
// the engine's block layout: the plain bytes zero-padded to whole words, followed by one word
// holding the plain length, the whole encrypted as one block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xxtea {

using Key = std::array<std::uint32_t, 4>;

// The first 16 bytes of key as four little-endian words; a shorter key is padded with zero
// bytes.
Key makeKey(const void* key, std::size_t keyLen);

// The block cipher itself, in place, on n >= 2 words.
void encryptWords(std::uint32_t* v, std::size_t n, const Key& k);
void decryptWords(std::uint32_t* v, std::size_t n, const Key& k);

// Encrypts plain (1 to 2^32 - 8 bytes) into the engine's layout. Empty on empty or oversized
// input.
std::vector<std::uint8_t> encrypt(const void* plain, std::size_t plainLen, const Key& k);

enum class DecryptError {
    None = 0,
    TooShort,          // fewer than 8 bytes (two words)
    NotWholeWords,     // length not a multiple of 4
    BadLength,         // stored plain length outside [4(n-1)-3, 4(n-1)] for n words
};

// Decrypts body (bodyLen bytes, any alignment) in place. On success returns None and sets
// *plainLen; the plain bytes are body[0 .. *plainLen). Every length is checked before use.
DecryptError decryptInPlace(std::uint8_t* body, std::size_t bodyLen, const Key& k, std::size_t* plainLen);

// One line saying why a body was rejected.
const char* describe(DecryptError error);

}  // namespace xxtea
