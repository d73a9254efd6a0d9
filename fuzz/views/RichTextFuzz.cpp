// Rich-text markup from servers: the parser and the layout must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/RichTextMarkup.h"
#include "platform/ui/RichTextView.h"

// Puts each input through three stages: parsed raw under tight limits, escaped and parsed back
// under a larger first limit, and laid out by a view. The first two trap when the text breaks a
// rule; the last only has to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string markup(reinterpret_cast<const char*>(data), size);
    // Built on the first input and kept, so later inputs reach a view that has already held other
    // text.
    static plat::RichTextView* view = [] {
        auto* v = new plat::RichTextView(plat::Rect{0, 0, 250, 44});
        v->setLinkTag("a");
        v->addStyles({plat::RichTextStyle::make().copy("AlertTitle"), plat::RichTextStyle::make().copy("b"),
                      plat::RichTextStyle::make().copy("a")});
        return v;
    }();
    const auto runs = plat::parseRichTextMarkup(markup, [](const std::string& n) { return n == "b" || n == "AlertTitle"; }, "a",
                                                plat::RichTextMarkupLimits{4096, 8, 16});
    for (const auto& r : runs) {
        if (plat::sanitizeUtf8(r.text) != r.text) __builtin_trap();  // runs are always valid UTF-8
    }
    // Any text, escaped, parses whole and shows letter for letter (as valid UTF-8).
    const plat::RichTextMarkupLimits limits{1 << 20, 8, 16};
    const auto known = [](const std::string& n) { return n == "b" || n == "AlertTitle"; };
    const std::string escaped = plat::escapeRichTextMarkup(markup);
    if (!plat::richTextMarkupParses(escaped, known, "a", limits)) __builtin_trap();
    std::string shown;
    // Joined because the text may come back split over several runs.
    for (const auto& r : plat::parseRichTextMarkup(escaped, known, "a", limits)) shown += r.text;
    if (shown != plat::sanitizeUtf8(markup)) __builtin_trap();
    // The cut counts bytes, so it can split a tag or a multi-byte character; shorter input passes
    // whole.
    view->setText(markup.substr(0, 2048));
    (void)view->markupParses(markup.substr(0, 2048));
    (void)view->heightForWidth(250);
    return 0;
}
