/*
 * Turns tagged markup into a flat list of styled runs, and escapes or encloses text for the way
 * back. The input is cut to its bound, cleaned to valid UTF-8, split into text and tag tokens, and
 * the tags are paired; the parser and the check for complete markup share these steps, so both
 * judge a mark alike. The parser then walks the tokens with a stack of open tags, whose top gives
 * the style. Entities are decoded only in that last walk, so an escaped "<" is not taken for a
 * tag.
 */
#include "platform/ui/RichTextMarkup.h"

#include <cstdint>

namespace plat {
namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// One token of the markup: text, or an opening or closing tag.
struct Token {
    enum Kind { Text, Open, Close } kind = Text;
    std::string name;   // tags
    std::string raw;    // the mark as written (shown when it stays unmatched)
    std::string href;   // opening tags
    bool matched = false;
};

// Reads `<name ...>` or `</name>` at `pos` (markup[pos] == '<'). Returns false when it is no tag.
bool readTag(const std::string& s, std::size_t pos, std::size_t maxName, Token& out, std::size_t& end) {
    std::size_t i = pos + 1;
    const bool closing = i < s.size() && s[i] == '/';
    if (closing) ++i;
    const std::size_t nameStart = i;
    while (i < s.size() && isNameChar(s[i]) && i - nameStart <= maxName) ++i;
    // The scan above may take one character more than `maxName`, which is how a name that is too
    // long shows: with a bound of 64, a 65-character name stops at 65 and is refused rather than
    // cut.
    if (i == nameStart || i - nameStart > maxName) return false;
    out.name = s.substr(nameStart, i - nameStart);
    out.kind = closing ? Token::Close : Token::Open;
    // Attributes (opening tags only): name="value" or name='value', up to '>' or "/>".
    std::size_t limit = std::min(s.size(), pos + 4096);
    while (i < limit && s[i] != '>') {
        if (closing && s[i] != ' ' && s[i] != '\t') return false;
        if (s[i] == '<') return false;
        // A quoted value is skipped whole, so a ">" or "<" inside it, as in href="a>b", neither
        // ends nor spoils the tag.
        if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i];
            const std::size_t close = s.find(quote, i + 1);
            if (close == std::string::npos || close >= limit) return false;
            i = close + 1;
            continue;
        }
        ++i;
    }
    if (i >= limit) return false;
    end = i + 1;
    out.raw = s.substr(pos, end - pos);
    if (!closing) {
        // href="..." when present.
        const std::string& raw = out.raw;
        std::size_t h = raw.find("href=");
        if (h != std::string::npos && h + 5 < raw.size() && (raw[h + 5] == '"' || raw[h + 5] == '\'')) {
            const char quote = raw[h + 5];
            const std::size_t close = raw.find(quote, h + 6);
            // For `<a href="u">`, `h` is 3, so the value begins at 3 + 6 = 9; the end quote at 10
            // gives the length 10 - 3 - 6 = 1. Entities in the value stay as written.
            if (close != std::string::npos) out.href = raw.substr(h + 6, close - h - 6);
        }
        if (raw.size() >= 2 && raw[raw.size() - 2] == '/') return false;  // "<x/>": no content, shown as text
    }
    return true;
}

// Goes once from left to right and does not read its own output again: "&amp;lt;" becomes "&lt;"
// and not "<". An "&" that starts none of the entities is copied as it is.
void decodeEntitiesInto(const std::string& text, std::string& out) {
    static const struct { const char* entity; char ch; } kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (text.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
                    out += e.ch;
                    i += std::char_traits<char>::length(e.entity);
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += text[i++];
    }
}

}  // namespace

// After a bad sequence only one byte is skipped and the next is judged afresh, so good text right
// behind it survives. A cut-off E2 82 at the end thus gives two U+FFFD, and the result can be
// longer than the input.
std::string sanitizeUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((c >> 5) == 0x6) len = 2, cp = c & 0x1F;
        else if ((c >> 4) == 0xE) len = 3, cp = c & 0x0F;
        else if ((c >> 3) == 0x1E) len = 4, cp = c & 0x07;
        // The length is tested before the loop reads ahead, which keeps `text[i + k]` inside the
        // string.
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string encloseInTag(const std::string& text, const std::string& tag) {
    return "<" + tag + ">" + text + "</" + tag + ">";
}

namespace {

// The markup cut to its bound and made valid UTF-8, as tokens whose marks are paired.
std::vector<Token> pairedTokens(const std::string& input, const std::function<bool(const std::string&)>& isKnownTag,
                                const std::string& linkTag, const RichTextMarkupLimits& limits) {
    std::string markup = input.size() > limits.maxBytes ? input.substr(0, limits.maxBytes) : input;
    markup = sanitizeUtf8(markup);  // a cut in the middle of a character becomes U+FFFD

    // 1. Tokens.
    std::vector<Token> tokens;
    // Neighbouring stretches are joined, so "a < b", where the "<" is no tag, stays one token
    // although it arrives in three parts. Link text relies on this, as it is split at "|" token by
    // token.
    auto addText = [&](const std::string& t) {
        if (t.empty()) return;
        if (!tokens.empty() && tokens.back().kind == Token::Text) tokens.back().raw += t;
        else tokens.push_back(Token{Token::Text, {}, t, {}, false});
    };
    std::size_t i = 0;
    while (i < markup.size()) {
        const std::size_t lt = markup.find('<', i);
        if (lt == std::string::npos) {
            addText(markup.substr(i));
            break;
        }
        addText(markup.substr(i, lt - i));
        Token tag;
        std::size_t end = 0;
        if (readTag(markup, lt, limits.maxTagName, tag, end) &&
            (tag.name == linkTag || (isKnownTag && isKnownTag(tag.name)))) {
            tokens.push_back(std::move(tag));
            i = end;
        } else {
            // Only the "<" itself becomes text; reading resumes right after it, so a real tag
            // later in the refused stretch is still found.
            addText("<");
            i = lt + 1;
        }
    }

    // 2. Pair the marks: a closing tag closes the nearest open tag of its name; open tags
    // between them stay unmatched. Opening tags past the depth bound stay unmatched.
    std::vector<std::size_t> open;
    // In "<a><b>x</a></b>" the "</a>" finds "<a>" below "<b>" and drops both from `open`, so
    // "</b>" finds no partner and both marks of b show as text. Matched pairs therefore never
    // overlap.
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        Token& tok = tokens[t];
        if (tok.kind == Token::Open) {
            if (open.size() < limits.maxDepth) open.push_back(t);
        } else if (tok.kind == Token::Close) {
            for (std::size_t k = open.size(); k-- > 0;) {
                if (tokens[open[k]].name == tok.name) {
                    tokens[open[k]].matched = true;
                    tok.matched = true;
                    open.resize(k);
                    break;
                }
            }
        }
    }
    return tokens;
}

}  // namespace

bool richTextMarkupParses(const std::string& markup, const std::function<bool(const std::string&)>& isKnownTag,
                          const std::string& linkTag, const RichTextMarkupLimits& limits) {
    // Tested first because the tokens come from the cut markup, which could pair up although its
    // end is lost.
    if (markup.size() > limits.maxBytes) return false;
    for (const Token& tok : pairedTokens(markup, isKnownTag, linkTag, limits))
        if (tok.kind != Token::Text && !tok.matched) return false;
    return true;
}

// "&" is escaped too, or text that already holds "&lt;" would turn into "<" when parsed.
std::string escapeRichTextMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

std::vector<RichTextRun> parseRichTextMarkup(const std::string& input,
                                             const std::function<bool(const std::string&)>& isKnownTag,
                                             const std::string& linkTag, const RichTextMarkupLimits& limits) {
    std::vector<Token> tokens = pairedTokens(input, isKnownTag, linkTag, limits);

    // 3. Runs: matched marks set the style; everything else is text.
    std::vector<RichTextRun> runs;
    // Points into `tokens`, which must not change its size from here on.
    std::vector<const Token*> stack;
    auto emit = [&](const std::string& raw, bool decode) {
        if (raw.empty()) return;
        std::string text;
        if (decode) decodeEntitiesInto(raw, text);
        else text = raw;
        std::string style = stack.empty() ? std::string() : stack.back()->name;
        std::string url;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if ((*it)->name == linkTag) {
                url = (*it)->href;
                break;
            }
        }
        // Only text directly in the link tag can supply the URL itself; text in a tag nested
        // inside takes just the link's href.
        const bool inLink = !stack.empty() && stack.back()->name == linkTag;
        if (inLink && url.empty()) {
            // Without an href, "u|t" gives the URL "u" and the text "t", split at the first bar;
            // with no bar the text serves as both.
            const std::size_t bar = text.find('|');
            if (bar != std::string::npos) {
                url = text.substr(0, bar);
                text = text.substr(bar + 1);
            } else {
                url = text;
            }
        }
        // Joins text with the unmatched marks beside it: "a</b>c" becomes one run when "</b>" has
        // no partner. Link runs are kept apart, so two adjoining links stay two runs even with
        // equal URLs.
        if (!runs.empty() && runs.back().style == style && runs.back().url == url && !inLink) {
            runs.back().text += text;
        } else {
            runs.push_back({std::move(text), std::move(style), std::move(url)});
        }
    };
    for (const Token& tok : tokens) {
        if (tok.kind == Token::Text) {
            emit(tok.raw, true);
        } else if (!tok.matched) {
            emit(tok.raw, false);
        } else if (tok.kind == Token::Open) {
            stack.push_back(&tok);
        } else {
            // Matched pairs nest properly, so the partner is on top of the stack and the first
            // step finds it.
            for (std::size_t k = stack.size(); k-- > 0;) {
                if (stack[k]->name == tok.name) {
                    stack.resize(k);
                    break;
                }
            }
        }
    }
    return runs;
}

}  // namespace plat
