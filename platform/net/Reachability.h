#pragma once
// Network reachability: which kind of link the device would use. The probe looks only at the
// local interfaces (getifaddrs and /sys/class/net/<if>/uevent); it never contacts any host,
// not even the one a monitor is created for.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The monitor's status values. ReachableViaOther is a link that is neither Wi-Fi nor the
// cellular network (wired Ethernet, a bridge, a tunnel).
enum class NetworkStatus {
    NotReachable = 0,
    ReachableViaWiFi = 1,
    ReachableViaWWAN = 2,
    ReachableViaOther = 3,
};

// Posted on the default notification centre when a monitor's status changes; the object is
// the monitor. The Linux monitors do not watch for changes, so the platform never posts it
// on its own; observers may still subscribe to it.
inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// One local network interface as the probe sees it.
struct NetInterface {
    std::string name;      // "wlan0", "eth0", "lo", ...
    bool up = false;       // IFF_UP and IFF_RUNNING
    bool loopback = false; // IFF_LOOPBACK
    bool hasAddress = false; // an IPv4 or a global IPv6 address
    std::string devtype;   // DEVTYPE from the interface's uevent ("wlan", "wwan", ...), may be empty
};

// The status that a list of interfaces gives: a usable Wi-Fi link first, then any other
// non-cellular link, then a cellular one; NotReachable when no interface is up with an address
// (loopback never counts).
NetworkStatus statusForInterfaces(const std::vector<NetInterface>& interfaces);

// DEVTYPE from the text of a uevent file ("DEVTYPE=wlan" line); empty when absent.
std::string devtypeFromUevent(const std::string& ueventText);

// The interfaces of this machine: getifaddrs for flags and addresses, and
// <sysfsNetRoot>/<name>/uevent for the type. Any thread.
std::vector<NetInterface> listNetInterfaces(const std::string& sysfsNetRoot = "/sys/class/net");

// Tests replace the interface list the monitors read; pass an empty function to return to the
// machine's own interfaces.
void setNetInterfaceSourceForTesting(std::function<std::vector<NetInterface>()> source);

// A reachability monitor for a host name. The name is kept only to say what the monitor is
// for: the status comes from the local interfaces.
class ReachabilityMonitor {
public:
    static std::unique_ptr<ReachabilityMonitor> withHostName(const std::string& hostName);
    const std::string& hostName() const { return hostName_; }
    // Reads the interfaces now. Any thread.
    NetworkStatus currentReachabilityStatus() const;

private:
    explicit ReachabilityMonitor(std::string hostName) : hostName_(std::move(hostName)) {}
    std::string hostName_;
};

}  // namespace plat
