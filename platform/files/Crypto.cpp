// Digests and ciphers on OpenSSL 3's EVP interface.
#include "platform/files/Crypto.h"

#include "platform/files/ReadableFile.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace plat::crypto {
namespace {

// Read size of the streamed file digest: memory stays constant whatever the file's size.
constexpr std::size_t kFileBlock = 64 * 1024;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
// Lets a unique_ptr own the cipher context, so each early return in runCipher frees it.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Returns a context ready for its first update; the caller owns it. Failure ends the process
// because the Md5 constructor that calls this has no way to report an error.
EVP_MD_CTX* newMd5Context() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        std::fputs("crypto: cannot set up MD5\n", stderr);
        std::abort();
    }
    return ctx;
}

// Shared body of both AES directions. It checks the sizes first, because OpenSSL receives key and
// IV as bare pointers and would read 16 bytes whatever their real length. Then it runs init,
// update and final in that order and returns the output cut to the bytes written.
Result<Data> runCipher(bool encrypt, std::string_view key, std::string_view input, AesMode mode,
                       std::string_view iv) {
    const char* verb = encrypt ? "encrypt" : "decrypt";
    if (key.size() != 16)
        return Result<Data>::failure(std::string("cannot ") + verb + ": AES-128 needs a 16-byte key");
    if (mode == AesMode::CBC && iv.size() != 16)
        return Result<Data>::failure(std::string("cannot ") + verb + ": CBC needs a 16-byte IV");
    // Padding adds at least one byte, so even an empty plain text encrypts to one full block; an
    // empty or uneven input cannot be a complete message.
    if (!encrypt && (input.empty() || input.size() % 16 != 0))
        return Result<Data>::failure("cannot decrypt: length is not a whole number of blocks");
    // OpenSSL takes and returns lengths as int. The margin of 32 keeps both the cast of the input
    // size and the padded output length within range.
    if (input.size() > static_cast<std::size_t>(INT32_MAX) - 32)
        return Result<Data>::failure(std::string("cannot ") + verb + ": input too large");

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    const EVP_CIPHER* cipher = mode == AesMode::ECB ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = mode == AesMode::CBC ? reinterpret_cast<const unsigned char*>(iv.data()) : nullptr;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return Result<Data>::failure(std::string("cannot ") + verb + ": cipher set-up failed");

    // Padding can add up to one whole block, so there must be room for 16 bytes more than the
    // input.
    Data out(input.size() + 16);
    int written = 0, last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        return Result<Data>::failure(std::string("cannot ") + verb + ": cipher failed");
    // Encryption writes the padded last block here; decryption checks the padding and strips it,
    // so a malformed ending shows up only at this step.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        return Result<Data>::failure(encrypt ? "cannot encrypt: cipher failed"
                                             : "cannot decrypt: wrong key or corrupt data (bad padding)");
    // Encrypting 20 bytes: the update writes 16, the final step 16, and the 36-byte buffer shrinks
    // to 32.
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace

Md5::Md5() : ctx_(newMd5Context()) {}

// The object is the context's only owner: copying is deleted in the header, so it is freed once.
Md5::~Md5() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5::update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

// Returns the digest of everything fed since construction or the previous finish, then starts the
// context afresh, so one object can serve several messages in turn.
Md5Digest Md5::finish() {
    Md5Digest digest{};
    unsigned int length = 0;
    auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);  // ready for the next message
    return digest;
}

Md5Digest md5(std::string_view bytes) {
    Md5Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    return digest;
}

Result<Md5Digest> md5File(const std::string& path) {
    Result<fs::ReadableFile> file = fs::ReadableFile::open(path);
    if (!file) return Result<Md5Digest>::failure(file.error());
    return md5File(*file);
}

// Feeds each block to an Md5 as it is read, until a read returns 0 bytes for the end of the file.
// A failed read discards the partial digest and passes on the file's error line. The file is left
// at its end, so a second call without rewinding would digest no bytes.
Result<Md5Digest> md5File(fs::ReadableFile& file) {
    Md5 md5;
    std::vector<unsigned char> buffer(kFileBlock);
    for (;;) {
        Result<std::size_t> n = file.read(buffer.data(), buffer.size());
        if (!n) return Result<Md5Digest>::failure(n.error());
        if (*n == 0) break;
        md5.update(buffer.data(), *n);
    }
    return md5.finish();
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    Sha256Digest digest{};
    std::size_t length = 0;
    // An empty key is valid for HMAC; hand OpenSSL a real pointer all the same.
    static const unsigned char kEmpty = 0;
    const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
    // Returns null on failure. As the return type has no room for an error, the process ends
    // rather than hand back an all-zero digest.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, k, key.size(),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                   digest.data(), digest.size(), &length)) {
        std::fputs("crypto: HMAC-SHA-256 failed\n", stderr);
        std::abort();
    }
    return digest;
}

Result<Data> aes128Encrypt(std::string_view key, std::string_view plain, AesMode mode, std::string_view iv) {
    return runCipher(true, key, plain, mode, iv);
}

Result<Data> aes128Decrypt(std::string_view key, std::string_view cipher, AesMode mode, std::string_view iv) {
    return runCipher(false, key, cipher, mode, iv);
}

Data randomBytes(std::size_t count) {
    Data out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes its count as an int, so large requests go in pieces of at most 1 MiB.
        const std::size_t chunk = std::min<std::size_t>(count - done, 1 << 20);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) == 1) {
            done += chunk;
            continue;
        }
        // OpenSSL's generator failed: ask the kernel directly. Never hand out weak bytes.
        ssize_t n = ::getrandom(out.data() + done, chunk, 0);
        if (n < 0) {
            // A signal interrupted the call before any bytes arrived; nothing was counted, so the
            // loop tries the same range again.
            if (errno == EINTR) continue;
            std::fputs("crypto: no secure random source\n", stderr);
            std::abort();
        }
        // getrandom may deliver fewer bytes than asked, so only those received are counted and the
        // loop fetches the rest.
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Two digits per byte, high half first, so leading zeros stay: 0x0a becomes "0a".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

}  // namespace plat::crypto
