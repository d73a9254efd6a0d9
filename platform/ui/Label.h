#pragma once
// A label: text in one font and colour, aligned in its bounds and centred vertically; one line
// by default, wrapped at the width with numberOfLines 0 (any) or n. Measured by the process's
// text measurer.
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/Text.h"

namespace plat {

class Label : public View {
public:
    explicit Label(Rect frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = std::move(f); }
    Color textColor() const { return color_; }
    void setTextColor(Color c) { color_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n) { lines_ = n; }
    enum class LineBreak { WordWrap, CharWrap, Clip, TruncateTail };
    LineBreak lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreak m) { lineBreak_ = m; }

    // The size of the text broken at s.width (one line: unbounded).
    Size sizeThatFits(Size s) const override;
    void draw(GraphicsContext& ctx) const override;

private:
    std::string text_;
    Font font_ = Font::system(17);
    Color color_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    LineBreak lineBreak_ = LineBreak::TruncateTail;
};

}  // namespace plat
