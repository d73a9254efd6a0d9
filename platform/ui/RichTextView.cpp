/*
 * Draws markup as lines of styled text and reports touches on links to a delegate. One layout
 * routine parses the markup, splits it into paragraphs, breaks these into lines and places the
 * pieces. Measuring the height, drawing and finding a touched link each run it afresh, so they
 * agree as long as the markup, styles, width and shared text measurer are the same. Pieces refer
 * to styles by index and so belong to the style list they were made from.
 */
#include "platform/ui/RichTextView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"

namespace plat {

RichTextStyle RichTextStyle::linkStyle() {
    RichTextStyle s;
    s.name = kRichTextLinkStyleName;
    s.color = Color::blue();
    s.underlined = true;
    return s;
}

RichTextView::RichTextView(Rect frame) : View(frame) {
    // `styles_` is never empty from here on, since styles are only added or replaced; the last
    // fallback of the style lookup relies on this.
    styles_.push_back(RichTextStyle::make());
    styles_.push_back(RichTextStyle::linkStyle());
}

void RichTextView::setText(std::string markup) {
    markup_ = std::move(markup);
    setNeedsLayout();
}

void RichTextView::addStyles(const std::vector<RichTextStyle>& styles) {
    for (const RichTextStyle& s : styles) {
        auto it = std::find_if(styles_.begin(), styles_.end(), [&](const RichTextStyle& e) { return e.name == s.name; });
        if (it != styles_.end()) *it = s;
        else styles_.push_back(s);
    }
    setNeedsLayout();
}

// The pointer leads into `styles_`, so adding a style can invalidate it.
const RichTextStyle* RichTextView::styleNamed(const std::string& name) const {
    for (const RichTextStyle& s : styles_)
        if (s.name == name) return &s;
    return nullptr;
}

void RichTextView::setLinkTag(std::string name) {
    if (name.empty()) return;
    linkTag_ = std::move(name);
    setNeedsLayout();
}

const RichTextStyle& RichTextView::styleFor(const std::string& name) const {
    if (const RichTextStyle* s = styleNamed(name.empty() ? kRichTextDefaultStyleName : name)) return *s;
    // After `setLinkTag("a")` with no style named "a", text in that tag lands here and takes the
    // "_link" style.
    if (name == linkTag_)
        if (const RichTextStyle* s = styleNamed(kRichTextLinkStyleName)) return *s;
    if (const RichTextStyle* s = styleNamed(kRichTextDefaultStyleName)) return *s;
    return styles_.front();
}

bool RichTextView::isStyleTag(const std::string& name) const {
    return name != kRichTextDefaultStyleName && styleNamed(name) != nullptr;
}

bool RichTextView::markupParses(const std::string& markup) const {
    return richTextMarkupParses(markup, [this](const std::string& n) { return isStyleTag(n); }, linkTag_);
}

std::vector<RichTextRun> RichTextView::resolvedRuns() const {
    auto runs = parseRichTextMarkup(markup_, [this](const std::string& n) { return isStyleTag(n); }, linkTag_);
    for (auto& r : runs)
        if (r.style.empty()) r.style = kRichTextDefaultStyleName;
    return runs;
}

std::vector<RichTextView::Piece> RichTextView::layout(double width, double* heightOut) const {
    const TextMeasurer& m = textMeasurer();
    auto indexOf = [this](const std::string& name) {
        for (std::size_t i = 0; i < styles_.size(); ++i)
            if (styles_[i].name == name) return i;
        return std::size_t(0);
    };
    struct Segment { std::string text; std::string style; std::string url; };
    std::vector<std::vector<Segment>> paragraphs(1);
    std::vector<std::string> paragraphStyle{kRichTextDefaultStyleName};
    for (const RichTextRun& run : resolvedRuns()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t nl = run.text.find('\n', start);
            const std::string part = run.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // The first run that puts text into a paragraph decides its style; until then each run
            // overwrites it, so an empty paragraph keeps the style of the last run that reached
            // it.
            if (paragraphs.back().empty()) paragraphStyle.back() = run.style;
            if (!part.empty()) paragraphs.back().push_back({part, run.style, run.url});
            if (nl == std::string::npos) break;
            paragraphs.emplace_back();
            paragraphStyle.push_back(run.style);
            start = nl + 1;
        }
    }

    std::vector<Piece> pieces;
    double y = 0;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const auto& segs = paragraphs[p];
        const RichTextStyle& first = styleFor(paragraphStyle[p]);
        // Top and bottom insets are the largest among the paragraph's styles, while the left and
        // right insets, alignment and leading come from the paragraph's own style alone.
        double top = first.paragraphInset.top, bottom = first.paragraphInset.bottom;
        for (const Segment& s : segs) {
            top = std::max(top, styleFor(s.style).paragraphInset.top);
            bottom = std::max(bottom, styleFor(s.style).paragraphInset.bottom);
        }
        const double left = first.paragraphInset.left, right = first.paragraphInset.right;
        // 0 stands for no wrapping, so a positive width must not shrink to it: width 15 with
        // insets of 10 and 10 would leave -5 and gets 1 instead, and the text still wraps.
        const double avail = width > 0 ? std::max(1.0, width - left - right) : 0;
        y += top;

        // Lines of pieces, filled character by character; a line breaks before the character
        // that does not fit, or after the last space of the current piece when there is one.
        std::vector<std::vector<Piece>> lines(1);
        double x = 0;
        for (const Segment& seg : segs) {
            const RichTextStyle& st = styleFor(seg.style);
            // Looks up the style that was found, not `seg.style`, as a link tag may have no style
            // of its own name.
            const std::size_t si = indexOf(st.name);
            Piece cur{{}, si, seg.url, {}};
            for (const std::string& ch : utf8Characters(seg.text)) {
                const double w = m.lineWidth(ch, st.font);
                // `x > 0` keeps a character wider than the whole line from leaving an empty line
                // before it.
                if (avail > 0 && x + w > avail && x > 0) {
                    if (ch == " ") continue;  // the space at a break disappears
                    std::string carry;
                    // With the fixed measurer, a plain font of size 10 and 20 points of room, "aa
                    // bb" overflows at the second "b" (25): "aa" stays, the carried "b" sets `x`
                    // to 5, and the last "b" joins it. Only the current piece is searched for a
                    // space; earlier pieces on the line stay put.
                    const std::size_t sp = cur.text.rfind(' ');
                    if (sp != std::string::npos && sp + 1 < cur.text.size()) {
                        carry = cur.text.substr(sp + 1);
                        cur.text.resize(sp);
                    }
                    if (!cur.text.empty()) lines.back().push_back(cur);
                    lines.emplace_back();
                    cur.text = carry;
                    x = carry.empty() ? 0 : m.lineWidth(carry, st.font);
                }
                if (x == 0 && ch == " " && cur.text.empty() && lines.size() > 1) continue;
                cur.text += ch;
                x += w;
            }
            if (!cur.text.empty()) lines.back().push_back(cur);
        }
        for (auto& line : lines) {
            // Starting from the paragraph's font gives a blank line its height.
            double lineHeight = m.lineHeight(first.font);
            double lineWidth = 0;
            for (Piece& piece : line) {
                const RichTextStyle& st = styles_[piece.style];
                lineHeight = std::max(lineHeight, m.lineHeight(st.font));
                piece.rect.width = m.lineWidth(piece.text, st.font);
                lineWidth += piece.rect.width;
            }
            const TextAlignment align = first.textAlignment;
            double offset = left;
            if (avail > 0 && align == TextAlignment::Center) offset += (avail - lineWidth) / 2;
            if (avail > 0 && align == TextAlignment::Right) offset += avail - lineWidth;
            double px = offset;
            for (Piece& piece : line) {
                piece.rect.x = px;
                piece.rect.y = y;
                // Each piece gets the height of its line, so a link in a small font can be touched
                // over the line's whole height.
                piece.rect.height = lineHeight;
                px += piece.rect.width;
                pieces.push_back(std::move(piece));
            }
            y += lineHeight + first.leading;
        }
        y += bottom;
    }
    // Empty markup still yields one blank paragraph, whose height must not count.
    if (heightOut) *heightOut = markup_.empty() ? 0 : y;
    return pieces;
}

double RichTextView::heightForWidth(double width) const {
    double h = 0;
    layout(width, &h);
    return std::ceil(h);
}

void RichTextView::fitToSuggestedHeight() {
    const Rect f = frame();
    setFrame({f.x, f.y, f.width, heightForWidth(bounds().width)});
}

void RichTextView::draw(GraphicsContext& ctx) const {
    for (const Piece& piece : layout(bounds().width)) {
        const RichTextStyle& st = styles_[piece.style];
        TextStyle ts;
        ts.font = st.font;
        ts.color = st.color;
        ts.underline = st.underlined;
        ts.maxLines = -1;
        ts.centreVertically = true;
        ctx.drawText(piece.text, piece.rect, ts);
    }
}

void RichTextView::touchesBegan(const Touch&) {}

void RichTextView::touchesEnded(const Touch& t) {
    // Holding the delegate here keeps it alive until the call below returns.
    auto d = delegate_.lock();
    if (!d) return;
    const Point p = convertFromScreen(t.location);
    for (const Piece& piece : layout(bounds().width)) {
        if (piece.url.empty() || !piece.rect.contains(p)) continue;
        const RichTextStyle& st = styles_[piece.style];
        // The frame covers only the touched piece, so a link broken over two lines reports just
        // the part on one of them.
        RichTextLinkTouch touch{linkTag_, piece.url, piece.rect,
                                "font " + st.font.name + " " + std::to_string(int(st.font.size)) +
                                    (st.underlined ? ", underlined" : "")};
        d->richTextViewReceivedTouchOnLink(*this, touch);
        return;
    }
}

}  // namespace plat
