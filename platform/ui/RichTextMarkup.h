#pragma once
// The markup of rich text: a passage enclosed in a tag ("<name>text</name>") takes the style
// of that name. The parser is written for text from servers: it never throws, shows unknown
// tags and marks without a partner as plain text, bounds the input length and the nesting
// depth, lets tags of the same name nest, decodes the five basic entities and replaces bytes
// that are not UTF-8 with U+FFFD.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// A stretch of text in one style. `style` is the innermost enclosing known tag, or "" for text
// outside every tag (the default style). `url` is set for text inside the link tag.
struct RichTextRun {
    std::string text;
    std::string style;
    std::string url;
    bool operator==(const RichTextRun&) const = default;
};

struct RichTextMarkupLimits {
    std::size_t maxBytes = 64 * 1024;  // longer markup is cut (at a character boundary)
    std::size_t maxDepth = 32;         // deeper opening tags show as plain text
    std::size_t maxTagName = 64;
};

// Parses `markup`. `isKnownTag(name)` tells which tag names count; `linkTag` names the link
// tag, whose text may be written "url|text" or carry href="url" on its opening tag (the text
// is then the URL when there is no "|").
std::vector<RichTextRun> parseRichTextMarkup(const std::string& markup,
                                             const std::function<bool(const std::string&)>& isKnownTag,
                                             const std::string& linkTag, const RichTextMarkupLimits& limits = {});

// Whether every mark of a known tag (and of the link tag) in `markup` finds its partner within
// the bounds, so that parsing shows none of them as text. Markup longer than the bound does not
// parse.
bool richTextMarkupParses(const std::string& markup, const std::function<bool(const std::string&)>& isKnownTag,
                          const std::string& linkTag, const RichTextMarkupLimits& limits = {});

// `text` as markup that shows it letter for letter: "<", ">" and "&" as entities.
std::string escapeRichTextMarkup(const std::string& text);

// The markup enclosing `text` in the tag `tag`: "<tag>text</tag>".
std::string encloseInTag(const std::string& text, const std::string& tag);

// `text` as valid UTF-8: each byte that does not start or continue a valid sequence becomes
// U+FFFD; NUL bytes are dropped.
std::string sanitizeUtf8(const std::string& text);

}  // namespace plat
