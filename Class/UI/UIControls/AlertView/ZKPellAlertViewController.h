#pragma once
// The root controller of an alert's own window: its view is the alert, which it sets up once
// the view is loaded. Rotations stop the alert's transitions and redo its layout; the
// orientations follow the kit's root controller and the status bar follows the window that
// was key before the alert. Main thread only.
#include <memory>

#include "platform/ui/View.h"

class ZKStaticPellAlertView;

class ZKPellAlertViewController : public plat::ViewController {
public:
    const std::shared_ptr<ZKStaticPellAlertView>& alertView() const { return alertView_; }
    void setAlertView(std::shared_ptr<ZKStaticPellAlertView> alert) { alertView_ = std::move(alert); }

    void loadView() override;
    void viewDidLoad() override;
    void willRotateToInterfaceOrientation(long orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(long orientation, double duration) override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool shouldAutorotateToInterfaceOrientation(long orientation) const override;
    long preferredStatusBarStyle() const override;
    bool prefersStatusBarHidden() const override;

private:
    std::shared_ptr<ZKStaticPellAlertView> alertView_;
};
