#pragma once
// The kit's network-type watcher: 0 no network, 1 Wi-Fi, 2 cellular. It reads its monitor once
// when created and again whenever a reachability change notification arrives, whoever posted
// it. It never contacts a host.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/runtime/NotificationCenter.h"
#include "platform/net/Reachability.h"

class ZKReachabilityManager {
public:
    // The one instance, created on first use (thread-safe, exactly once), never released.
    static ZKReachabilityManager& share();

    std::int32_t reachabilityType() const { return reachabilityType_.load(); }

    // Observer of the change notification: re-reads this watcher's own monitor.
    void reachabilityChanged(const plat::Notification& notification);
    // Reads the monitor's status into reachabilityType: Wi-Fi 1, cellular 2, not reachable 0,
    // anything else 1.
    void updateInterfaceWithReachability(const plat::ReachabilityMonitor& reachability);

    ~ZKReachabilityManager();  // stops observing
    ZKReachabilityManager(const ZKReachabilityManager&) = delete;
    ZKReachabilityManager& operator=(const ZKReachabilityManager&) = delete;

private:
    ZKReachabilityManager();

    const std::unique_ptr<plat::ReachabilityMonitor> reachability_;  // set before observing
    std::atomic<std::int32_t> reachabilityType_{0};
    plat::ObserverId observer_ = 0;
};
