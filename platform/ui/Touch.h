#pragma once
// Touches for tests and the runner: a touch at a screen point goes to the view that the hit
// test finds in the top-most visible window (highest level; the later shown on equal levels).
// Began picks the view; Moved, Ended and Cancelled go to that same view.
#include "platform/ui/View.h"

namespace plat {

// Delivers one touch phase; returns the view that got it, or nullptr when nothing took it.
View* simulateTouch(Point screenPoint, TouchPhase phase);
// A tap: Began and Ended at the centre of `view` (in screen points). Returns the view that
// took the touch.
View* simulateTap(const View& view);

}  // namespace plat
