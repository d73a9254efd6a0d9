#pragma once
// Text helpers of the kit (texts are UTF-8): MD5 text, base64 and its URL-safe variant.
// Stateless; any thread. Text that cannot be decoded gives nullopt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

class ZKStringUtil {
public:
    // Lower-case hexadecimal MD5 (32 characters) of the text's bytes up to the first zero byte.
    static std::string md5(std::string_view text);

    // Decodes base64 (ZKDataUtil) and reads the bytes as UTF-8; nullopt when either fails.
    static std::optional<std::string> stringWithBase64EncodedString(std::string_view base64);

    // The text's bytes through the data encoder; nullopt for the empty text.
    static std::optional<std::string> base64EncodedStringWithWrapWidth(std::string_view text, std::uint64_t width);
    static std::optional<std::string> base64EncodedString(std::string_view text);
    static std::optional<std::string> base64DecodedString(std::string_view text);
    static std::optional<plat::Data> base64DecodedData(std::string_view text);
    static std::optional<std::string> downurlBase64ConverToNomalUrl(std::string_view text);

    // URL-safe base64: unwrapped base64 with "=" -> "-", "+" -> "_", "/" -> ",".
    static std::optional<std::string> encodeStringToBase64URLFormat(std::string_view text);
    // The inverse: "-" -> "=", "_" -> "+", "," -> "/", then base64DecodedString.
    static std::optional<std::string> decodeBase64URLFormatToString(std::string_view text);

    // Whether the bytes are well-formed UTF-8.
    static bool isValidUTF8(std::string_view bytes);
};
