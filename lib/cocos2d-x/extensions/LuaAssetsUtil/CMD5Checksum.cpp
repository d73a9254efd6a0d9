/*
 * Hashes a whole file in one call, or bytes fed in steps through Update until Final turns them
 * into text.
 */
#include "CMD5Checksum.h"

std::string CMD5Checksum::GetMD5(const std::string& strFilePath)
{
    plat::Result<plat::crypto::Md5Digest> digest = plat::crypto::md5File(strFilePath);
    if (!digest) return "";
    return plat::crypto::toHex(*digest);
}

void CMD5Checksum::Update(const unsigned char* Input, unsigned long nInputLen)
{
    m_md5.update(Input, nInputLen);
}

std::string CMD5Checksum::Final()
{
    return plat::crypto::toHex(m_md5.finish());
}
