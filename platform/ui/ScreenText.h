#pragma once
// What a person can read on the screen, window by window: the texts of labels, rich-text
// views and text layers, and the controls one can tap with their titles. A query of the
// view tree for the runner's log and its taps, and for tests; it changes nothing. Main thread.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/Control.h"

namespace plat {

struct ShownControl {
    std::weak_ptr<Control> control;  // the control itself, to tap
    std::string title;               // its texts in reading order, joined by spaces ("": none)
};

// What one subview of a window shows (a view laid over the game view, an alert's dialog).
struct ShownSheet {
    // Texts outside controls in reading order (top to bottom, then left to right); empty ones
    // left out.
    std::vector<std::string> texts;
    // Controls in drawing order, which is the order they were added.
    std::vector<ShownControl> controls;
};

struct ShownWindow {
    const Window* window = nullptr;
    double level = 0;
    bool first = false;  // the application's first window (the game's)
    // One per subview (and sublayer) of the window that shows any text or control, back to front.
    std::vector<ShownSheet> sheets;
};

// The visible windows, the top one first. A hidden view or one of opacity 0 shows nothing of
// itself or its subviews; rich text is read without its markup.
std::vector<ShownWindow> readScreen();

}  // namespace plat
