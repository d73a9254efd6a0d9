/*
 * Builds a full-screen view inside a transform view on the first window and keeps both fitted to
 * the status bar. Subclasses run init before adding their own content, since it sets the frame,
 * registers the observer and applies the current orientation. Afterwards clearMemery has to run to
 * let the view go.
 */
#include "ZKProgressSuperView.h"

#include <cmath>

#include "ZKUtil.h"
#include "platform/ui/Application.h"
#include "platform/services/Device.h"

ZKProgressSuperView::ZKProgressSuperView() = default;

ZKProgressSuperView::~ZKProgressSuperView() {
    if (orientationObserver_) plat::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

void ZKProgressSuperView::init() {
    const ZKSize screen = ZKUtil::fixedScreenSize();
    const plat::Rect frame{0, 0, screen.width, screen.height};
    setFrame(frame);
    _transformView = std::make_shared<plat::View>(frame);
    _transformView->setBackgroundColor(plat::Color::clear());
    // From here the view and its transform view own each other, so the destructor cannot run until
    // clearMemery breaks the pair.
    _transformView->addSubview(shared_from_this());
    if (plat::Window* first = plat::Application::shared().firstWindow()) first->addSubview(_transformView);

    // A weak reference, so the observer neither keeps the view alive nor reaches a destroyed one.
    std::weak_ptr<plat::View> self = weak_from_this();
    orientationObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kStatusBarOrientationDidChangeNotification, [self](const plat::Notification&) {
            if (auto view = std::static_pointer_cast<ZKProgressSuperView>(self.lock())) view->orientationDidChangeNotify();
        });
    orientationDidChangeNotify();
}

void ZKProgressSuperView::clearMemery() {
    if (!_transformView) return;
    auto keep = shared_from_this();  // the transform view may hold the last reference
    _transformView->removeFromSuperview();
    auto transformView = std::move(_transformView);
    removeFromSuperview();
}

void ZKProgressSuperView::orientationDidChangeNotify() {
    const long orientation = plat::Application::shared().statusBarOrientation();
    const ZKSize screen = ZKUtil::fixedScreenSize();
    const double w = screen.width, h = screen.height;
    // For 3 and 4 the sides are swapped, so a screen of 320 by 480 gives a frame of 480 by 320. An
    // unlisted value keeps the last turn. The null test covers a notification that arrives after
    // clearMemery.
    if (_transformView && ZKLeadingFloat(plat::deviceProfile().systemVersion) < 8.0f) {
        switch (orientation) {
        case 1:
            _transformView->setTransform(plat::AffineTransform::identity());
            _transformView->setFrame({0, 0, w, h});
            break;
        case 2:
            _transformView->setTransform(plat::AffineTransform::rotation(M_PI));
            _transformView->setFrame({0, 0, w, h});
            break;
        case 3:
            _transformView->setTransform(plat::AffineTransform::rotation(M_PI_2));
            _transformView->setFrame({0, 0, h, w});
            break;
        case 4:
            _transformView->setTransform(plat::AffineTransform::rotation(-M_PI_2));
            _transformView->setFrame({0, 0, h, w});
            break;
        default:
            break;
        }
    }
    setFrame({0, 0, w, h});
}
