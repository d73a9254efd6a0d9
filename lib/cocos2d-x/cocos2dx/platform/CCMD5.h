#pragma once
// MD5 (RFC 1321) over bytes, as the engine's resource lookup uses it for hashed file names.
// A thin front over the platform's MD5 (OpenSSL): one MD5 core in the program.
// Not thread-safe per object; separate objects may be used from any thread.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/files/Crypto.h"

class CCMD5 {
public:
    // An empty computation; feed it with update and end it with finalize.
    CCMD5();
    // Runs update over every byte of text and finalises at once.
    explicit CCMD5(const std::string& text);
    ~CCMD5();
    CCMD5(const CCMD5&) = delete;
    CCMD5& operator=(const CCMD5&) = delete;

    // Adds length bytes; ignored once finished.
    void update(const unsigned char* input, std::size_t length);
    // Ends the computation; does nothing once finished.
    CCMD5& finalize();
    // 32 lower-case hexadecimal digits of the digest; "" while not finished.
    std::string hexdigest() const;

    // The hexadecimal digest of text's bytes.
    static std::string md5(const std::string& text);

private:
    std::unique_ptr<plat::crypto::Md5> m_context;  // released when finished
    bool m_finished;
    plat::crypto::Md5Digest m_digest;
};
