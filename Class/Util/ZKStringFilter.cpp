/*
 * Strips emoji by splitting the text into grapheme clusters, collecting those that isEmojiCluster
 * accepts, and then deleting their text from a copy.
 */
#include "ZKStringFilter.h"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

// Judges a cluster by its first one or two UTF-16 units only; whatever follows them does not
// matter.
bool isEmojiCluster(const icu::UnicodeString& s) {
    if (s.length() == 0) return false;
    char16_t u1 = s.charAt(0);
    bool hasU2 = s.length() >= 2;
    char16_t u2 = hasU2 ? s.charAt(1) : 0;
    bool high = u1 >= 0xD800 && u1 <= 0xDBFF;
    if (high && hasU2) {
        // Joins a surrogate pair into its code point: D83D DE00 gives 0xF400 + 0x200 + 0x10000 =
        // 0x1F600, inside the accepted 0x1D000 to 0x1F77F.
        std::uint32_t cp = (std::uint32_t(u1) - 0xD800) * 0x400 + (std::uint32_t(u2) - 0xDC00) + 0x10000;
        if (cp > 0x1CFFF && cp <= 0x1F77F) return true;
    }
    if (!high && hasU2 && u2 == 0x20E3) return true;
    if ((u1 >= 0x2100 && u1 <= 0x27FF) || (u1 >= 0x2B05 && u1 <= 0x2B07) || (u1 >= 0x2934 && u1 <= 0x2935) ||
        (u1 >= 0x3297 && u1 <= 0x3299))
        return true;
    switch (u1) {
        case 0x00A9: case 0x00AE: case 0x303D: case 0x3030: case 0x2B55:
        case 0x2B1C: case 0x2B1B: case 0x2B50: case 0x203C: case 0x2049:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string Filter::filterEmoji(std::string_view text) {
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return std::string(text);
    // The iterator refers to `source`, so that string must stay alive and unchanged while
    // iterating; removal works on a copy.
    it->setText(source);

    std::vector<icu::UnicodeString> emoji;
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        icu::UnicodeString cluster(source, start, end - start);
        if (isEmojiCluster(cluster)) emoji.push_back(std::move(cluster));
    }
    // Returns the caller's bytes untouched, without the round trip through UTF-16.
    if (emoji.empty()) return std::string(text);
    icu::UnicodeString result(source);
    const icu::UnicodeString nothing;
    // A repeated emoji is listed more than once; the first pass removes every occurrence and later
    // ones find nothing.
    for (const auto& e : emoji) result.findAndReplace(e, nothing);
    std::string out;
    result.toUTF8String(out);
    return out;
}
