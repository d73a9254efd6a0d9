#pragma once
// Byte-buffer helpers of the kit: base64 with line wrapping and the AES-128 helpers.
// Stateless; any thread. Failures are a null (nullopt) result, never an exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

// The error domain of the AES helpers.
extern const char* const CryptoCoderErrorDomain;

struct ZKCryptoError {
    std::string domain;   // CryptoCoderErrorDomain
    std::int64_t code = 0;
    std::string message;  // the localised description
};

class ZKDataUtil {
public:
    // Decodes standard base64, ignoring every character outside A-Z, a-z, 0-9, "+", "/"
    // and "=". nullopt for empty text, malformed input or an empty result.
    static std::optional<plat::Data> dataWithBase64EncodedString(std::string_view text);

    // Standard base64 with "=" padding, cut into lines of `width` rounded down to a multiple
    // of 4 and joined by "\r\n" (no line end after the last). A width below 4 (0 included)
    // or not shorter than the text gives one line. nullopt for empty data.
    static std::optional<std::string> base64EncodedStringWithWrapWidth(const plat::Data& data, std::uint64_t width);
    static std::optional<std::string> base64EncodedStringWithWrapWidth(std::string_view bytes, std::uint64_t width);
    static std::optional<std::string> base64EncodedString(const plat::Data& data);

    // 16-byte key: MD5 applied 1,024 times to password bytes + salt, zero-padded to 16 bytes
    // when shorter than 17.
    static plat::Data AESKeyWithPassword(std::string_view password, const plat::Data& salt);
    // AES-128-CBC with PKCS#7. A missing IV (16 bytes) or salt (8 bytes) is made from the
    // secure random source and handed back. `error` may be null.
    static std::optional<plat::Data> AESEncryptedDataWithPassword(const plat::Data& data, std::string_view password,
                                                                  std::optional<plat::Data>& iv,
                                                                  std::optional<plat::Data>& salt,
                                                                  ZKCryptoError* error);
    static std::optional<plat::Data> AESDecryptedDataWithPassword(const plat::Data& data, std::string_view password,
                                                                  const plat::Data& iv, const plat::Data& salt,
                                                                  ZKCryptoError* error);
};
