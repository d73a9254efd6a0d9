#pragma once
// The runner's account of the kit's windows, which headless are seen only in pictures: it
// reads the screen through the platform's window query and logs, as the screen changes, an
// alert shown (its title, its message on one line and its numbered buttons) and gone, the
// status overlay over the game view and the progress panel shown, changed and hidden with
// their text, and the panel's progress at each quarter. Lines start with "quellan: "; the
// kit's own log lines are not touched. Main thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScreenText.h"

// What the runner makes of one reading of the screen.
struct ScreenReading {
    std::optional<std::string> alert;    // the alert's line after "quellan: alert"
    std::optional<std::string> overlay;  // the overlay's text over the game view
    std::optional<std::string> panel;    // the panel's fixed texts (live figures left out)
    std::optional<int> panelPercent;     // the panel's percentage, when it shows one
};

// Reads `windows` (top first), sheet by sheet: the alert is the top sheet with buttons outside
// the game's window; the panel is the top sheet without buttons that shows a percentage; the
// overlay is the top sheet of the game's window with texts and neither.
ScreenReading interpretScreen(const std::vector<plat::ShownWindow>& windows);

// `text` on one line (line breaks as spaces) and at most `limit` bytes, cut at a character
// boundary with "..." when longer.
std::string oneLine(const std::string& text, std::size_t limit = 120);

class ScreenLog {
public:
    // Reads the screen and logs what changed since the last reading.
    void update();
    // Logs what changed from the last reading to `now`.
    void update(const ScreenReading& now);
    // Taps button `index` of the top window with buttons (the kit's alert), logging what it
    // pressed, or that there is no such button.
    static void press(unsigned index);

private:
    ScreenReading m_last;
    int m_lastQuarter = -1;  // the panel's last logged quarter (0 to 4), -1: none yet
};
