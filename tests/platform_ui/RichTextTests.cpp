// The rich-text view and its tolerant markup parser: nasty markup as a table, styles by name,
// fitted heights, link touches.
#include <string>
#include <vector>

#include "ViewsFixture.h"
#include "platform/ui/RichTextView.h"
#include "platform/ui/Touch.h"

namespace {

using plat::RichTextRun;

std::string show(const std::vector<RichTextRun>& runs) {
    std::string out;
    for (const auto& r : runs) out += "[" + r.text + "|" + r.style + (r.url.empty() ? "" : "|" + r.url) + "]";
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(RichTextMarkup, NastyMarkupTable) {
    // Decides which tag names count as styles. The link tag is not among them, as it goes to the
    // parser separately as the last argument.
    const auto known = [](const std::string& n) { return n == "b" || n == "AlertTitle"; };
    struct Case {
        const char* name;
        std::string markup;
        std::vector<RichTextRun> expected;
    };
    // A mark without a partner becomes text and joins the run around it, and neighbouring pieces
    // of one style merge. In the depth row 32 of the 40 opening tags are taken, the inner 8 show
    // as text before the x, the first 32 closing tags match, and the last 8 are plain text. Each
    // byte of a broken character yields its own replacement character. The strings with explicit
    // lengths are needed where a zero byte would otherwise end the literal early.
    const std::vector<Case> cases = {
        {"plain", "hello", {{"hello", ""}}},
        {"empty", "", {}},
        {"empty element", "<b></b>", {}},
        {"styled then plain", "<b>bold</b> rest", {{"bold", "b"}, {" rest", ""}}},
        {"unknown tag shows", "<x>hi</x>", {{"<x>hi</x>", ""}}},
        {"open never closed shows", "<b>never closed", {{"<b>never closed", ""}}},
        {"stray close shows", "text</b>", {{"text</b>", ""}}},
        {"same-name nesting", "<b><b>x</b>y</b>", {{"xy", "b"}}},
        {"misnested", "<b><AlertTitle>x</b></AlertTitle>", {{"<AlertTitle>x", "b"}, {"</AlertTitle>", ""}}},
        {"lone less-than", "a < b", {{"a < b", ""}}},
        {"cut tag at the end", "x<b", {{"x<b", ""}}},
        {"unterminated attribute", "<b title=\"x>y</b>", {{"<b title=\"x>y</b>", ""}}},
        {"empty tag", "<>", {{"<>", ""}}},
        {"self-closing shows", "<b/>x", {{"<b/>x", ""}}},
        {"entities are text, not tags", "&lt;b&gt;&amp;&unknown;", {{"<b>&&unknown;", ""}}},
        {"link with a bar", "see <a>http://x|点这里</a>", {{"see ", ""}, {"点这里", "a", "http://x"}}},
        {"link with href", "<a href=\"http://y\">go</a>", {{"go", "a", "http://y"}}},
        {"link without url", "<a>http://z</a>", {{"http://z", "a", "http://z"}}},
        {"bad bytes", std::string("\xff\xfe" "ok\xe7\xa1", 6), {{"\xEF\xBF\xBD\xEF\xBF\xBDok\xEF\xBF\xBD\xEF\xBF\xBD", ""}}},
        {"nul bytes dropped", std::string("a\0b", 3), {{"ab", ""}}},
        {"depth bound", repeat("<b>", 40) + "x" + repeat("</b>", 40),
         {{repeat("<b>", 8) + "x", "b"}, {repeat("</b>", 8), ""}}},
        {"overlong tag name", "<" + std::string(100, 'b') + ">", {{"<" + std::string(100, 'b') + ">", ""}}},
    };
    for (const Case& c : cases) {
        const auto runs = plat::parseRichTextMarkup(c.markup, known, "a");
        EXPECT_EQ(show(runs), show(c.expected)) << c.name;
    }
}

TEST(RichTextMarkup, LengthIsBounded) {
    const auto runs = plat::parseRichTextMarkup(std::string(200000, 'a'), {}, "a");
    ASSERT_EQ(runs.size(), 1u);
    // The bound counts bytes, not characters: 65536 of the 200000 are kept.
    EXPECT_EQ(runs[0].text.size(), 64u * 1024u);
    // A cut inside a character does not leave half of it.
    std::string cjk;
    // Each of these characters takes 3 bytes, 90000 in all. The bound of 65536 is 3 * 21845 + 1,
    // so a plain cut there would keep one stray byte of the next character.
    for (int i = 0; i < 30000; ++i) cjk += "确";
    const auto cut = plat::parseRichTextMarkup(cjk, {}, "a");
    // Sanitizing replaces broken bytes, so text that comes back unchanged held whole characters
    // only.
    EXPECT_EQ(plat::sanitizeUtf8(cut[0].text), cut[0].text);
}

TEST(RichTextMarkup, EncloseInTag) {
    EXPECT_EQ(plat::encloseInTag("确定", "AlertBlueButton"), "<AlertBlueButton>确定</AlertBlueButton>");
    // The text goes in as it is: tags already in it are neither escaped nor recognised, and
    // wrapping twice nests twice.
    EXPECT_EQ(plat::encloseInTag(plat::encloseInTag("x", "t"), "t"), "<t><t>x</t></t>");
}

// Whether markup parses whole: every mark of a known tag finds its partner within the bounds.
// Escaped text always parses and shows letter for letter.
TEST(RichTextMarkup, ParsesWholeAndEscapedText) {
    const auto known = [](const std::string& n) { return n == "b" || n == "AlertTitle"; };
    struct Case {
        const char* name;
        std::string markup;
        bool parses;
    };
    // Only marks of known tags and the length bound can make markup fail. An unknown tag or a lone
    // "<" is ordinary text, so those rows still parse.
    const std::vector<Case> cases = {
        {"plain", "hello", true},
        {"balanced", "<b>x</b><a href=\"u\">y</a>", true},
        {"unknown tags are text", "<x>hi", true},
        {"lone less-than", "a < b", true},
        {"open never closed", "<b>never closed", false},
        {"stray close", "text</b>", false},
        {"misnested", "<b><AlertTitle>x</b></AlertTitle>", false},
        {"unclosed link", "<a>http://x", false},
        {"depth bound", repeat("<b>", 40) + "x" + repeat("</b>", 40), false},
        {"longer than the bound", "<b>" + std::string(70000, 'x') + "</b>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::richTextMarkupParses(c.markup, known, "a"), c.parses) << c.name;
        const std::string escaped = plat::escapeRichTextMarkup(c.markup);
        // The 70000-character row stays over the length bound when escaped, so the escaped text is
        // cut to 60000 bytes to test the escaping and not the bound.
        EXPECT_TRUE(plat::richTextMarkupParses(escaped.substr(0, 60000), known, "a")) << c.name;
        // Longer text would be cut by the parser and could not come back equal.
        if (escaped.size() <= 64 * 1024) {
            // Escaped markup has to return as one unstyled run holding the original letters. This
            // form needs a non-empty row, since empty markup gives no run at all.
            EXPECT_EQ(show(plat::parseRichTextMarkup(escaped, known, "a")), show({{c.markup, ""}})) << c.name;
        }
    }
    // An ampersand is escaped even where it already begins an entity. Otherwise "&amp;" in the
    // source would show as "&" and not letter for letter.
    EXPECT_EQ(plat::escapeRichTextMarkup("<b>&amp;</b> >"), "&lt;b&gt;&amp;amp;&lt;/b&gt; &gt;");
}

class RichTextViewTest : public ViewsTest {};

TEST_F(RichTextViewTest, StylesByNameReplaceAndResolve) {
    plat::RichTextView view({0, 0, 250, 44});
    // The name given to the copy is what ties the style to its tag in the markup.
    auto title = plat::RichTextStyle::make().copy("AlertTitle");
    title.font = plat::Font::boldSystem(16);
    title.textAlignment = plat::TextAlignment::Center;
    view.addStyles({title});
    view.setLinkTag("a");
    view.setText("<AlertTitle>提示</AlertTitle> and <unknown>x</unknown>");
    // The view hands back the markup exactly as it was set; parsing shows only in the resolved
    // runs.
    EXPECT_EQ(view.text(), "<AlertTitle>提示</AlertTitle> and <unknown>x</unknown>");
    // The parser leaves the style of plain text empty, while the view resolves it to the default
    // style's name.
    EXPECT_EQ(show(view.resolvedRuns()), "[提示|AlertTitle][ and <unknown>x</unknown>|_default]");
    auto red = title;
    red.color = plat::Color::red();
    // A style whose name is already there takes the old one's place, so the count below stays at
    // three.
    view.addStyles({red});
    ASSERT_TRUE(view.styleNamed("AlertTitle"));
    EXPECT_EQ(view.styleNamed("AlertTitle")->color, plat::Color::red());
    EXPECT_EQ(view.styles().size(), 3u);  // default, link, AlertTitle
}

TEST_F(RichTextViewTest, FittedHeightFollowsFontsWrappingAndInsets) {
    // The fixed measurer: ASCII half a size wide, CJK a whole size, lines 1.2 sizes high.
    plat::RichTextView view({10, 44, 250, 1e9});
    auto gray = plat::RichTextStyle::make().copy("AlertGrayContent");
    gray.font = plat::Font::system(14);
    gray.paragraphInset = {5, 0, 5, 0};
    view.addStyles({gray});
    struct Case { std::string markup; double height; };
    const Case cases[] = {
        {"", 0},
        {"one line", 15},                                                   // 12 * 1.2 = 14.4
        {"first\nsecond", 29},                                              // 28.8
        {plat::encloseInTag("灰色", "AlertGrayContent"), 27},               // 5 + 16.8 + 5
        {repeat("确", 50), 44},  // 12 wide each: 20 to a 250-point line, three lines (43.2)
    };
    // One view serves all rows, so each fit starts from the height the row before left behind.
    // After the empty row that is 0, which shows that the result depends on the width and the text
    // and not on the old height. Fractions are rounded up, as a height of 14 would clip a
    // 14.4-point line.
    for (const Case& c : cases) {
        view.setText(c.markup);
        view.fitToSuggestedHeight();
        EXPECT_EQ(view.frame().height, c.height) << c.markup;
        // Fitting changes the height and leaves the top edge in place.
        EXPECT_EQ(view.frame().y, 44);
    }
}

class LinkRecorder : public plat::RichTextViewDelegate {
public:
    // Joins tag name and address in one entry, so a single comparison covers both and the number
    // of calls.
    void richTextViewReceivedTouchOnLink(plat::RichTextView&, const plat::RichTextLinkTouch& t) override {
        urls.push_back(t.tagName + " " + t.url);
    }
    std::vector<std::string> urls;
};

TEST_F(RichTextViewTest, TouchOnALinkTellsTheDelegate) {
    plat::Window window(plat::mainScreen().bounds);
    window.makeKeyAndVisible();
    // The view sits at the window's origin, so the touch points below are also points inside the
    // view.
    auto view = std::make_shared<plat::RichTextView>(plat::Rect{0, 0, 250, 44});
    view->setLinkTag("a");
    view->setText("ab<a>http://x|link</a>");
    window.addSubview(view);
    auto recorder = std::make_shared<LinkRecorder>();
    view->setDelegate(recorder);
    // "ab" is 12 wide at size 12; the link follows it.
    plat::simulateTouch({20, 5}, plat::TouchPhase::Began);
    plat::simulateTouch({20, 5}, plat::TouchPhase::Ended);
    plat::simulateTouch({5, 5}, plat::TouchPhase::Began);
    plat::simulateTouch({5, 5}, plat::TouchPhase::Ended);
    // The link's four letters, 6 wide each, span x from 12 to 36. The touch at 20 hits it and the
    // one at 5 lands on "ab". A press with its release counts as one touch, so one entry is
    // expected.
    EXPECT_EQ(recorder->urls, (std::vector<std::string>{"a http://x"}));
}

}  // namespace
