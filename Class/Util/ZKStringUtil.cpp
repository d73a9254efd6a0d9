/*
 * Offers text-level MD5 and base64 on top of ZKDataUtil, adding a UTF-8 check to decoded text and
 * a variant alphabet for URLs. The decoders that return a string all end in
 * stringWithBase64EncodedString, so they fail alike.
 */
#include "ZKStringUtil.h"

#include <cstring>

#include "ZKDataUtil.h"
#include "platform/files/Crypto.h"
#include "platform/base/Value.h"

std::string ZKStringUtil::md5(std::string_view text) {
    // Hashes only up to the first NUL, as for a C string: "ab\0cd" has the same digest as "ab".
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    return plat::crypto::toHex(plat::crypto::md5(text));
}

bool ZKStringUtil::isValidUTF8(std::string_view s) {
    return plat::isValidUtf8(s);
}

std::optional<std::string> ZKStringUtil::stringWithBase64EncodedString(std::string_view base64) {
    auto data = ZKDataUtil::dataWithBase64EncodedString(base64);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    // Bytes that are not valid UTF-8 give nullopt here; base64DecodedData returns them raw.
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

std::optional<std::string> ZKStringUtil::base64EncodedStringWithWrapWidth(std::string_view text, std::uint64_t width) {
    return ZKDataUtil::base64EncodedStringWithWrapWidth(text, width);
}

std::optional<std::string> ZKStringUtil::base64EncodedString(std::string_view text) {
    return base64EncodedStringWithWrapWidth(text, 0);
}

std::optional<std::string> ZKStringUtil::base64DecodedString(std::string_view text) {
    return stringWithBase64EncodedString(text);
}

std::optional<plat::Data> ZKStringUtil::base64DecodedData(std::string_view text) {
    return ZKDataUtil::dataWithBase64EncodedString(text);
}

std::optional<std::string> ZKStringUtil::downurlBase64ConverToNomalUrl(std::string_view text) {
    return base64DecodedString(text);
}

// This mapping differs from the usual URL-safe base64, where "-" stands for "+" and "_" for "/",
// so decode it with decodeBase64URLFormatToString. "M" becomes "TQ==" and then "TQ--".
std::optional<std::string> ZKStringUtil::encodeStringToBase64URLFormat(std::string_view text) {
    auto encoded = base64EncodedString(text);
    if (!encoded) return std::nullopt;
    for (char& c : *encoded) {
        if (c == '=') c = '-';
        else if (c == '+') c = '_';
        else if (c == '/') c = ',';
    }
    return encoded;
}

std::optional<std::string> ZKStringUtil::decodeBase64URLFormatToString(std::string_view text) {
    std::string standard(text);
    // Must run before decoding, because the decoder silently skips "-", "_" and ",": "TQ--" would
    // shrink to "TQ" and be refused.
    for (char& c : standard) {
        if (c == '-') c = '=';
        else if (c == '_') c = '+';
        else if (c == ',') c = '/';
    }
    return base64DecodedString(standard);
}
