#pragma once
// A rich-text view: markup text (RichTextMarkup.h) drawn with named styles. Text outside any
// tag takes the default style; a tag's text takes the style of the tag's name (the innermost
// tag wins, styles do not mix). The link tag's text is a link: touching it tells the delegate.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/RichTextMarkup.h"
#include "platform/ui/Text.h"

namespace plat {

// The name of the default style and of the link tag until renamed.
inline constexpr const char* kRichTextDefaultStyleName = "_default";
inline constexpr const char* kRichTextLinkStyleName = "_link";

struct RichTextStyle {
    std::string name = kRichTextDefaultStyleName;
    Font font = Font::system(12);
    Color color = Color::black();
    bool underlined = false;
    TextAlignment textAlignment = TextAlignment::Left;  // 0 left, 2 centred, as Core Text counts
    EdgeInsets paragraphInset;
    double leading = 0;  // extra space between lines, points

    // A new style (the default style's name and look).
    static RichTextStyle make() { return {}; }
    // A new style for the link tag: named after it, system 12, blue, underlined.
    static RichTextStyle linkStyle();
    // A copy under another name.
    RichTextStyle copy(std::string newName) const {
        RichTextStyle s = *this;
        s.name = std::move(newName);
        return s;
    }
    bool operator==(const RichTextStyle&) const = default;
};

// A touch on a link.
struct RichTextLinkTouch {
    std::string tagName;
    std::string url;
    Rect frame;              // of the touched piece, in the view
    std::string attributes;  // a description of the piece's style
};

class RichTextView;

class RichTextViewDelegate {
public:
    virtual ~RichTextViewDelegate() = default;
    virtual void richTextViewReceivedTouchOnLink(RichTextView& view, const RichTextLinkTouch& touch) = 0;
};

class RichTextView : public View {
public:
    explicit RichTextView(Rect frame = {});

    // The markup as set (reading gives it back unchanged).
    const std::string& text() const { return markup_; }
    void setText(std::string markup);
    // Starts with the default style and the link style ("_link"), which the link tag's text
    // takes when no style is named after the link tag.
    // Adds styles; a style replaces an earlier one of the same name. The text is laid out again.
    void addStyles(const std::vector<RichTextStyle>& styles);
    void addStyle(const RichTextStyle& style) { addStyles({style}); }
    const std::vector<RichTextStyle>& styles() const { return styles_; }
    const RichTextStyle* styleNamed(const std::string& name) const;
    // The tag whose text is a link ("_link" until renamed).
    const std::string& linkTag() const { return linkTag_; }
    void setLinkTag(std::string name);

    // The text as parsed: runs of text with the name of the style they are drawn in
    // (kRichTextDefaultStyleName outside tags).
    std::vector<RichTextRun> resolvedRuns() const;
    // Whether `markup` parses whole with this view's styles and link tag: no mark of them
    // would show as text.
    bool markupParses(const std::string& markup) const;
    // Height the text takes at `width` (ceil'd), and the view made that high.
    double heightForWidth(double width) const;
    void fitToSuggestedHeight();

    // Held weakly.
    void setDelegate(std::weak_ptr<RichTextViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<RichTextViewDelegate> delegate() const { return delegate_.lock(); }

    void draw(GraphicsContext& ctx) const override;
    void touchesEnded(const Touch& t) override;
    void touchesBegan(const Touch& t) override;

    // One piece of text placed by the layout (for drawing and link hits).
    struct Piece {
        std::string text;
        std::size_t style = 0;  // index into styles()
        std::string url;
        Rect rect;
    };
    std::vector<Piece> layout(double width, double* height = nullptr) const;

private:
    const RichTextStyle& styleFor(const std::string& name) const;
    bool isStyleTag(const std::string& name) const;  // a style's name, the default style's aside
    std::string markup_;
    std::vector<RichTextStyle> styles_;
    std::string linkTag_ = kRichTextLinkStyleName;
    std::weak_ptr<RichTextViewDelegate> delegate_;
};

}  // namespace plat
