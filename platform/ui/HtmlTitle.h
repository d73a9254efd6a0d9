#pragma once
// The title of an HTML document, as a web view reports it: the text of the first <title>
// element, character references decoded, runs of white space made one space, trimmed.
// Tolerant of any input: no title gives "", bytes that are not UTF-8 become U+FFFD.
#include <string>
#include <string_view>

namespace plat {

std::string htmlDocumentTitle(std::string_view html);

}  // namespace plat
