#pragma once
// The status overlay: a busy indicator with one line of text laid over the game while the kit
// checks for updates, loads its component or waits for the server. Used only through the class
// methods; at most one overlay exists. The indicator keeps itself up for at least a second, so
// an early hide is put off until then; only the callback of the latest hide runs.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "ZKProgressSuperView.h"
#include "platform/ui/ProgressHUD.h"

class ZKProgressStatusView : public ZKProgressSuperView, public plat::ProgressHUDDelegate {
public:
    // Shows the overlay when none is shown or the shown one is being hidden (that one ends at
    // once and its hide's callback runs), then sets its text.
    static void showWithMsg(const std::string& msg);
    // Hides the overlay and then runs `completionBlock` (may be empty); with no overlay shown,
    // or without animation, at once.
    static void hidWithAnimated(bool animated, std::function<void()> completionBlock);

    // The overlay now shown (nullptr when none) and whether a hide is under way.
    static std::shared_ptr<ZKProgressStatusView> shown();
    static bool isHidding();

    // A new overlay on the first window, fading in.
    static std::shared_ptr<ZKProgressStatusView> factory();

    void init() override;
    void clearMemery() override;
    // The instance's side of the two class calls (the class and instance methods share their
    // names on the phone): sets the indicator's text; keeps the callback for a forced hide,
    // hands it to the indicator and hides the indicator.
    void showMsg(const std::string& msg);
    void hidHUDWithAnimated(bool animated, std::function<void()> completionBlock);
    const std::shared_ptr<plat::ProgressHUD>& progressHUD() const { return _progressHUD; }

private:
    std::shared_ptr<plat::ProgressHUD> _progressHUD;
};
