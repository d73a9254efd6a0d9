#pragma once
// Digests and ciphers on OpenSSL 3's libcrypto.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat::fs {
class ReadableFile;
}

namespace plat::crypto {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental MD5, for callers that feed data as it arrives.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void update(const void* data, std::size_t size);
    Md5Digest finish();
private:
    void* ctx_;
};

Md5Digest md5(std::string_view bytes);
// Streams the file in fixed-size blocks (constant memory). Error result when it is no regular
// file or unreadable.
Result<Md5Digest> md5File(const std::string& path);
// The same from the current position of an open file to its end.
Result<Md5Digest> md5File(fs::ReadableFile& file);

Sha256Digest sha256(std::string_view bytes);
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

// AES-128 with PKCS#7 padding; key is 16 bytes; iv is 16 bytes for CBC (ignored for ECB).
enum class AesMode { ECB, CBC };
Result<Data> aes128Encrypt(std::string_view key, std::string_view plain, AesMode mode, std::string_view iv = {});
Result<Data> aes128Decrypt(std::string_view key, std::string_view cipher, AesMode mode, std::string_view iv = {});

// Cryptographically secure random bytes.
Data randomBytes(std::size_t count);

// Lower-case hexadecimal of bytes.
std::string toHex(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string toHex(const std::array<std::uint8_t, N>& d) { return toHex(d.data(), N); }

}  // namespace plat::crypto
