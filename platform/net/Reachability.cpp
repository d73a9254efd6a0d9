/*
 * Judges how the device is connected from its own network interfaces, without contacting a host.
 * getifaddrs supplies flags and addresses, sysfs supplies the kind of each interface, and the
 * merged list is reduced to one status. A replacement source, shared by all monitors, can take the
 * place of the system's list.
 */
#include "platform/net/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace plat {

namespace {

std::mutex gSourceMutex;
// Guarded by gSourceMutex; empty means the system's interfaces are listed.
std::function<std::vector<NetInterface>()> gSource;

// An interface can give itself a link-local address (fe80::) with no router present, so such an
// address is no sign of a connection.
bool isGlobalIpv6(const sockaddr_in6* a) {
    const in6_addr& ad = a->sin6_addr;
    return !IN6_IS_ADDR_LINKLOCAL(&ad) && !IN6_IS_ADDR_LOOPBACK(&ad) && !IN6_IS_ADDR_UNSPECIFIED(&ad);
}

}  // namespace

// Wi-Fi wins over other kinds, and cellular counts last: wwan and Ethernet both usable give
// ReachableViaOther. An empty list gives NotReachable.
NetworkStatus statusForInterfaces(const std::vector<NetInterface>& interfaces) {
    bool wifi = false, cellular = false, other = false;
    for (const NetInterface& i : interfaces) {
        if (!i.up || i.loopback || !i.hasAddress) continue;
        if (i.devtype == "wlan") wifi = true;
        else if (i.devtype == "wwan") cellular = true;
        else other = true;
    }
    if (wifi) return NetworkStatus::ReachableViaWiFi;
    if (other) return NetworkStatus::ReachableViaOther;
    if (cellular) return NetworkStatus::ReachableViaWWAN;
    return NetworkStatus::NotReachable;
}

// "DEVTYPE=wlan" yields "wlan"; text without such a line yields an empty string, which
// statusForInterfaces counts as other.
std::string devtypeFromUevent(const std::string& ueventText) {
    std::istringstream in(ueventText);
    std::string line;
    static const std::string key = "DEVTYPE=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return {};
}

std::vector<NetInterface> listNetInterfaces(const std::string& sysfsNetRoot) {
    // getifaddrs gives one entry per address, so entries of the same name are merged here;
    // hasAddress, once true, stays true.
    std::map<std::string, NetInterface> byName;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        NetInterface& i = byName[a->ifa_name];
        i.name = a->ifa_name;
        // IFF_UP alone can be set with no cable or link; IFF_RUNNING adds that the interface is
        // operational.
        i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        // ifa_addr may be null; the interface is still listed, with its flags.
        if (!a->ifa_addr) continue;
        if (a->ifa_addr->sa_family == AF_INET) i.hasAddress = true;
        else if (a->ifa_addr->sa_family == AF_INET6 &&
                 isGlobalIpv6(reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)))
            i.hasAddress = true;
    }
    freeifaddrs(list);

    std::vector<NetInterface> out;
    out.reserve(byName.size());
    for (auto& [name, i] : byName) {
        // Interface names never hold '/', but do not let one walk out of the sysfs folder.
        if (name.find('/') == std::string::npos && name != "." && name != "..") {
            std::ifstream f(sysfsNetRoot + "/" + name + "/uevent");
            if (f) {
                std::ostringstream text;
                text << f.rdbuf();
                i.devtype = devtypeFromUevent(text.str());
            }
        }
        out.push_back(std::move(i));
    }
    return out;
}

void setNetInterfaceSourceForTesting(std::function<std::vector<NetInterface>()> source) {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    gSource = std::move(source);
}

std::unique_ptr<ReachabilityMonitor> ReachabilityMonitor::withHostName(const std::string& hostName) {
    return std::unique_ptr<ReachabilityMonitor>(new ReachabilityMonitor(hostName));
}

NetworkStatus ReachabilityMonitor::currentReachabilityStatus() const {
    // Copied under the lock and called after its release, so a source may itself replace the
    // source without deadlock.
    std::function<std::vector<NetInterface>()> source;
    {
        std::lock_guard<std::mutex> lock(gSourceMutex);
        source = gSource;
    }
    return statusForInterfaces(source ? source() : listNetInterfaces());
}

}  // namespace plat
