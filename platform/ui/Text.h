#pragma once
// Fonts and text measurement. The process has one text measurer: a fixed-width one by default
// (deterministic, for tests), the Pango one (CairoContext.h) where pictures are drawn.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace plat {

struct Font {
    std::string name = "system";  // "system" or a font name such as "TimesNewRomanPS-BoldMT"
    double size = 12;
    bool bold = false;
    bool operator==(const Font&) const = default;

    static Font system(double size) { return {"system", size, false}; }
    static Font boldSystem(double size) { return {"system", size, true}; }
    static Font named(std::string name, double size) { return {std::move(name), size, false}; }
};

enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The text broken into lines no wider than `maxWidth` (<= 0: only at newlines); words are
    // kept whole where they fit, longer runs break between characters.
    virtual std::vector<std::string> breakLines(const std::string& text, const Font& font, double maxWidth) const;
    // Width of one line of text, in points.
    virtual double lineWidth(const std::string& line, const Font& font) const = 0;
    // Height of one line (ascent + descent + leading), in points.
    virtual double lineHeight(const Font& font) const = 0;
    // The size the text takes broken at `maxWidth` (<= 0: unbounded), at most `maxLines`
    // lines (0: any number); widths and heights are rounded up to whole points.
    Size measure(const std::string& text, const Font& font, double maxWidth, int maxLines = 0) const;
};

// Each character is as wide as a fixed share of the font size: half for ASCII, a whole size
// for everything else (CJK); a line is 1.2 sizes high. Bold adds a tenth.
class FixedTextMeasurer final : public TextMeasurer {
public:
    double lineWidth(const std::string& line, const Font& font) const override;
    double lineHeight(const Font& font) const override;
};

// The process-wide measurer (never null).
const TextMeasurer& textMeasurer();
// Installs a measurer (nullptr: the fixed one); returns the previous one.
std::shared_ptr<const TextMeasurer> setTextMeasurer(std::shared_ptr<const TextMeasurer> m);

// The UTF-8 text split into code points (each as its own bytes); bad bytes stand alone.
std::vector<std::string> utf8Characters(const std::string& text);

}  // namespace plat
