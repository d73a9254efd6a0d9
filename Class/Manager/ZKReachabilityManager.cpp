#include "ZKReachabilityManager.h"

#include <mutex>

namespace {
// The host the monitor is made for; only its name is kept, nothing contacts it.
constexpr const char* kProbeHost = "www.apple.com";
}  // namespace

ZKReachabilityManager& ZKReachabilityManager::share() {
    static std::once_flag once;
    static ZKReachabilityManager* instance = nullptr;
    std::call_once(once, [] { instance = new ZKReachabilityManager(); });
    return *instance;
}

// The monitor exists and has been read before the observer is added: a change notification
// posted on another thread meanwhile finds a complete watcher.
ZKReachabilityManager::ZKReachabilityManager() : reachability_(plat::ReachabilityMonitor::withHostName(kProbeHost)) {
    updateInterfaceWithReachability(*reachability_);
    observer_ = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kReachabilityChangedNotification,
        [this](const plat::Notification& n) { reachabilityChanged(n); });
}

ZKReachabilityManager::~ZKReachabilityManager() {
    plat::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void ZKReachabilityManager::reachabilityChanged(const plat::Notification& notification) {
    (void)notification;  // whoever posted it, the watcher reads its own monitor
    updateInterfaceWithReachability(*reachability_);
}

void ZKReachabilityManager::updateInterfaceWithReachability(const plat::ReachabilityMonitor& reachability) {
    switch (reachability.currentReachabilityStatus()) {
        case plat::NetworkStatus::ReachableViaWiFi: reachabilityType_.store(1); break;
        case plat::NetworkStatus::ReachableViaWWAN: reachabilityType_.store(2); break;
        case plat::NetworkStatus::NotReachable: reachabilityType_.store(0); break;
        default: reachabilityType_.store(1); break;
    }
}
