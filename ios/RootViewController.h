#pragma once
// The game view's controller: its view is the engine's GL view. Landscape only, status bar
// hidden. Its view's appearance resumes the director and starts animation; its coming
// disappearance (a controller presented over it) pauses and stops them. Main thread only.
#include "platform/ui/View.h"

class RootViewController : public plat::ViewController {
public:
    // Landscape left and right only (mask 0x18).
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    bool prefersStatusBarHidden() const override;
    // Logs "View Did Appear....", resumes the director and starts animation.
    void viewDidAppear(bool animated) override;
    // Logs "View will Disappear...", pauses the director and stops animation.
    void viewWillDisappear(bool animated) override;
};
