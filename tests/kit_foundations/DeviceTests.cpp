/*
 * Tests the device queries of ZKUtil, the version parser and the jail-break probes against an
 * injected device. A test fills a plat::DeviceProfile, installs it with setDeviceProfile and then
 * compares what the kit answers, and often what it logs, with a table. The profile, the kit's kept
 * values, the main screen, PATH and the set of loaded images are shared by the whole process, so
 * the fixtures or the tests themselves put back what they change. A changed profile has no effect
 * until it is installed again.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "KitFixture.h"
#include "ZKJailBreakDetect.h"
#include "ZKUtil.h"
#include "platform/ui/Application.h"
#include "platform/services/Device.h"
#include "platform/base/Log.h"
#include "platform/ui/View.h"

namespace {

// The profile and the kept values outlive a single test, so both are handled on each side of it:
// clearing kept values before a test makes its first read a real one, and clearing them afterwards
// keeps its answers from the next test.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = plat::deviceProfile();
        ZKUtil::resetKeptValuesForTesting();
    }
    void TearDown() override {
        plat::setDeviceProfile(saved_);
        ZKUtil::resetKeptValuesForTesting();
        plat::Application::resetForTesting();
    }
    plat::DeviceProfile saved_;
};

TEST(ParseIOSVersionTest, Table) {
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    // The first four parts fill one byte each from the top, and missing parts are zero: 10.3.1
    // gives 0A, 03, 01, 00. Each part is cut to its low byte, so 300 = 256 + 44 gives 2C. A fifth
    // part is dropped and text without digits counts as 0.
    const Case cases[] = {
        {"8.4", 0x08040000},
        {"9.0.2", 0x09000200},
        {"10.3.1", 0x0A030100},
        {"7", 0x07000000},
        {"300.1", 0x2C010000},
        {"1.2.3.4.5", 0x01020304},
        {"8.4.1.2.7", 0x08040102},
        {"9.x", 0x09000000},
        {"", 0},
        {"-1", 0xFF000000},  // a negative part sets every higher bit
        {"1.2.3.4xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x01020304},   // 40 characters: parsed
        {"1.2.3.4xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},           // 41 characters
        {"99999999999999999999999999999.1", 0xFF010000},           // 10^29 - 1 is 255 modulo 256
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIOSVersion(c.text), c.expected) << c.text;
    EXPECT_EQ(ParseIOSVersion(nullptr), 0u);
}

TEST_F(DeviceTest, RegistryValuesAndAddresses) {
    plat::DeviceProfile p;
    // Nine bytes, one more than a chip id uses. The number takes the first eight with the lowest
    // byte first (01 ends up rightmost), while the string prints the same eight in stored order,
    // so the two read as reverses of each other.
    p.ioRegistry["unique-chip-id"] = plat::Value(plat::Data{1, 2, 3, 4, 5, 6, 7, 8, 9});
    // getValue returns the padding zeros as stored; getSN ends the text at the first zero.
    p.ioRegistry["serial-number"] = plat::Value(plat::Data{'C', '3', 'X', 0, 0, 0});
    p.ioRegistry["empty"] = plat::Value(plat::Data{});
    p.ioRegistry["text"] = plat::Value("not data");
    p.en0Address = std::array<std::uint8_t, 6>{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    plat::setDeviceProfile(p);

    EXPECT_EQ(ZKUtil::getValue("serial-number"), (plat::Data{'C', '3', 'X', 0, 0, 0}));
    // Empty data and a value of another type are reported like an absent key, so callers have one
    // failure to handle.
    EXPECT_FALSE(ZKUtil::getValue("empty").has_value());
    EXPECT_FALSE(ZKUtil::getValue("text").has_value());
    EXPECT_FALSE(ZKUtil::getValue("absent").has_value());
    EXPECT_EQ(ZKUtil::getECID(), 0x0807060504030201ull);
    EXPECT_EQ(ZKUtil::getECIDStr(), "0102030405060708");
    EXPECT_EQ(ZKUtil::getSN(), "C3X");
    EXPECT_EQ(ZKUtil::getMacAddress(), "0A1B2C3D4E5F");

    // No chip id (or one too short), no serial number, no interface.
    p.ioRegistry.clear();
    p.ioRegistry["unique-chip-id"] = plat::Value(plat::Data{1, 2, 3});
    p.en0Address.reset();
    plat::setDeviceProfile(p);
    EXPECT_EQ(ZKUtil::getECID(), 0u);
    EXPECT_EQ(ZKUtil::getECIDStr(), "");
    EXPECT_EQ(ZKUtil::getSN(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZKUtil::getMacAddress(), "");
    EXPECT_FALSE(ZKUtil::getMacAddressUnit8_t().has_value());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error: if_nametoindex error/nError: if_nametoindex error/n");
}

TEST_F(DeviceTest, KindOfDeviceByMachineIdentifier) {
    struct Case {
        const char* machine;
        bool iPhone, six, sixPlus;
    };
    // iPhone here means "not an iPad": the iPod and the x86_64 machine count as well. The model
    // numbers run against size, 7,2 being the 6 and 7,1 the 6 Plus.
    const Case cases[] = {
        {"iPhone7,2", true, true, false},
        {"iPhone7,1", true, false, true},
        {"iPad4,1", false, false, false},
        {"iPod5,1", true, false, false},
        {"x86_64", true, false, false},
    };
    for (const Case& c : cases) {
        plat::DeviceProfile p;
        p.machine = c.machine;
        plat::setDeviceProfile(p);
        plat::LogCapture capture;
        EXPECT_EQ(ZKUtil::isIPhone(), c.iPhone) << c.machine;
        EXPECT_EQ(ZKUtil::isPhone6(), c.six) << c.machine;
        EXPECT_EQ(ZKUtil::isPhone6P(), c.sixPlus) << c.machine;
        EXPECT_EQ(ZKUtil::getPlatform(), c.machine);
        // The four queries above leave exactly three lines per machine, so adding or removing a
        // log call in any of them shows up here.
        EXPECT_EQ(capture.texts(), std::vector<std::string>(3, std::string("cur Dver:") + c.machine));
    }
}

TEST_F(DeviceTest, IdiomAndScaleAreKeptFromTheFirstRead) {
    plat::DeviceProfile p;
    p.interfaceIdiom = 1;
    plat::setDeviceProfile(p);
    // The fixture restores the profile but not the main screen, so the scale is put back by hand.
    // The checks are EXPECTs, which let a failing test still reach that last line.
    double savedScale = plat::mainScreen().scale;
    plat::mainScreen().scale = 2.0;
    EXPECT_TRUE(ZKUtil::isIpad());
    EXPECT_EQ(ZKUtil::screenScale(), 2.0f);
    p.interfaceIdiom = 0;
    plat::setDeviceProfile(p);
    plat::mainScreen().scale = 3.0;
    // The installed profile now says idiom 0 and the screen says 3.0; the old answers prove that
    // neither is read a second time.
    EXPECT_TRUE(ZKUtil::isIpad());
    EXPECT_EQ(ZKUtil::interfaceIdiom(), 1);
    EXPECT_EQ(ZKUtil::screenScale(), 2.0f);
    plat::mainScreen().scale = savedScale;
}

TEST_F(DeviceTest, SystemVersionPartsAndInfoText) {
    struct Case {
        const char* version;
        std::vector<std::string> parts;
    };
    // A version with fewer than three parts gets a single "0" appended and is not filled up to
    // three: "9" ends with two parts. Callers can't count on a third element.
    const Case cases[] = {
        {"9.3.2", {"9", "3", "2"}},
        {"9.3", {"9", "3", "0"}},
        {"9", {"9", "0"}},
        {"10.0.1.4", {"10", "0", "1", "4"}},
    };
    for (const Case& c : cases) {
        plat::DeviceProfile p;
        p.systemVersion = c.version;
        plat::setDeviceProfile(p);
        EXPECT_EQ(ZKUtil::getSystemVersion(), c.version);
        EXPECT_EQ(ZKUtil::getPareIOSVersion(), c.parts) << c.version;
    }
    Sandbox box(plat::Dictionary{{"CFBundleShortVersionString", plat::Value("2.1")}});
    plat::DeviceProfile p;
    p.name = "Tester";
    p.model = "iPhone";
    p.systemName = "iPhone OS";
    p.systemVersion = "8.4";
    p.preferredLanguages = {"zh-Hans", "en"};
    plat::setDeviceProfile(p);
    EXPECT_EQ(ZKUtil::getDevicesInfo(), "||Tester||iPhone||iPhone OS||8.4||zh-Hans||2.1||");
}

TEST_F(DeviceTest, FixedScreenSizeTable) {
    struct Case {
        const char* version;
        double foundation;
        std::int64_t orientation;
        ZKSize expected;
    };
    plat::Screen savedScreen = plat::mainScreen();
    // Screen and window differ in size on purpose, so each result tells which of the two it came
    // from.
    plat::mainScreen().bounds = {0, 0, 320, 568};
    auto window = std::make_shared<plat::Window>(plat::Rect{0, 0, 1136, 640});
    window->makeKeyAndVisible();
    // The system version is decided before the foundation version: 10.3 uses the window although
    // its foundation number, 1047.0, is below those of the swapped rows. Only the rows around
    // 1047.2 swap, and only for orientations 3 and 4.
    const Case cases[] = {
        {"9.0", 1240.1, 3, {1136, 640}},   // the first window's bounds
        {"10.3", 1047.0, 4, {1136, 640}},
        {"8.4", 1144.17, 3, {320, 568}},   // screen bounds as reported
        {"7.1", 1047.25, 3, {568, 320}},   // swapped in landscape
        {"7.0", 1047.20, 4, {568, 320}},
        {"7.0", 1047.20, 1, {320, 568}},   // portrait: as reported
    };
    for (const Case& c : cases) {
        plat::DeviceProfile p;
        p.systemVersion = c.version;
        p.foundationVersion = c.foundation;
        p.statusBarOrientation = c.orientation;
        plat::setDeviceProfile(p);
        EXPECT_EQ(ZKUtil::fixedScreenSize(), c.expected) << c.version << " " << c.foundation;
    }
    // The test holds the window through this pointer; after the release a 9.x device has no window
    // to measure and gets a zero size.
    window.reset();
    plat::DeviceProfile p;
    p.systemVersion = "9.1";
    plat::setDeviceProfile(p);
    EXPECT_EQ(ZKUtil::fixedScreenSize(), (ZKSize{0, 0}));  // no window
    plat::mainScreen() = savedScreen;
    // Reading stops at the second dot, and text with no leading number gives 0.
    EXPECT_EQ(ZKLeadingFloat("9.3.2"), 9.3f);
    EXPECT_EQ(ZKLeadingFloat("abc"), 0.0f);
}

// ---- jail-break probes on an injected device root ----------------------------------------

class JailBreakTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        savedPath_.emplace("PATH");
    }
    void TearDown() override {
        savedPath_.reset();
        DeviceTest::TearDown();
    }
    // Optional, so that PATH is saved in SetUp and released in TearDown, before the base class
    // cleans up, and not at the fixture's own construction and destruction.
    std::optional<qtest::SavedVariable> savedPath_;
};

TEST_F(JailBreakTest, ProbeTable) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // made under the device root
        const char* path;                // PATH, or nullptr for unset
        bool withRoot;
        bool expected;
        std::vector<std::string> log;
    };
    const std::vector<std::string> clean{"-1", "checkDpkgFile 0", "is jailbreak 0"};
    const std::vector<std::string> dpkg{"-1", "checkDpkgFile 1", "is jailbreak 1"};
    // The expected log shows which probe decided. The Cydia row also has a dpkg file, yet no
    // checkDpkgFile line: the first hit ends the search. In the first row PATH names /usr/bin, but
    // without a device root the answer stays clean even on a host that has dpkg there.
    const Case cases[] = {
        {"no device root", {}, "/usr/bin:/bin", false, false, clean},
        {"empty device", {}, "/usr/bin:/bin", true, false, clean},
        {"Cydia app", {"Applications/Cydia.app/Info.plist", "usr/bin/dpkg"}, "/usr/bin", true, true,
         {"0", "find cydia path", "is jailbreak 1"}},
        {"dpkg in a PATH entry", {"opt/tools/dpkg"}, "/bin:/opt/tools", true, true, dpkg},
        {"dpkg in /usr/bin, PATH unset", {"usr/bin/dpkg"}, nullptr, true, true, dpkg},
        {"PATH unset, nothing", {"bin/other"}, nullptr, true, false, clean},
        {"empty PATH entry finds /dpkg", {"dpkg"}, "/nowhere::/bin", true, true, dpkg},
        {"relative entry from the device's /", {"rel/dpkg"}, "rel", true, true, dpkg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        for (const std::string& f : c.files) writeText(root / f, "x");
        plat::DeviceProfile p;
        if (c.withRoot) p.root = root.path();
        plat::setDeviceProfile(p);
        if (c.path) ::setenv("PATH", c.path, 1);
        else ::unsetenv("PATH");

        plat::LogCapture capture;
        EXPECT_EQ(ZKJailBreakDetect::isJailBreak(), c.expected);
        EXPECT_EQ(capture.texts(), c.log);
        // getenv hands out the environment's own string, so a search that cut it at the colons in
        // place would leave a shortened PATH for the whole process.
        const char* after = std::getenv("PATH");
        if (c.path) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, c.path);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
}

TEST_F(JailBreakTest, OverlongPathEntryIsSkipped) {
    TempFolder root;
    writeText(root / "opt/t/dpkg", "x");
    plat::DeviceProfile p;
    p.root = root.path();
    plat::setDeviceProfile(p);
    // The first entry is 601 characters long. It must be passed over without ending the walk,
    // because the only dpkg lies in the entry after it.
    std::string path = "/" + std::string(600, 'a') + ":/opt/t";
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(ZKJailBreakDetect::isJailBreak());
    EXPECT_STREQ(std::getenv("PATH"), path.c_str());
}

TEST_F(JailBreakTest, InjectedImageIsFound) {
    TempFolder root;
    plat::DeviceProfile p;
    p.root = root.path();
    plat::setDeviceProfile(p);
    ::unsetenv("PATH");
    // The image is really loaded into the test process. With an empty root and no PATH the earlier
    // probes find nothing, so the search gets as far as the loaded images. It is closed again
    // below, or later probes in this process could find it too.
    void* handle = ::dlopen(KIT_PROBE_IMAGE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    plat::LogCapture capture;
    EXPECT_TRUE(ZKJailBreakDetect::isJailBreak());
    ::dlclose(handle);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"-1", "checkDpkgFile 0", "find MobileSubstrate dylib",
                                                         KIT_PROBE_IMAGE, "is jailbreak 1"}));
}

}  // namespace
