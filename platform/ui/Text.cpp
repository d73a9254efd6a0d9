/*
 * Splits UTF-8 text into characters, breaks it into lines and computes its size. Line breaking and
 * measuring rest on two questions, the width and the height of a line, which a replaceable
 * measurer answers. One measurer is shared by the whole program; until another is set, it is one
 * that derives widths from the font size and the byte count of each character.
 */
#include "platform/ui/Text.h"

#include <cmath>
#include <mutex>

namespace plat {
namespace {

std::shared_ptr<const TextMeasurer>& current() {
    // Allocated and never freed, so it can still be used while other static objects are destroyed
    // at exit.
    static auto* m = new std::shared_ptr<const TextMeasurer>(std::make_shared<FixedTextMeasurer>());
    return *m;
}

bool isSpace(const std::string& ch) { return ch == " " || ch == "\t"; }

}  // namespace

std::vector<std::string> utf8Characters(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A cut-off or broken sequence falls back to a single byte, so the loop always moves on
        // and the parts joined together give the input again.
        if (i + len > text.size()) len = 1;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

std::vector<std::string> TextMeasurer::breakLines(const std::string& text, const Font& font, double maxWidth) const {
    std::vector<std::string> lines;
    std::string paragraph;
    auto flushParagraph = [&](const std::string& para) {
        if (maxWidth <= 0 || lineWidth(para, font) <= maxWidth) {
            lines.push_back(para);
            return;
        }
        const auto chars = utf8Characters(para);
        std::string line;
        std::size_t lastSpace = std::string::npos;  // index into `line` after a space
        std::size_t i = 0;
        while (i < chars.size()) {
            std::string candidate = line + chars[i];
            if (!line.empty() && lineWidth(candidate, font) > maxWidth) {
                if (isSpace(chars[i])) {  // a space at the break disappears
                    lines.push_back(line);
                    line.clear();
                    lastSpace = std::string::npos;
                    ++i;
                    continue;
                }
                if (lastSpace != std::string::npos && lastSpace > 0) {
                    std::string head = line.substr(0, lastSpace);
                    while (!head.empty() && head.back() == ' ') head.pop_back();
                    lines.push_back(head);
                    line = line.substr(lastSpace);
                } else {
                    lines.push_back(line);
                    line.clear();
                }
                lastSpace = std::string::npos;
                // `chars[i]` is not used up yet: the next round tries it behind the carried tail,
                // or on an empty line, which takes any character and so keeps the loop from
                // hanging.
                continue;
            }
            line = std::move(candidate);
            if (isSpace(chars[i])) lastSpace = line.size();
            ++i;
        }
        lines.push_back(line);
    };
    for (char ch : text) {
        if (ch == '\n') {
            flushParagraph(paragraph);
            paragraph.clear();
        } else {
            paragraph += ch;
        }
    }
    // Runs even when `paragraph` is empty, so empty text gives one empty line and "a\n" gives two
    // lines.
    flushParagraph(paragraph);
    return lines;
}

Size TextMeasurer::measure(const std::string& text, const Font& font, double maxWidth, int maxLines) const {
    if (text.empty()) return {0, 0};
    auto lines = breakLines(text, font, maxWidth);
    if (maxLines > 0 && lines.size() > std::size_t(maxLines)) lines.resize(std::size_t(maxLines));
    double width = 0;
    for (const auto& l : lines) width = std::max(width, lineWidth(l, font));
    // A single character can be wider than `maxWidth`, as breaking leaves it alone on its line.
    if (maxWidth > 0) width = std::min(width, maxWidth);
    return {std::ceil(width), std::ceil(lineHeight(font) * double(lines.size()))};
}

double FixedTextMeasurer::lineWidth(const std::string& line, const Font& font) const {
    double units = 0;
    // At size 10, "aé" gives 0.5 + 1.0 = 1.5 units, which is 15 points, or 16.5 in bold.
    for (const auto& ch : utf8Characters(line)) units += ch.size() == 1 ? 0.5 : 1.0;
    return units * font.size * (font.bold ? 1.1 : 1.0);
}

double FixedTextMeasurer::lineHeight(const Font& font) const { return font.size * 1.2; }

const TextMeasurer& textMeasurer() { return *current(); }

std::shared_ptr<const TextMeasurer> setTextMeasurer(std::shared_ptr<const TextMeasurer> m) {
    // The old measurer is handed back so that the caller can restore it later; a null `m` brings
    // back the fixed one.
    auto previous = current();
    current() = m ? std::move(m) : std::make_shared<FixedTextMeasurer>();
    return previous;
}

}  // namespace plat
