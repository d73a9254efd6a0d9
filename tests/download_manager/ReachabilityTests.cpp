// The network-type probe on injected interface lists, and the kit's watcher on top of it.
#include <gtest/gtest.h>

#include <fstream>

#include "ZKReachabilityManager.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/net/Reachability.h"

using plat::NetInterface;
using plat::NetworkStatus;

namespace {

// Classifies hand-built interface lists and checks the network status they give and the number the
// watcher reports for them. One table drives both the direct test of the classification and the
// watcher test, which swaps the injected list and posts a change notification for each row. The
// two tests between them check where the device type comes from: uevent text, and a folder laid
// out like sysfs. The watcher is shared and outlives the test, so the order of installing the
// source, posting and removing it matters there.
NetInterface iface(const std::string& name, const std::string& devtype, bool up = true, bool address = true) {
    NetInterface i;
    i.name = name;
    i.devtype = devtype;
    i.up = up;
    i.hasAddress = address;
    i.loopback = name == "lo";
    return i;
}

// Status and type are stored apart because they do not map one to one: ethernet gives
// ReachableViaOther but the watcher reports 1 for it, the same as for Wi-Fi.
struct Case {
    const char* what;
    std::vector<NetInterface> interfaces;
    NetworkStatus status;
    int type;  // what the watcher reports
};

// The mixed rows put wwan first, so taking the first usable entry would fail them. Keep a row with
// a non-zero type last, since the watcher test ends on it.
std::vector<Case> cases() {
    return {
        {"nothing", {}, NetworkStatus::NotReachable, 0},
        {"loopback only", {iface("lo", "")}, NetworkStatus::NotReachable, 0},
        {"wlan", {iface("lo", ""), iface("wlan0", "wlan")}, NetworkStatus::ReachableViaWiFi, 1},
        {"wwan", {iface("wwan0", "wwan")}, NetworkStatus::ReachableViaWWAN, 2},
        {"ethernet", {iface("eth0", "")}, NetworkStatus::ReachableViaOther, 1},
        {"bridge", {iface("br0", "bridge")}, NetworkStatus::ReachableViaOther, 1},
        {"wlan down", {iface("wlan0", "wlan", false)}, NetworkStatus::NotReachable, 0},
        {"wlan without address", {iface("wlan0", "wlan", true, false)}, NetworkStatus::NotReachable, 0},
        {"wlan and wwan", {iface("wwan0", "wwan"), iface("wlan0", "wlan")}, NetworkStatus::ReachableViaWiFi, 1},
        {"ethernet and wwan", {iface("wwan0", "wwan"), iface("eth0", "")}, NetworkStatus::ReachableViaOther, 1},
        {"wwan with a dead wlan", {iface("wlan0", "wlan", false), iface("wwan0", "wwan")}, NetworkStatus::ReachableViaWWAN, 2},
    };
}

}  // namespace

TEST(ReachabilityTest, StatusForInterfaceLists) {
    for (const Case& c : cases()) EXPECT_EQ(plat::statusForInterfaces(c.interfaces), c.status) << c.what;
}

// The key may stand on any line, and a CRLF ending must not leave a "\r" in the value.
TEST(ReachabilityTest, DevtypeFromUevent) {
    EXPECT_EQ(plat::devtypeFromUevent("DEVTYPE=wlan\nINTERFACE=wlan0\nIFINDEX=3\n"), "wlan");
    EXPECT_EQ(plat::devtypeFromUevent("INTERFACE=wwan0\r\nDEVTYPE=wwan\r\n"), "wwan");
    EXPECT_EQ(plat::devtypeFromUevent("INTERFACE=eth0\nIFINDEX=2\n"), "");
    EXPECT_EQ(plat::devtypeFromUevent(""), "");
}

TEST(ReachabilityTest, MachineInterfacesReadTheirTypeFromSysfs) {
    TempFolder folder("reachability");
    const std::string root = folder.path();
    // Every interface of this machine gets a fake uevent saying "wlan".
    auto real = plat::listNetInterfaces("/nonexistent");
    // The root given above does not exist, so no type can be read and devtype must be empty.
    for (const auto& i : real) {
        EXPECT_EQ(i.devtype, "");
        ASSERT_TRUE(plat::fs::createDirectories(root + "/" + i.name).ok);
        std::ofstream(root + "/" + i.name + "/uevent") << "INTERFACE=" << i.name << "\nDEVTYPE=wlan\n";
    }
    for (const auto& i : plat::listNetInterfaces(root)) {
        EXPECT_EQ(i.devtype, "wlan") << i.name;
        if (i.name == "lo") {
            EXPECT_TRUE(i.loopback);
        }
    }
}

TEST(ReachabilityTest, WatcherReadsAtCreationAndOnEveryChangeNotification) {
    std::vector<NetInterface> current = {iface("wlan0", "wlan")};
    // The source must be in place before the first share(), which reads the list at creation. It
    // refers to `current`, so it has to be removed before that variable goes away.
    plat::setNetInterfaceSourceForTesting([&current] { return current; });
    ZKReachabilityManager& watcher = ZKReachabilityManager::share();
    EXPECT_EQ(&watcher, &ZKReachabilityManager::share());
    EXPECT_EQ(watcher.reachabilityType(), 1);

    int other = 0;  // any sender: the watcher re-reads its own monitor
    for (const Case& c : cases()) {
        current = c.interfaces;
        plat::NotificationCenter::defaultCenter().post(plat::kReachabilityChangedNotification, &other);
        EXPECT_EQ(watcher.reachabilityType(), c.type) << c.what;
    }
    // Without a notification the type stays what was last read.
    current = {};
    // The list is empty now, so a live read would give 0 instead of the last row's 2.
    EXPECT_EQ(watcher.reachabilityType(), cases().back().type);
    EXPECT_NE(cases().back().type, 0);
    // Leave the watcher as a fresh one would read the first list (for repeated runs).
    current = {iface("wlan0", "wlan")};
    plat::NotificationCenter::defaultCenter().post(plat::kReachabilityChangedNotification, &other);
    plat::setNetInterfaceSourceForTesting(nullptr);
}
