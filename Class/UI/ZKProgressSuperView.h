#pragma once
// The base of the kit's status overlay and progress panel: a clear full-screen view inside a
// clear "transform view" of the screen's size, which sits on the application's first window
// (the game's). Below system version 8 the transform view is turned with the status bar; the
// full-screen view takes every touch that reaches it, so the game below cannot be touched while
// a panel is up. Without a first window the views are made but shown nowhere.
// Main thread only. Create subclasses with std::make_shared, then call init().
#include <memory>

#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/View.h"

class ZKProgressSuperView : public plat::View {
public:
    ZKProgressSuperView();
    // Stops following the status bar.
    ~ZKProgressSuperView() override;

    // Sizes the view to the screen, puts it in its transform view on the first window and
    // starts following the status-bar orientation (once at once).
    virtual void init();
    // Takes the transform view (with this view in it) off its window and drops it.
    virtual void clearMemery();
    // Turns the transform view for the status bar (below system version 8 only) and sizes the
    // view to the screen.
    void orientationDidChangeNotify();

    const std::shared_ptr<plat::View>& transformView() const { return _transformView; }

private:
    std::shared_ptr<plat::View> _transformView;
    plat::ObserverId orientationObserver_ = 0;
};
