// Reads the input as a numeric text, as a script may pass for an int or a double field, and
// checks both readings against the C library's reading of the same decimal form: the int
// saturated at the int's range, the double equal (both NaN-free).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ScriptFields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::int32_t asInt = host::intFromNumericText(text);
    const double asDouble = host::doubleFromNumericText(text);
    if (std::isnan(asDouble)) std::abort();

    // strtoll reads the same leading spaces, sign and decimal digits (and stops at a NUL).
    errno = 0;
    const long long wide = std::strtoll(text.c_str(), nullptr, 10);
    const long long lo = std::numeric_limits<std::int32_t>::min();
    const long long hi = std::numeric_limits<std::int32_t>::max();
    if (asInt != (wide < lo ? lo : wide > hi ? hi : wide)) std::abort();

    // strtod reads more forms (hexadecimal, inf, nan); compare only where what it read is
    // plain decimal.
    char* end = nullptr;
    const double reference = std::strtod(text.c_str(), &end);
    const char* p = text.c_str();
    while (p < end && std::strchr(" \t\n\v\f\r", *p)) ++p;
    bool decimal = true;
    for (const char* q = p; q < end; ++q)
        if (!std::strchr("0123456789.eE+-", *q)) decimal = false;
    if (decimal && end != p && reference != asDouble) std::abort();
    return 0;
}
