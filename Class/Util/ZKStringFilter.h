#pragma once
// The text extension "Filter": removes emoji from a UTF-8 text, judged per user-perceived
// character (grapheme cluster, through ICU). Stateless; any thread.
#include <string>
#include <string_view>

class Filter {
public:
    // The text without emoji: every occurrence of each emoji cluster's text is removed.
    // Malformed UTF-8 is read with U+FFFD in place of the bad bytes.
    static std::string filterEmoji(std::string_view text);
};
