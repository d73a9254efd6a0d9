/*
 * Tells in log lines what changes in the windows on screen. A reading of the windows goes through
 * interpretScreen, which picks one sheet each for alert, overlay and panel and turns them into
 * text; ScreenLog compares that text with the reading it kept and logs only the differences. press
 * picks its sheet by the same rule as the alert line, so the numbers in that line are the ones it
 * takes.
 */
#include "ScreenLog.h"

#include <memory>

#include "platform/base/Log.h"
#include "platform/ui/Touch.h"

namespace {

bool hasDigit(const std::string& text) { return text.find_first_of("0123456789") != std::string::npos; }

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
    // than `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A figure that changes while a panel shows (a count, a percentage, a speed and its unit),
// left out of the panel's line so that the line changes only when its words do.
bool isLiveFigure(const std::string& text)
{
    // One digit anywhere drops the whole text, so "3 files left" goes as well as "45".
    return hasDigit(text) || text == "%" || endsWith(text, "/S") || endsWith(text, "/s") || endsWith(text, "/秒");
}

bool isWholeNumber(const std::string& text)
{
    // Three digits at most keep the later std::stoi from overflowing; "100" passes, "45%" and
    // "1000" do not.
    return !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool showsPercentage(const plat::ShownSheet& sheet)
{
    // The bare number alone marks a percentage; no "%" text is asked for.
    for (const std::string& text : sheet.texts)
        if (isWholeNumber(text)) return true;
    return false;
}

enum class SheetKind { Alert, Panel, Overlay };

// The top sheet of that kind, or null.
const plat::ShownSheet* topSheet(const std::vector<plat::ShownWindow>& windows, SheetKind kind)
{
    // The answer points into `windows`, so the caller must keep that vector alive and unchanged
    // while using it.
    for (const plat::ShownWindow& w : windows) {
        // Within a window the last sheet counts as the top one, so the walk goes backwards.
        for (auto it = w.sheets.rbegin(); it != w.sheets.rend(); ++it) {
            const bool buttons = !it->controls.empty();
            switch (kind) {
            case SheetKind::Alert:
                if (buttons && !w.first) return &*it;
                break;
            case SheetKind::Panel:
                if (!buttons && showsPercentage(*it)) return &*it;
                break;
            case SheetKind::Overlay:
                if (!buttons && w.first && !it->texts.empty() && !showsPercentage(*it)) return &*it;
                break;
            }
        }
    }
    return nullptr;
}

// Starts at `from`, which lets the alert leave out its title. A skipped figure leaves no double
// blank: "Loading", "45", "%" gives "Loading".
std::string joined(const std::vector<std::string>& texts, std::size_t from, bool skipFigures)
{
    std::string out;
    for (std::size_t i = from; i < texts.size(); ++i) {
        if (skipFigures && isLiveFigure(texts[i])) continue;
        if (!out.empty()) out += ' ';
        out += texts[i];
    }
    return out;
}

std::string buttonsText(const std::vector<plat::ShownControl>& controls)
{
    std::string out;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // The number is the plain index into the controls, which press uses unchanged.
        out += " [" + std::to_string(i) + "] " + oneLine(controls[i].title, 40);
    }
    return out;
}

void log(const std::string& line) { plat::platformLog("quellan: " + line); }

}  // namespace

std::string oneLine(const std::string& text, std::size_t limit)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    if (out.size() <= limit) return out;
    // out[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
    // back: "abc秒" with a limit of 4 is cut at 3 and gives "abc...".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return out.substr(0, cut) + "...";
}

ScreenReading interpretScreen(const std::vector<plat::ShownWindow>& windows)
{
    ScreenReading reading;
    if (const plat::ShownSheet* alert = topSheet(windows, SheetKind::Alert)) {
        std::string line;
        // With two texts or more the first is the title: "Update", "Ready" and a button "OK" give
        // ` "Update": Ready [0] OK`. The buttons are added after the message is shortened, so a
        // long message cannot push them out.
        if (alert->texts.size() >= 2) {
            line = " \"" + oneLine(alert->texts[0], 60) + "\": " + oneLine(joined(alert->texts, 1, false));
        } else {
            line = ": " + oneLine(joined(alert->texts, 0, false));
        }
        reading.alert = line + buttonsText(alert->controls);
    }
    if (const plat::ShownSheet* overlay = topSheet(windows, SheetKind::Overlay)) {
        reading.overlay = oneLine(joined(overlay->texts, 0, false));
    }
    if (const plat::ShownSheet* panel = topSheet(windows, SheetKind::Panel)) {
        reading.panel = oneLine(joined(panel->texts, 0, true));
        for (const std::string& text : panel->texts) {
            // The first whole number is taken, the same test that made the sheet a panel.
            if (isWholeNumber(text)) {
                reading.panelPercent = std::stoi(text);
                break;
            }
        }
    }
    return reading;
}

void ScreenLog::update() { update(interpretScreen(plat::readScreen())); }

void ScreenLog::update(const ScreenReading& now)
{
    if (now.alert != m_last.alert) {
        if (now.alert) {
            log("alert" + *now.alert);
        } else {
            log("alert gone");
        }
    }
    if (now.overlay != m_last.overlay) {
        if (now.overlay) {
            log("overlay \"" + *now.overlay + "\"");
        } else {
            log("overlay hidden");
        }
    }
    if (now.panel != m_last.panel) {
        if (now.panel) {
            log(std::string(m_last.panel ? "panel now" : "panel shown") + " \"" + *now.panel + "\"");
        } else {
            log("panel hidden");
            // Lets the next panel report its quarters from the beginning.
            m_lastQuarter = -1;
        }
    }
    if (now.panel && now.panelPercent) {
        // Whole division: 24 gives 0, 25 to 49 give 1, 100 gives 4.
        const int quarter = *now.panelPercent / 25;
        // Only a rise is logged, and only the quarter reached: a jump from 20 to 80 logs 75 %
        // alone.
        if (quarter >= 1 && quarter > m_lastQuarter) {
            log("panel progress " + std::to_string(quarter * 25) + " %");
            m_lastQuarter = quarter;
        }
    }
    // Comes last, as the comparisons above need the old reading.
    m_last = now;
}

void ScreenLog::press(unsigned index)
{
    const std::vector<plat::ShownWindow> windows = plat::readScreen();
    const plat::ShownSheet* top = topSheet(windows, SheetKind::Alert);
    std::shared_ptr<plat::Control> control;
    // The reading holds the control weakly; the lock keeps it alive through the tap. A null
    // control covers no alert, an index too high and a control already gone.
    if (top && index < top->controls.size()) control = top->controls[index].control.lock();
    if (!control) {
        log("no alert button " + std::to_string(index) + " to press");
        return;
    }
    // Logged before the tap, so that lines the tap itself causes come after it.
    log("press=" + std::to_string(index) + " presses [" + std::to_string(index) + "] " +
        oneLine(top->controls[index].title, 40));
    if (!plat::simulateTap(*control)) log("alert button " + std::to_string(index) + " took no tap");
}
