/*
 * Three escapers walk a text byte by byte and differ only in which bytes they keep; a byte they
 * replace goes through appendEscaped. A UTF-8 character of several bytes thus becomes several
 * escapes.
 */
#include "platform/base/UrlEscape.h"

#include <cstring>

namespace plat {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool keptInAddress(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also matches the list's terminating zero, so without the test for 0 a NUL byte would
    // be kept.
    return c != 0 && std::strchr("-_.!~*'();/?:@&=+$,#", c) != nullptr;
}

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    // High half first: a space, 0x20, gives "%20".
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string addingPercentEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (keptInAddress(c)) out += ch;
        else appendEscaped(out, c);
    }
    return out;
}

std::string escapeQueryValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) out += ch;
        else appendEscaped(out, c);
    }
    return out;
}

std::string percentEscapeCharacters(std::string_view text, std::string_view characters) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // A "%" already in the text stays unless `characters` contains it.
        if (characters.find(ch) != std::string_view::npos) appendEscaped(out, static_cast<unsigned char>(ch));
        else out += ch;
    }
    return out;
}

}  // namespace plat
