#pragma once
// Lookups on a window's controllers. Main thread only.
#include <memory>

#include "platform/ui/View.h"

namespace ZKPellUtils {

// From the root controller, the last one in the chain of presented controllers (null without
// a root controller).
std::shared_ptr<plat::ViewController> currentViewController(const plat::Window& window);
// From currentViewController, the last one in the chain of children that decide the
// status-bar style (visibility).
std::shared_ptr<plat::ViewController> viewControllerForStatusBarStyle(const plat::Window& window);
std::shared_ptr<plat::ViewController> viewControllerForStatusBarHidden(const plat::Window& window);

}  // namespace ZKPellUtils
