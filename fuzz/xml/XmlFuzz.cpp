// XML tables of the downloadable component: any bytes give a dictionary or an error line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/XmlDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = plat::xmlToDictionary(std::string(reinterpret_cast<const char*>(data), size));
    if (!result && result.error().empty()) __builtin_trap();  // a failure always says why
    return 0;
}
