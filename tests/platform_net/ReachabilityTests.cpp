// Reachability from the local interfaces: which link wins, the type read from sysfs, and the
// monitors reading the interface list they are given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/net/Reachability.h"

namespace {

using plat::NetInterface;
using plat::NetworkStatus;

// The defaults describe a usable link, so a case turns off only the property it is about. An empty
// devtype is what the wired cases use.
NetInterface link(const std::string& name, const std::string& devtype, bool up = true, bool address = true)
{
    NetInterface i;
    i.name = name;
    i.up = up;
    i.hasAddress = address;
    i.devtype = devtype;
    return i;
}

// Up and with an address like any usable link, so only the loopback flag can keep it from
// counting.
NetInterface loopback()
{
    NetInterface i = link("lo", "");
    i.loopback = true;
    return i;
}

TEST(ReachabilityTest, StatusForInterfaces)
{
    struct Case {
        const char* name;
        std::vector<NetInterface> interfaces;
        NetworkStatus expected;
    };
    // Wi-Fi wins over other links, and those win over cellular. The position in the list does not
    // matter: wwan0 comes first in both rows where it loses. A link that is down is passed over,
    // so the last row falls back to cellular.
    const std::vector<Case> cases = {
        {"nothing", {}, NetworkStatus::NotReachable},
        {"loopback never counts", {loopback()}, NetworkStatus::NotReachable},
        {"a link that is down", {link("wlan0", "wlan", false)}, NetworkStatus::NotReachable},
        {"a link without an address", {link("eth0", "", true, false)}, NetworkStatus::NotReachable},
        {"wired", {loopback(), link("eth0", "")}, NetworkStatus::ReachableViaOther},
        {"cellular", {link("wwan0", "wwan")}, NetworkStatus::ReachableViaWWAN},
        {"Wi-Fi first", {link("wwan0", "wwan"), link("eth0", ""), link("wlan0", "wlan")}, NetworkStatus::ReachableViaWiFi},
        {"another link before cellular", {link("wwan0", "wwan"), link("eth0", "")}, NetworkStatus::ReachableViaOther},
        {"a Wi-Fi link that is down", {link("wlan0", "wlan", false), link("wwan0", "wwan")}, NetworkStatus::ReachableViaWWAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::statusForInterfaces(c.interfaces), c.expected);
    }
}

TEST(ReachabilityTest, DevtypeFromUevent)
{
    // The DEVTYPE line is found after other lines and also without a closing newline; text that
    // lacks it gives an empty string.
    EXPECT_EQ(plat::devtypeFromUevent("INTERFACE=wlan0\nIFINDEX=3\nDEVTYPE=wlan\n"), "wlan");
    EXPECT_EQ(plat::devtypeFromUevent("DEVTYPE=wwan"), "wwan");
    EXPECT_EQ(plat::devtypeFromUevent("INTERFACE=eth0\nIFINDEX=2\n"), "");
    EXPECT_EQ(plat::devtypeFromUevent(""), "");
}

TEST(ReachabilityTest, TheMachinesLoopbackIsListedAsLoopback)
{
    // The type comes from the given sysfs root; an empty one leaves it empty.
    TempFolder sysfs;
    bool sawLoopback = false;
    for (const NetInterface& i : plat::listNetInterfaces(sysfs.path())) {
        EXPECT_EQ(i.devtype, "") << i.name;
        // Takes the flag rather than mere presence, so a "lo" listed without being marked as
        // loopback fails the test too.
        if (i.name == "lo") sawLoopback = i.loopback;
    }
    EXPECT_TRUE(sawLoopback);
}

TEST(ReachabilityTest, MonitorsReadTheInterfaceSource)
{
    std::vector<NetInterface> interfaces = {link("wwan0", "wwan")};
    // The lambda captures the vector by reference, so the edits below reach the monitor without
    // setting the source again.
    plat::setNetInterfaceSourceForTesting([&] { return interfaces; });
    auto monitor = plat::ReachabilityMonitor::withHostName("www.example.com");
    EXPECT_EQ(monitor->hostName(), "www.example.com");
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWWAN);
    interfaces.push_back(link("wlan0", "wlan"));
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi) << "read again on every call";
    interfaces.clear();
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::NotReachable);
    // Drops the source before the vector goes out of scope; a lambda left installed would refer to
    // a dead object in later tests.
    plat::setNetInterfaceSourceForTesting({});
}

}  // namespace
