// Finding and decoding a document's title without a full HTML parser: the title element's
// content is raw text (no markup inside it), so the first "<title" tag up to the next
// "</title" is all there is to read.
#include "platform/ui/HtmlTitle.h"

#include <cstdint>

#include "platform/ui/RichTextMarkup.h"

namespace plat {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Position of `needle` (lower-case ASCII) in `text` from `from` on, ignoring ASCII case.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// The start of the next tag named `name` ("<name" followed by '>', '/' or white space).
std::size_t findTag(std::string_view html, std::string_view name, std::size_t from) {
    for (std::size_t at = findNoCase(html, name, from); at != std::string_view::npos;
         at = findNoCase(html, name, at + 1)) {
        const std::size_t end = at + name.size();
        if (end == html.size()) return std::string_view::npos;
        const char next = html[end];
        if (next == '>' || next == '/' || isSpace(next)) return at;
    }
    return std::string_view::npos;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes the character reference at text[i] ('&'); appends it and returns the length used,
// or 0 when it is not one (the '&' then stands for itself).
std::size_t decodeReference(std::string_view text, std::size_t i, std::string& out) {
    const std::size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 32) return 0;  // no reference is that long
    const std::string_view body = text.substr(i + 1, semi - i - 1);
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = lower(body[1]) == 'x';
        std::size_t k = hex ? 2 : 1;
        if (k == body.size()) return 0;
        std::uint32_t cp = 0;
        for (; k < body.size(); ++k) {
            const char c = lower(body[k]);
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = std::uint32_t(c - '0');
            else if (hex && c >= 'a' && c <= 'f') digit = std::uint32_t(c - 'a' + 10);
            else return 0;
            cp = cp * (hex ? 16 : 10) + digit;
            if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, never overflows
        }
        appendUtf8(out, cp);
        return semi - i + 1;
    }
    static constexpr struct { std::string_view name; std::uint32_t cp; } kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
        {"copy", 0xA9}, {"reg", 0xAE}, {"middot", 0xB7}, {"ndash", 0x2013}, {"mdash", 0x2014},
        {"hellip", 0x2026},
    };
    for (const auto& named : kNamed) {
        if (body == named.name) {
            appendUtf8(out, named.cp);
            return semi - i + 1;
        }
    }
    return 0;
}

}  // namespace

std::string htmlDocumentTitle(std::string_view html) {
    const std::size_t tag = findTag(html, "<title", 0);
    if (tag == std::string_view::npos) return {};
    const std::size_t open = html.find('>', tag);
    if (open == std::string_view::npos) return {};
    std::size_t close = findTag(html, "</title", open + 1);
    if (close == std::string_view::npos) close = html.size();  // a cut-off document: what there is
    const std::string_view raw = html.substr(open + 1, close - open - 1);

    // References first, then white space: a decoded space counts as white space too.
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] == '&') {
            if (const std::size_t used = decodeReference(raw, i, decoded)) {
                i += used;
                continue;
            }
        }
        decoded += raw[i++];
    }
    decoded = sanitizeUtf8(decoded);

    std::string out;
    out.reserve(decoded.size());
    bool pendingSpace = false;
    for (const char c : decoded) {
        if (isSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

}  // namespace plat
