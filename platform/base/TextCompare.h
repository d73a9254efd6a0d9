#pragma once
// The platform's numeric text comparison: texts compare byte by byte, except that a run of
// decimal digits in both texts at the same place compares by its numeric value, so "1.2" is
// below "1.10" and "v9" below "v10". Runs of any length compare exactly (no overflow); runs of
// equal value with different leading zeros ("01", "1") compare equal. Pure; any thread.
#include <string_view>

namespace plat {

// Negative when a sorts before b, 0 when they are equal, positive when a sorts after b.
int compareNumeric(std::string_view a, std::string_view b);

}  // namespace plat
