// Web pages from servers: the document-title reader must take any bytes and give valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ui/HtmlTitle.h"
#include "platform/ui/RichTextMarkup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string title = plat::htmlDocumentTitle(std::string_view(reinterpret_cast<const char*>(data), size));
    if (plat::sanitizeUtf8(title) != title) __builtin_trap();
    if (!title.empty() && (title.front() == ' ' || title.back() == ' ')) __builtin_trap();  // trimmed
    return 0;
}
