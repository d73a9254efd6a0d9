#pragma once
// The MD5 digest (RFC 1321) of a file or of bytes fed in steps, as 32 lower-case hexadecimal
// digits. The digest itself is the platform's one MD5 core (plat::crypto::Md5), which the
// engine's other MD5 users share.
#include <string>

#include "platform/files/Crypto.h"

class CMD5Checksum {
public:
    // The digest of the file's whole content; "" when the file cannot be opened or read.
    // Streams the file (constant memory). Any thread.
    static std::string GetMD5(const std::string& strFilePath);

    CMD5Checksum() = default;
    virtual ~CMD5Checksum() = default;
    CMD5Checksum(const CMD5Checksum&) = delete;
    CMD5Checksum& operator=(const CMD5Checksum&) = delete;

    // Feeds nInputLen bytes.
    void Update(const unsigned char* Input, unsigned long nInputLen);
    // Pads, appends the bit length and answers the digest text; the context starts over.
    std::string Final();

private:
    plat::crypto::Md5 m_md5;
};
