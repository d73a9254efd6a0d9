#pragma once
// Escaping of a text for use in an address, as the platform's string escaping does it: every
// UTF-8 byte outside the characters that may stand in an address becomes "%" and two
// upper-case hexadecimal digits. Kept as they are: letters, digits and
// - _ . ! ~ * ' ( ) ; / ? : @ & = + $ , #
// ("%" itself is escaped). Pure; any thread.
#include <string>
#include <string_view>

namespace plat {

std::string addingPercentEscapes(std::string_view text);

// Escapes a text for use as one value of an address's query: every byte other than letters,
// digits and - _ . ~ is escaped, so the value can neither end itself nor add a field.
std::string escapeQueryValue(std::string_view text);

// Escapes only the given characters (and nothing else) the same way.
std::string percentEscapeCharacters(std::string_view text, std::string_view characters);

}  // namespace plat
