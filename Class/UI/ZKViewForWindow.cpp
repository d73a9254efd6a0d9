/*
 * Puts a view into an alert-level window of its own and refits both at each status-bar change.
 * Setup builds the window, lays out once, then registers an observer that repeats the layout. The
 * layout turns the view and picks its side lengths from the screen, the system version and the
 * orientation.
 */
#include "ZKViewForWindow.h"

#include <cmath>

#include "ZKUtil.h"
#include "platform/ui/Application.h"
#include "platform/services/Device.h"

ZKViewForWindow::ZKViewForWindow() = default;

ZKViewForWindow::~ZKViewForWindow() {
    if (orientationObserver_) plat::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

plat::Rect ZKViewForWindow::screenBounds() {
    if (ZKLeadingFloat(plat::deviceProfile().systemVersion) >= 9.0f) {
        if (plat::Window* first = plat::Application::shared().firstWindow()) return first->bounds();
    }
    return plat::mainScreen().bounds;
}

void ZKViewForWindow::initWithFrame(plat::Rect frame) {
    setFrame(frame);
    _window = std::make_shared<plat::Window>(frame);
    _window->setWindowLevel(plat::kWindowLevelAlert);
    // The window and the view own each other from here, so either the pointer set through
    // setOwnWindow or the subview link has to be dropped before the view can be destroyed.
    _window->addSubview(shared_from_this());
    _window->makeKeyAndVisible();
    layoutSubView();
    std::weak_ptr<plat::View> self = weak_from_this();
    orientationObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kStatusBarOrientationDidChangeNotification, [self](const plat::Notification&) {
            if (auto view = std::static_pointer_cast<ZKViewForWindow>(self.lock())) view->layoutSubView();
        });
}

void ZKViewForWindow::layoutSubView() {
    const plat::Rect b = screenBounds();
    const long orientation = plat::Application::shared().statusBarOrientation();
    // Turned with the status bar on every system version, unlike the status overlay's base.
    switch (orientation) {
    case 1: setTransform(plat::AffineTransform::identity()); break;
    case 2: setTransform(plat::AffineTransform::rotation(M_PI)); break;
    case 3: setTransform(plat::AffineTransform::rotation(M_PI_2)); break;
    case 4: setTransform(plat::AffineTransform::rotation(-M_PI_2)); break;
    default: break;
    }
    // On version 9 with orientation 3, bounds of 568 by 320 become a frame of 320 by 568; on
    // version 7 they are used unchanged.
    const bool upright = ZKLeadingFloat(plat::deviceProfile().systemVersion) < 8.0f || orientation == 1 || orientation == 2;
    const plat::Rect frame = upright ? plat::Rect{0, 0, b.width, b.height} : plat::Rect{0, 0, b.height, b.width};
    setFrame(frame);
    if (_window) _window->setFrame(frame);
}
