// Arbitrary bytes through the kit's text decoders: base64 (standard and URL-safe), the emoji
// filter, the system-version packer and the channel text split. None may crash or read out of
// bounds; what decodes must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZKDataUtil.h"
#include "ZKGlobalConfig.h"
#include "ZKStringFilter.h"
#include "ZKStringUtil.h"
#include "ZKUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    if (auto decoded = ZKDataUtil::dataWithBase64EncodedString(text)) {
        auto encoded = ZKDataUtil::base64EncodedStringWithWrapWidth(*decoded, size % 80);
        if (!encoded) std::abort();
        auto again = ZKDataUtil::dataWithBase64EncodedString(*encoded);
        if (!again || *again != *decoded) std::abort();
    }
    (void)ZKStringUtil::decodeBase64URLFormatToString(text);
    (void)ZKStringUtil::encodeStringToBase64URLFormat(text);
    (void)Filter::filterEmoji(text);
    (void)ParseIOSVersion(text.c_str());
    (void)ZKParseChannelText(text);
    return 0;
}
