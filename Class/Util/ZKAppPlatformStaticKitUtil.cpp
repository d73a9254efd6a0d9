/*
 * Wraps two uses of the application object: writing the idle-timer flag only on a change, and
 * finding the first window's root controller, with null for an empty list.
 */
#include "ZKAppPlatformStaticKitUtil.h"

#include "platform/ui/Application.h"

void ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(bool disabled) {
    plat::Application& app = plat::Application::shared();
    if (app.idleTimerDisabled() != disabled) app.setIdleTimerDisabled(disabled);
}

std::shared_ptr<plat::ViewController> ZKAppPlatformStaticKitUtil::getRootViewController() {
    const auto& windows = plat::Application::shared().windows();
    if (windows.empty() || !windows.front()) return nullptr;
    return windows.front()->rootViewController();
}
