/*
 * Finds the controller that has the say in a window by walking first the presented controllers,
 * then the children they name for the status bar.
 */
#include "ZKPellUtils.h"

namespace ZKPellUtils {
namespace {

template <typename Next>
std::shared_ptr<plat::ViewController> follow(std::shared_ptr<plat::ViewController> vc, Next next) {
    // Stops at the last controller that names no successor. One that names itself also ends the
    // walk, which would otherwise spin forever. A null start gives null.
    while (vc) {
        auto n = next(*vc);
        if (!n || n == vc) break;
        vc = std::move(n);
    }
    return vc;
}

}  // namespace

std::shared_ptr<plat::ViewController> currentViewController(const plat::Window& window) {
    return follow(window.rootViewController(), [](const plat::ViewController& vc) { return vc.presentedViewController(); });
}

std::shared_ptr<plat::ViewController> viewControllerForStatusBarStyle(const plat::Window& window) {
    return follow(currentViewController(window),
                  [](const plat::ViewController& vc) { return vc.childViewControllerForStatusBarStyle(); });
}

std::shared_ptr<plat::ViewController> viewControllerForStatusBarHidden(const plat::Window& window) {
    return follow(currentViewController(window),
                  [](const plat::ViewController& vc) { return vc.childViewControllerForStatusBarHidden(); });
}

}  // namespace ZKPellUtils
