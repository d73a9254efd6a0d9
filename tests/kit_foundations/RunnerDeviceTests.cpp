// The device profile the Linux runner sets, and what the kit's device facts make of it.
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "KitFixture.h"
#include "LinuxDevice.h"
#include "ZKJailBreakDetect.h"
#include "ZKUtil.h"
#include "platform/services/Device.h"
#include "platform/base/Log.h"

namespace {

TEST(RunnerDevice, PreferredLanguagesFromTheLocale) {
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        std::vector<std::string> expected;
    };
    // The first non-empty one of LC_ALL, LC_MESSAGES and LANG decides the locale. If it is C,
    // POSIX or missing, the answer is "en" whatever LANGUAGE says; otherwise LANGUAGE's entries
    // come first and the locale is used when it has none, as with ":". Everything from the dot on
    // is cut and "_" becomes "-": "de_DE.UTF-8@euro" gives "de-DE".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {"en"}},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", {"zh-CN"}},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8@euro", {"de-DE"}},
        {nullptr, nullptr, "fr_FR", "zh_CN.UTF-8", {"fr-FR"}},
        {nullptr, "ja_JP.UTF-8", "fr_FR", "zh_CN.UTF-8", {"ja-JP"}},
        {nullptr, "", "", "ko", {"ko"}},                       // empty variables count as unset
        {nullptr, nullptr, nullptr, "C.UTF-8", {"en"}},
        {nullptr, "POSIX", nullptr, "zh_CN.UTF-8", {"en"}},    // LC_ALL wins, even when it is C
        {"zh_TW:en_GB::fr", nullptr, nullptr, "en_US.UTF-8", {"zh-TW", "en-GB", "fr"}},
        {"zh_TW:en", nullptr, nullptr, "C", {"en"}},           // the C locale ignores LANGUAGE
        {"zh_TW:en", nullptr, nullptr, nullptr, {"en"}},
        {":", nullptr, nullptr, "it_IT.UTF-8", {"it-IT"}},
    };
    for (const Case& c : cases) {
        // A null pointer must not be streamed as text, so unset variables are shown as "-".
        EXPECT_EQ(linuxPreferredLanguages(c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(RunnerDevice, HardwareAddressText) {
    using Address = std::optional<std::array<std::uint8_t, 6>>;
    const Address expected = std::array<std::uint8_t, 6>{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    EXPECT_EQ(parseHardwareAddress("0a:1b:2c:3d:4e:5f\n"), expected);
    EXPECT_EQ(parseHardwareAddress("0A:1B:2C:3D:4E:5F"), expected);
    // Exactly six pairs of hex digits joined by colons are accepted, with at most one line end
    // after them; a second line end is already an error.
    for (const char* bad : {"", "\n", "0a:1b:2c:3d:4e", "0a:1b:2c:3d:4e:5f:60", "0a-1b-2c-3d-4e-5f", "0g:1b:2c:3d:4e:5f",
                            "0a:1b:2c:3d:4e:5f\n\n"}) {
        EXPECT_EQ(parseHardwareAddress(bad), std::nullopt) << bad;
    }
}

class RunnerDeviceProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = plat::deviceProfile();
        // ZKUtil keeps values it has worked out, so without this a test could see facts of a
        // profile set earlier.
        ZKUtil::resetKeptValuesForTesting();
        savedPath_.emplace("PATH");
    }
    void TearDown() override {
        savedPath_.reset();
        plat::setDeviceProfile(saved_);
        // Comes after the old profile is back, so that nothing learned from this test's profile is
        // kept for the next one.
        ZKUtil::resetKeptValuesForTesting();
    }
    plat::DeviceProfile saved_;
    std::optional<qtest::SavedVariable> savedPath_;
};

TEST_F(RunnerDeviceProfileTest, ThisMachineAsAPhone) {
    // Plays the part of the system's folder of network interfaces: one subfolder for each, holding
    // an "address" file.
    TempFolder net;
    writeText(net / "en0/address", "0a:1b:2c:3d:4e:5f\n");
    // A second interface, so that the test notices if the address is taken from anything but en0.
    writeText(net / "lo/address", "00:00:00:00:00:00\n");
    const plat::DeviceProfile profile = linuxDeviceProfile(net.path());

    struct utsname system {};
    ASSERT_EQ(::uname(&system), 0);
    EXPECT_EQ(profile.machine, system.machine);
    // The zeroed buffer is one longer than the size passed on, so the name is terminated even when
    // it fills all the space given.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(profile.name, host);
    EXPECT_FALSE(profile.preferredLanguages.empty());
    EXPECT_TRUE(profile.ioRegistry.empty());
    EXPECT_TRUE(profile.root.empty());

    // The ZKUtil calls below answer from the installed profile, so it has to be set first.
    plat::setDeviceProfile(profile);
    plat::LogCapture capture;
    EXPECT_TRUE(ZKUtil::isIPhone());
    EXPECT_FALSE(ZKUtil::isIpad());
    // The same six bytes as in the file, but in capitals and without the colons.
    EXPECT_EQ(ZKUtil::getMacAddress(), "0A1B2C3D4E5F");
    // The profile's ioRegistry is empty, so the number reads as 0 and the serial as an empty text.
    EXPECT_EQ(ZKUtil::getECID(), 0u);
    EXPECT_EQ(ZKUtil::getSN(), "");
    // The system version is one the kit's views and requests take for a current phone.
    EXPECT_GE(ParseIOSVersion(ZKUtil::getSystemVersion().c_str()), 0x09000000u);
    EXPECT_GE(ZKLeadingFloat(ZKUtil::getSystemVersion()), 9.0f);

    // Not jail-broken, even with the machine's own programs (a Debian host has /usr/bin/dpkg)
    // on the PATH.
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    EXPECT_FALSE(ZKJailBreakDetect::isJailBreak());
}

TEST_F(RunnerDeviceProfileTest, NoInterfaceNamedEn0) {
    TempFolder net;
    // A valid address under another name must not be used in place of en0.
    writeText(net / "eth0/address", "0a:1b:2c:3d:4e:5f\n");
    EXPECT_FALSE(linuxDeviceProfile(net.path()).en0Address.has_value());
    // Now en0 exists but its text does not parse, which counts the same as a missing interface; so
    // does a folder that does not exist, below.
    writeText(net / "en0/address", "not an address\n");
    EXPECT_FALSE(linuxDeviceProfile(net.path()).en0Address.has_value());
    EXPECT_FALSE(linuxDeviceProfile(net / "none").en0Address.has_value());
}

}  // namespace
