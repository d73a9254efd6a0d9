#pragma once
// A view that lives in an alert-level window of its own, made key and visible, and lays itself
// out again whenever the status-bar orientation changes: it turns with the status bar on every
// system version and takes the screen's size (the first window's from system version 9).
// Main thread only. Create subclasses with std::make_shared, then call initWithFrame().
#include <memory>

#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/View.h"

class ZKViewForWindow : public plat::View {
public:
    ZKViewForWindow();
    // Stops following the status bar.
    ~ZKViewForWindow() override;

    virtual void initWithFrame(plat::Rect frame);
    void layoutSubView();

    // The view's own window (not necessarily the one it is in: see View::window()).
    const std::shared_ptr<plat::Window>& ownWindow() const { return _window; }
    void setOwnWindow(std::shared_ptr<plat::Window> w) { _window = std::move(w); }

    // The bounds the view takes: the main screen's, or the first window's from system version 9
    // (the main screen's when there is no window).
    static plat::Rect screenBounds();

private:
    std::shared_ptr<plat::Window> _window;
    plat::ObserverId orientationObserver_ = 0;
};
