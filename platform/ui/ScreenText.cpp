#include "platform/ui/ScreenText.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/RichTextView.h"

namespace plat {
namespace {

void appendWord(std::string& to, const std::string& word)
{
    if (word.empty()) return;
    if (!to.empty()) to += ' ';
    to += word;
}

// The text a layer shows itself: a label's, a rich-text view's without markup, a text layer's.
std::string ownText(const Layer& layer)
{
    if (const auto* text = dynamic_cast<const TextLayer*>(&layer)) return text->string();
    const View* view = layer.view();
    if (const auto* label = dynamic_cast<const Label*>(view)) return label->text();
    if (const auto* rich = dynamic_cast<const RichTextView*>(view)) {
        std::string out;
        for (const RichTextRun& run : rich->resolvedRuns()) out += run.text;
        return out;
    }
    return {};
}

// A text where it shows: its layer's top left corner on the screen.
struct PlacedText {
    double y = 0;
    double x = 0;
    std::string text;
};

PlacedText placed(const Layer& layer, std::string text)
{
    const Point corner = layer.toRoot().apply({layer.bounds().x, layer.bounds().y});
    return {corner.y, corner.x, std::move(text)};
}

// Texts in reading order: top to bottom, then left to right (a dialog's title first, whatever
// order its views were added in).
std::vector<std::string> inReadingOrder(std::vector<PlacedText> texts)
{
    std::stable_sort(texts.begin(), texts.end(), [](const PlacedText& a, const PlacedText& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (PlacedText& t : texts) out.push_back(std::move(t.text));
    return out;
}

// Collects the texts of `layer`'s tree into `texts`, a control's tree into one title.
void collect(const Layer& layer, std::vector<PlacedText>& texts, std::vector<ShownControl>& controls)
{
    if (layer.hidden() || layer.opacity() <= 0) return;
    if (auto* control = dynamic_cast<Control*>(layer.view())) {
        std::vector<PlacedText> inside;
        std::vector<ShownControl> nested;  // a control inside a control counts as part of it
        if (std::string own = ownText(layer); !own.empty()) inside.push_back(placed(layer, std::move(own)));
        for (const auto& sub : layer.sublayers()) collect(*sub, inside, nested);
        ShownControl shown{std::static_pointer_cast<Control>(control->shared_from_this()), {}};
        for (const std::string& t : inReadingOrder(std::move(inside))) appendWord(shown.title, t);
        for (const ShownControl& n : nested) appendWord(shown.title, n.title);
        controls.push_back(std::move(shown));
        return;
    }
    if (std::string own = ownText(layer); !own.empty()) texts.push_back(placed(layer, std::move(own)));
    for (const auto& sub : layer.sublayers()) collect(*sub, texts, controls);
}

}  // namespace

std::vector<ShownWindow> readScreen()
{
    Application& app = Application::shared();
    const std::vector<Window*> windows = app.windowsByLevel();
    std::vector<ShownWindow> out;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        ShownWindow shown;
        shown.window = *it;
        shown.level = (*it)->windowLevel();
        shown.first = *it == app.firstWindow();
        const Layer& layer = *(*it)->layer();
        if (layer.hidden() || layer.opacity() <= 0) continue;
        for (const auto& sub : layer.sublayers()) {
            ShownSheet sheet;
            std::vector<PlacedText> texts;
            collect(*sub, texts, sheet.controls);
            sheet.texts = inReadingOrder(std::move(texts));
            if (!sheet.texts.empty() || !sheet.controls.empty()) shown.sheets.push_back(std::move(sheet));
        }
        out.push_back(std::move(shown));
    }
    return out;
}

}  // namespace plat
