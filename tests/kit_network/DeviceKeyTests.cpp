// The device key of the component call report: the key's bytes and digits, and the serial
// number's sources in their order, with the cache in the user defaults kept across a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CommandRun.h"
#include "KitSandbox.h"
#include "ZKUserHelper.h"
#include "platform/services/Device.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PropertyList.h"
#include "platform/services/UserDefaults.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Two lower-case hexadecimal digits per byte, written here independently of the kit.
std::string hexOf(const Bytes& bytes)
{
    // The high four bits come first, so 0x4c gives "4c". Because b is unsigned, b >> 4 stays
    // within 0 to 15 even for a byte such as 0xFF, and the index never leaves the table.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The device's "/" in a temporary folder, a system version, and (optionally) the serial
// number's property list; the profile and the user defaults are put back afterwards.
class DeviceKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The profile must be saved before useDevice runs, because useDevice builds each new
        // profile from this copy.
        saved = plat::deviceProfile();
        // Drops values that an earlier test left in memory, which would otherwise pass for this
        // test's cached serial number.
        plat::UserDefaults::standard().resetForTesting();
        useDevice("9.3.2");
    }
    void TearDown() override
    {
        // The profile goes back while root still exists: members are destroyed after TearDown, so
        // the restored profile is in force before the temporary folder goes.
        plat::setDeviceProfile(saved);
        plat::UserDefaults::standard().resetForTesting();
    }
    // Starts from the saved profile on each call, so calls do not add up: leaving out ioRegistry
    // empties the registry again, and withRoot = false gives an empty root even though the folder
    // itself is still on disk.
    void useDevice(const std::string& systemVersion, bool withRoot = true, plat::Dictionary ioRegistry = {})
    {
        plat::DeviceProfile p = saved;
        p.systemVersion = systemVersion;
        p.root = withRoot ? root.path() : std::string();
        p.ioRegistry = std::move(ioRegistry);
        plat::setDeviceProfile(p);
    }
    std::string deviceInfoPath() const { return root.path() + ZKUserHelper::kDeviceInfoPath; }
    // A failed ASSERT leaves this helper only; the calling test runs on with the failure recorded.
    void writeDeviceInfo(plat::Dictionary info)
    {
        ASSERT_TRUE(plat::fs::createDirectories(plat::parentFolderOf(deviceInfoPath())));
        ASSERT_TRUE(plat::writePropertyList(deviceInfoPath(), plat::Value(std::move(info))));
    }
    // The file name is the bundle identifier given to box below, and PrintTheKey sets the same
    // one. All three have to change together, or the tests look at different files.
    std::string defaultsFile() const { return box.home() + "/Library/Preferences/com.quellan.game.plist"; }
    // What the user defaults file keeps under "serialNumber" ("" when nothing).
    std::string cachedOnDisk() const
    {
        auto list = plat::readPropertyList(defaultsFile());
        const std::string* sn = list ? list->textAt("serialNumber") : nullptr;
        return sn ? *sn : std::string();
    }

    plat::DeviceProfile saved;
    Sandbox box{plat::Dictionary{{"CFBundleIdentifier", plat::Value("com.quellan.game")}}};
    TempFolder root{"device-root"};
};

TEST(DeviceKey, KeyBytesAndDigits)
{
    struct Case {
        const char* what;
        std::optional<Bytes> serial;
        std::string hex;  // "" for no key
    };
    // The second half of the key: the four bytes 01 00 00 00 and twelve zero bytes, 8 + 24 = 32
    // digits. The first half is the serial, cut or zero-filled to 16 bytes: "C39" gives 6 digits
    // and 26 zeros.
    const std::string tail = "01000000" + std::string(24, '0');
    const Case cases[] = {
        {"short serial", bytesOf("C39"), "433339" + std::string(26, '0') + tail},
        {"16 bytes", bytesOf("F2LPQ0ABCD12EF34"), "46324c50513041424344313245463334" + tail},
        {"20 bytes: the first 16 only", bytesOf("DNPQ1234ABCD5678WXYZ"), "444e5051313233344142434435363738" + tail},
        {"bytes with zeros and high bits", Bytes{0x00, 0xFF, 0x80}, "00ff80" + std::string(26, '0') + tail},
        {"empty serial", Bytes{}, ""},
        {"no serial", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<plat::Data> key = ZKUserHelper::encodeKeyWithData(c.serial);
        // An empty serial and an absent one are treated alike: there is no key at all, not a key
        // of zeros.
        if (c.hex.empty()) {
            EXPECT_FALSE(key);
            continue;
        }
        // Must be fatal, since the lines below dereference the key.
        ASSERT_TRUE(key);
        ASSERT_EQ(key->size(), 32u);
        // Checks the table itself: a miscounted run of zeros in a row shows up here and not as a
        // wrong key.
        ASSERT_EQ(c.hex.size(), 64u);
        EXPECT_EQ(hexOf(*key), c.hex);
        // Repeats the check of the fixed bytes on their own, so that a shift between the halves is
        // easy to tell from a wrong serial.
        EXPECT_EQ((Bytes(key->begin() + 16, key->begin() + 20)), (Bytes{1, 0, 0, 0}));
    }
}

TEST_F(DeviceKeyTest, FromEightOnTheDevicesPropertyListIsUsedAndKept)
{
    writeDeviceInfo({{"sn", plat::Value("F2LPQ0ABCD12")}});
    EXPECT_EQ(ZKUserHelper::serialNumber(), bytesOf("F2LPQ0ABCD12"));
    // Twelve characters give 24 digits, and 8 zeros fill the first half up to 32.
    EXPECT_EQ(ZKUserHelper::sendDeviceKey(), "46324c505130414243443132" + std::string(8, '0') + "01000000" + std::string(24, '0'));
    // Saved at once, in the home's preferences.
    EXPECT_EQ(cachedOnDisk(), "F2LPQ0ABCD12");
    // Shows that the kit saves to the same file that cachedOnDisk reads; otherwise the check above
    // would say nothing about the kit's own path.
    EXPECT_EQ(plat::UserDefaults::filePath(), defaultsFile());
}

TEST_F(DeviceKeyTest, SourcesInTheirOrder)
{
    struct Case {
        const char* what;
        const char* systemVersion;
        bool deviceRoot;
        std::optional<plat::Value> sn;      // "sn" of the device's list; nullopt: no list
        std::optional<std::string> cached;  // "serialNumber" in the user defaults
        std::optional<std::string> registry;  // the I/O registry's "serial-number"
        std::optional<std::string> expected;
        std::string cachedAfter;            // what the defaults file keeps afterwards
    };
    // From 8.0 on, the list is asked first and the cache second, and the registry is ignored:
    // "nothing at all" has REGSN there and still finds no serial. Before 8.0 the registry alone
    // counts, and its value is not saved, so OLDSN stays on disk. A serial needs at least two
    // characters, counted as characters and not bytes: "序" is three bytes in UTF-8 but is still
    // turned down.
    const Case cases[] = {
        {"list beats the cache", "8.0", true, plat::Value("LISTSN01"), std::string("OLDSN"), std::nullopt,
         std::string("LISTSN01"), "LISTSN01"},
        {"one character in the list: the cache", "9.3.2", true, plat::Value("X"), std::string("OLDSN"), std::nullopt,
         std::string("OLDSN"), "OLDSN"},
        {"one Chinese character in the list: the cache", "9.3.2", true, plat::Value("序"), std::string("OLDSN"),
         std::nullopt, std::string("OLDSN"), "OLDSN"},
        {"sn not a text: the cache", "10.3.1", true, plat::Value(12345), std::string("OLDSN"), std::nullopt,
         std::string("OLDSN"), "OLDSN"},
        {"no list: the cache", "9.3.2", true, std::nullopt, std::string("OLDSN"), std::nullopt, std::string("OLDSN"), "OLDSN"},
        {"no device file tree: the cache", "9.3.2", false, plat::Value("LISTSN01"), std::string("OLDSN"), std::nullopt,
         std::string("OLDSN"), "OLDSN"},
        {"cache of one character: none", "9.3.2", true, std::nullopt, std::string("Z"), std::nullopt, std::nullopt, "Z"},
        {"nothing at all", "9.3.2", true, std::nullopt, std::nullopt, std::string("REGSN"), std::nullopt, ""},
        {"before 8.0: the registry", "7.1.2", true, plat::Value("LISTSN01"), std::string("OLDSN"), std::string("REGSN"),
         std::string("REGSN"), "OLDSN"},
        {"before 8.0 without a registry value", "7.1.2", true, plat::Value("LISTSN01"), std::nullopt, std::nullopt,
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device tree and defaults file of the previous row go first, or a row without a list
        // would find the list written before it.
        plat::fs::removeTree(root.path() + "/private");
        plat::fs::removeFile(defaultsFile());
        // Memory is cleared as well as the file, so that the synchronize below cannot write the
        // previous row's serial back.
        plat::UserDefaults::standard().resetForTesting();
        plat::Dictionary registry;
        // The registry holds the serial as raw data, unlike the list and the cache, which hold
        // text.
        if (c.registry) registry["serial-number"] = plat::Value(plat::Data(bytesOf(*c.registry)));
        useDevice(c.systemVersion, c.deviceRoot, registry);
        // The list is written even for the row without a device root. It lies on disk there, but
        // the profile's empty root keeps the kit from reaching it.
        if (c.sn) writeDeviceInfo({{"sn", *c.sn}});
        if (c.cached) {
            plat::UserDefaults::standard().setObject("serialNumber", plat::Value(*c.cached));
            // The cached value has to be in the file before the reset below, which forgets what is
            // in memory.
            ASSERT_TRUE(plat::UserDefaults::standard().synchronize());
        }
        plat::UserDefaults::standard().resetForTesting();  // read back from the file

        const std::optional<plat::Data> serial = ZKUserHelper::serialNumber();
        if (c.expected) {
            EXPECT_EQ(serial, bytesOf(*c.expected));
            // Two digits per byte, so for "REGSN" the first 10 digits are compared. This works for
            // serials of up to 16 bytes; longer ones are cut in the key.
            EXPECT_EQ(ZKUserHelper::sendDeviceKey().substr(0, 2 * c.expected->size()), hexOf(bytesOf(*c.expected)));
        } else {
            EXPECT_EQ(serial, std::nullopt);
            EXPECT_EQ(ZKUserHelper::getDeviceLoginRecordsKey(), std::nullopt);
            EXPECT_EQ(ZKUserHelper::sendDeviceKey(), "");
        }
        // Also covers rows without a serial: the one-character "Z" is not used, yet it is left in
        // the file.
        EXPECT_EQ(cachedOnDisk(), c.cachedAfter);
    }
}

// The serial number kept by one run of the program is the next run's: the device's list is
// read once, removed, and a new process still sends the same key.
TEST_F(DeviceKeyTest, TheKeptSerialNumberOutlivesTheProcess)
{
    // The test starts its own executable again, found through Linux's /proc, with a filter that
    // picks the child test alone.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The sandbox paths travel in the environment, because the child is a new process and shares
    // no memory with this one. Both runs use the same command, so a difference between them can
    // come only from the files.
    const std::string run = "env QUELLAN_DEVICE_KEY_HOME='" + box.home() + "' QUELLAN_DEVICE_KEY_BUNDLE='" + box.bundle() +
                            "' QUELLAN_DEVICE_KEY_ROOT='" + root.path() + "' '" + self +
                            "' --gtest_filter=DeviceKeyChild.PrintTheKey";
    // "RESTART1" is 8 bytes, or 16 digits, so another 16 zeros complete the first half of the key.
    const std::string expected =
        "device key: 5245535441525431" + std::string(16, '0') + "01000000" + std::string(24, '0');
    writeDeviceInfo({{"sn", plat::Value("RESTART1")}});
    qtest::CommandRun first = qtest::runCommand(run);
    EXPECT_EQ(first.status, 0) << first.all();
    EXPECT_TRUE(first.has(expected)) << first.all();
    EXPECT_EQ(cachedOnDisk(), "RESTART1");

    // With the list gone, the saved defaults are the one source left to the second run. The
    // removal is asserted because a list still in place would let that run pass without using the
    // cache.
    ASSERT_TRUE(plat::fs::removeFile(deviceInfoPath()));
    qtest::CommandRun second = qtest::runCommand(run);
    EXPECT_EQ(second.status, 0) << second.all();
    EXPECT_TRUE(second.has(expected)) << second.all();
}

// Run only by the test above, in a process of its own.
TEST(DeviceKeyChild, PrintTheKey)
{
    const char* home = std::getenv("QUELLAN_DEVICE_KEY_HOME");
    const char* bundle = std::getenv("QUELLAN_DEVICE_KEY_BUNDLE");
    const char* root = std::getenv("QUELLAN_DEVICE_KEY_ROOT");
    // In an ordinary run of the whole test program these variables are not set, and the test skips
    // itself instead of failing.
    if (!home || !bundle || !root) GTEST_SKIP() << "run by TheKeptSerialNumberOutlivesTheProcess";
    plat::setAppLocations({home, bundle, {{"CFBundleIdentifier", plat::Value("com.quellan.game")}}});
    // A fresh profile with no registry values; version 9.3.2 takes the path of list first, then
    // cache.
    plat::DeviceProfile p;
    p.systemVersion = "9.3.2";
    p.root = root;
    plat::setDeviceProfile(p);
    // The parent test searches the output for this exact prefix and key, so the wording must match
    // its expected string.
    std::printf("device key: %s\n", ZKUserHelper::sendDeviceKey().c_str());
    plat::setAppLocations({});
}

}  // namespace
