/*
 * Puts an alert into a window of its own and answers the system's questions about rotation and the
 * status bar as the screen beneath would. The alert must be set before the window asks for its
 * view: loadView installs it, and viewDidLoad then has it build its subviews. Each question is
 * passed to another controller when there is one, and has a default answer otherwise.
 */
#include "ZKPellAlertViewController.h"

#include "ZKAppPlatformStaticKitUtil.h"
#include "ZKPellUtils.h"
#include "ZKStaticPellAlertView.h"
#include "platform/ui/Application.h"

namespace {

// The kit's root controller when there is one other than `self`.
std::shared_ptr<plat::ViewController> kitRoot(const plat::ViewController* self) {
    // Leaving out the asking controller stops it from passing a question to itself without end.
    auto root = ZKAppPlatformStaticKitUtil::getRootViewController();
    return root.get() == self ? nullptr : root;
}

// The window whose status bar the alert keeps: the one key before it, else the first one.
const plat::Window* statusBarWindow(const ZKStaticPellAlertView* alert) {
    if (alert)
        if (const plat::Window* w = alert->oldKeyWindow()) return w;
    return plat::Application::shared().firstWindow();
}

}  // namespace

void ZKPellAlertViewController::loadView() {
    if (!alertView_) {
        plat::ViewController::loadView();
        return;
    }
    // The alert takes the full screen before it becomes the view, because its set-up sizes the
    // container from its bounds.
    alertView_->setFrame(plat::mainScreen().bounds);
    setView(alertView_);
}

void ZKPellAlertViewController::viewDidLoad() {
    if (alertView_) alertView_->setup();
}

void ZKPellAlertViewController::willRotateToInterfaceOrientation(long orientation, double duration) {
    (void)orientation;
    (void)duration;
    if (!alertView_) return;
    alertView_->resetTransition();
    alertView_->invalidateLayout();
}

void ZKPellAlertViewController::willAnimateRotationToInterfaceOrientation(long orientation, double duration) {
    (void)orientation;
    (void)duration;
    // Has the system ask for the status bar's style and visibility again, as the controllers
    // beneath may answer differently after the turn.
    setNeedsStatusBarAppearanceUpdate();
}

unsigned ZKPellAlertViewController::supportedInterfaceOrientations() const {
    if (auto root = kitRoot(this)) return root->supportedInterfaceOrientations();
    return plat::kOrientationMaskAll;
}

bool ZKPellAlertViewController::shouldAutorotate() const {
    if (auto root = kitRoot(this)) return root->shouldAutorotate();
    return true;
}

bool ZKPellAlertViewController::shouldAutorotateToInterfaceOrientation(long orientation) const {
    if (auto root = kitRoot(this)) return root->shouldAutorotateToInterfaceOrientation(orientation);
    return true;
}

long ZKPellAlertViewController::preferredStatusBarStyle() const {
    if (const plat::Window* w = statusBarWindow(alertView_.get())) {
        auto vc = ZKPellUtils::viewControllerForStatusBarStyle(*w);
        // The search can end at this very controller when the window is the alert's own. Asking it
        // again would recurse without end, so the base class answers.
        if (vc && vc.get() != this) return vc->preferredStatusBarStyle();
    }
    return plat::ViewController::preferredStatusBarStyle();
}

bool ZKPellAlertViewController::prefersStatusBarHidden() const {
    if (const plat::Window* w = statusBarWindow(alertView_.get())) {
        auto vc = ZKPellUtils::viewControllerForStatusBarHidden(*w);
        if (vc && vc.get() != this) return vc->prefersStatusBarHidden();
    }
    return plat::ViewController::prefersStatusBarHidden();
}
