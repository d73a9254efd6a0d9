/*
 * Builds the lists of styles that a rich-text view applies by tag name. Both functions set up a
 * default style, derive the named ones from it through `styled`, and take the link style from the
 * platform's own instead. ZKPellAlertButton adds the normal list when it is built and when a press
 * ends, and the highlight list on a touch while the control is highlighted. The alert tags are in
 * both lists, so such a passage has a style in either state.
 */
#include "ZKCoreTextStyles.h"

#include <string>

// These texts serve both as style names and as the tags written around a title, so one constant
// keeps the two equal. The header's extern declaration gives the constants external linkage, which
// a namespace-scope const lacks by default.
const char* const ZKCoreTextTagAlertTitle = "AlertTitle";
const char* const ZKCoreTextTagAlertContent = "AlertContent";
const char* const ZKCoreTextTagAlertGrayContent = "AlertGrayContent";
const char* const ZKCoreTextTagAlertGrayButton = "AlertGrayButton";
const char* const ZKCoreTextTagAlertBlueButton = "AlertBlueButton";

namespace {

using plat::Color;
using plat::Font;
using plat::RichTextStyle;
using plat::TextAlignment;

// Copies `base` under a new name and replaces font, colour and alignment; whatever else the style
// holds comes from `base`.
RichTextStyle styled(const RichTextStyle& base, const char* name, Font font, Color color, TextAlignment alignment) {
    RichTextStyle s = base.copy(name);
    s.font = std::move(font);
    s.color = color;
    s.textAlignment = alignment;
    return s;
}

// The content styles sit 5 points below and above their neighbours.
RichTextStyle inset(RichTextStyle s) {
    s.paragraphInset = {5, 0, 5, 0};
    return s;
}

// Starts from the platform's link style, not the default one, so its other link settings are kept.
// The name "a" matches the link tag that ZKPellAlertButton sets on its title view.
RichTextStyle linkStyle(Font font, Color color, bool underlined) {
    RichTextStyle s = RichTextStyle::linkStyle();
    s.name = "a";
    s.font = std::move(font);
    s.color = color;
    s.textAlignment = TextAlignment::Left;
    s.underlined = underlined;
    return s;
}

// These colours are used by both lists, so a change here shows in the normal and the pressed look.
const Color kBlueTitle = Color::rgba(0, 0.478, 1, 1);
const Color kGreyButton = Color::white(0.6, 1);
const Color kDarkGrey = Color::white(1.0 / 3.0, 1);

}  // namespace

std::vector<RichTextStyle> ZKcreateCoreTextNormalStyle() {
    RichTextStyle def = RichTextStyle::make();
    def.font = Font::system(14);
    def.color = Color::black();
    def.textAlignment = TextAlignment::Center;
    // Kept in a variable because it is both an entry of the list and the base of "h2".
    const RichTextStyle h1 = styled(def, "h1", Font::system(15), Color::black(), TextAlignment::Left);
    return {
        def,
        h1,
        styled(h1, "h2", Font::system(13), kBlueTitle, TextAlignment::Left),
        styled(def, "h3", Font::system(15), Color::black(), TextAlignment::Center),
        styled(def, "h4", Font::system(13), Color::rgba(0.424, 0.667, 0, 1), TextAlignment::Center),
        styled(def, "p", Font::system(14), Color::black(), TextAlignment::Center),
        linkStyle(Font::system(14), Color::red(), false),
        styled(def, "bold", Font::named("TimesNewRomanPS-BoldMT", 16), Color::black(), TextAlignment::Center),
        styled(def, "colored", Font::system(14), Color::red(), TextAlignment::Center),
        styled(def, "blued", Font::system(14), Color::rgba(69 / 255.0, 161 / 255.0, 1, 1), TextAlignment::Center),
        styled(def, ZKCoreTextTagAlertTitle, Font::boldSystem(16), Color::black(), TextAlignment::Center),
        inset(styled(def, ZKCoreTextTagAlertContent, Font::system(14), Color::black(), TextAlignment::Left)),
        inset(styled(def, ZKCoreTextTagAlertGrayContent, Font::system(14), kDarkGrey, TextAlignment::Left)),
        styled(def, ZKCoreTextTagAlertGrayButton, Font::system(14), kGreyButton, TextAlignment::Center),
        styled(def, ZKCoreTextTagAlertBlueButton, Font::system(14), kBlueTitle, TextAlignment::Center),
    };
}

std::vector<RichTextStyle> ZKcreateCoreTextHighlightStyle() {
    const Color faint = Color::rgba(0.2, 0.2, 0.2, 0.5);
    RichTextStyle def = RichTextStyle::make();
    def.font = Font::system(14);
    def.color = faint;
    def.textAlignment = TextAlignment::Center;
    const RichTextStyle h1 = styled(def, "h1", Font::system(15), faint, TextAlignment::Left);
    // "colored", the grey content and the two button styles come out as in the normal list. The
    // link differs: it keeps the platform's link font and is blue and underlined, where the normal
    // one is 14 points, red and plain.
    return {
        def,
        h1,
        styled(h1, "h2", Font::system(13), kGreyButton, TextAlignment::Left),
        styled(def, "h3", Font::system(15), faint, TextAlignment::Center),
        styled(def, "h4", Font::system(13), kGreyButton, TextAlignment::Center),
        styled(def, "p", Font::system(14), faint, TextAlignment::Center),
        linkStyle(RichTextStyle::linkStyle().font, Color::blue(), true),
        styled(def, "bold", Font::named("TimesNewRomanPS-BoldMT", 16), faint, TextAlignment::Center),
        styled(def, "colored", Font::system(14), Color::red(), TextAlignment::Center),
        styled(def, ZKCoreTextTagAlertTitle, Font::boldSystem(16), faint, TextAlignment::Center),
        inset(styled(def, ZKCoreTextTagAlertContent, Font::system(14), faint, TextAlignment::Left)),
        inset(styled(def, ZKCoreTextTagAlertGrayContent, Font::system(14), kDarkGrey, TextAlignment::Left)),
        styled(def, ZKCoreTextTagAlertGrayButton, Font::system(14), kGreyButton, TextAlignment::Center),
        styled(def, ZKCoreTextTagAlertBlueButton, Font::system(14), kBlueTitle, TextAlignment::Center),
    };
}
