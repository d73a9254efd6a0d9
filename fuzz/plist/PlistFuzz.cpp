// Arbitrary bytes read as a property list: never a crash, and what parses writes back out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/files/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = plat::parsePropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto xml = plat::toXmlPropertyList(*value);
    if (xml) {
        auto again = plat::parsePropertyList(*xml);
        if (!again) std::abort();  // our own XML must read back
    }
    return 0;
}
