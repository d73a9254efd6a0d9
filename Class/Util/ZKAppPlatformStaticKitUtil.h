#pragma once
// Two application-level helpers of the kit. Main thread only.
#include <memory>

#include "platform/ui/View.h"

class ZKAppPlatformStaticKitUtil {
public:
    // Sets the application's idle-timer-disabled flag, touching it only when it differs.
    static void screenIdleTimerDisabled(bool disabled);
    // The root view controller of the first window in the application's window list, or null.
    static std::shared_ptr<plat::ViewController> getRootViewController();
};
