/*
 * Builds ZKGlobalConfig against throw-away folders and checks where each value comes from: the
 * app's info dictionary, the channel list and dylib plists in the bundle and in Documents, and the
 * device profile. A test lays out the Sandbox and its plists first and creates the config
 * afterwards, because the files are read during construction. App locations, device profile and
 * log sink are process-wide, so the fixture, Sandbox and the tests put them back when done. The
 * later tests cover live and reloaded values, access by name and through the runtime, and use from
 * several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KitFixture.h"
#include "ZKGlobalConfig.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/services/Device.h"
#include "platform/base/Log.h"

namespace {

using plat::Value;

// Two different fill bytes show which plist a hash code was read from; with equal codes a mix-up
// of bundle and Documents would go unnoticed.
const plat::Data kBundleCode(16, 0xb1);
const plat::Data kDocCode(16, 0xd0);

// The text version and the digit version are separate keys, and nothing here derives one from the
// other, so a test can see which of them the config has read.
Value dylibInfo(const char* version, int digit, const plat::Data& code) {
    return Value(plat::Dictionary{{"SDK_Dylib_Version", Value(version)},
                                  {"SDK_Dylib_Digit_Version", Value(digit)},
                                  {"SDK_Dylib_HashCode", Value(code)}});
}

class GlobalConfigTest : public ::testing::Test {
protected:
    // The old profile must be saved before the new one is set, since there is only one for the
    // whole process. Starting from a default profile keeps settings of an earlier test out of this
    // one.
    void SetUp() override {
        saved_ = plat::deviceProfile();
        plat::DeviceProfile p;
        p.systemVersion = "9.3.2";
        plat::setDeviceProfile(p);  // no device root: not jail-broken
    }
    // Also undoes the profile changes that test bodies make, such as a device root or another
    // system version.
    void TearDown() override { plat::setDeviceProfile(saved_); }

    static plat::Dictionary gameInfo() {
        return {{"CFBundleIdentifier", Value("com.quellan.game")}, {"CFBundleVersion", Value("1.0.3")}};
    }
    // A null channel leaves the key out of the plist altogether, which is how the channel table
    // covers a missing key.
    static void shipKit(const Sandbox& box, Value channel, bool withSign = true) {
        plat::Dictionary kit;
        if (!channel.isNull()) kit["SDK_ChannelCode"] = channel;
        if (withSign) kit["SDK_Sign_Identifier"] = Value("build-42");
        writePlist(box.kitBundle() + "/xqhelper_sdk_Info.plist", Value(kit));
    }
    plat::DeviceProfile saved_;
};

TEST_F(GlobalConfigTest, FilledFromBundleDocumentsAndCopies) {
    Sandbox box(gameInfo());
    // With four parts the code is the first, the sub-channel the second, and the last channel is
    // the fourth, 9, not the third.
    shipKit(box, Value("13:2:7:9"));
    writePlist(box.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist",
               dylibInfo("1.5.8", 15800, kBundleCode));
    writePlist(box.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist",
               dylibInfo("1.6.2", 16200, kDocCode));

    // Has to exist before the config does, because the expected lines are logged during
    // construction.
    plat::LogCapture capture;
    auto config = std::make_shared<ZKGlobalConfig>();
    // The jail-break test ran once, here; nothing else was logged.
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"-1", "checkDpkgFile 0", "is jailbreak 0"}));

    EXPECT_EQ(config->delegate(), nullptr);
    EXPECT_EQ(config->bundleId(), "com.quellan.game");
    EXPECT_EQ(config->baseBundleId(), "");
    EXPECT_EQ(config->gameVersion(), "1.0.3");
    EXPECT_EQ(config->appId(), 0);
    EXPECT_EQ(config->appKey(), "");
    EXPECT_EQ(config->rechargeAmount(), 10);
    EXPECT_FALSE(config->isOpenNSlogData());
    EXPECT_EQ(config->orientationMaskType(), 0);
    EXPECT_EQ(config->channelCode(), 13);
    EXPECT_EQ(config->subChannel(), "2");
    EXPECT_EQ(config->lastChannel(), "9");
    EXPECT_FALSE(config->jailBreak());
    EXPECT_EQ(config->bundleDylibVersion(), "1.5.8");
    EXPECT_EQ(config->bundleDylibDigitVersion(), 15800);
    EXPECT_EQ(config->bundleDylibHashCode(), kBundleCode);
    EXPECT_EQ(config->docDylibVersion(), "1.6.2");
    EXPECT_EQ(config->docDylibDigitVersion(), 16200);
    EXPECT_EQ(config->docDylibHashCode(), kDocCode);
    EXPECT_EQ(config->staticLibVersion(), "1.5.5");
    EXPECT_EQ(config->staticLibDigitVersion(), 15500);
    EXPECT_EQ(config->staticLibSignIdentifier(), "build-42");
    // Does not come from the bundle's digit version, although the number is the same: the test of
    // properties by name reads 15800 with no dylib plist present.
    EXPECT_EQ(config->staticLibSuportLowestDylibVersion(), 15800);
    EXPECT_EQ(config->buoyPosition(), (ZKPoint{0, 0}));
    EXPECT_FALSE(config->isShowBuoyView());
    // The version passes through a float, so "9.3.2" is read as 9.3f, which widens to about
    // 9.3000002. A comparison with the double 9.3 would fail.
    EXPECT_EQ(config->systemVersion(), static_cast<double>(9.3f));

    // The working copy of the channel list was made in Documents, and nothing else beside it.
    EXPECT_TRUE(config->checkChannelInfoPlistExistInDoc());
    EXPECT_FALSE(plat::fs::exists(box.documents() + "/xqhelper_sdk_Info.plist.bak"));
    ASSERT_TRUE(config->getChannelInfo().has_value());
    EXPECT_EQ(config->getChannelInfo()->at("SDK_ChannelCode"), Value("13:2:7:9"));
}

TEST_F(GlobalConfigTest, ChannelTextTable) {
    struct Case {
        Value channel;  // null: key missing
        std::int32_t code;
        const char* sub;
        const char* last;
    };
    // The code is the leading number of the first part: "13abc" gives 13, "abc" gives 0, and a
    // number too big for 32 bits stops at 2147483647. The last channel needs at least three parts,
    // so "13:2" leaves it empty while "13:2:7" gives "7".
    const Case cases[] = {
        {Value("13"), 13, "", ""},
        {Value("13:2"), 13, "2", ""},
        {Value("13:2:7"), 13, "2", "7"},
        {Value("13:2:7:9"), 13, "2", "9"},
        {Value("abc:2"), 0, "2", ""},
        {Value("13abc"), 13, "", ""},
        {Value(""), 0, "", ""},
        {Value("-4:x"), -4, "x", ""},
        {Value("99999999999"), 2147483647, "", ""},
        {Value(), 0, "", ""},
        {Value(1301), 1301, "", ""},        // a number reads as its decimal text
        {Value(true), 0, "", ""},           // another type reads as missing
        {Value(plat::Array{Value("13")}), 0, "", ""},
    };
    for (const Case& c : cases) {
        // Each row needs its own home folder. A config leaves a working copy of the channel list
        // in Documents, and that copy would win over the list shipped for the next row.
        Sandbox box(gameInfo());
        shipKit(box, c.channel);
        auto config = std::make_shared<ZKGlobalConfig>();
        // Names the row in a failure message: the channel's text where it has one, otherwise the
        // name of its type.
        std::string what = c.channel.asText() ? *c.channel.asText() : plat::Value::typeName(c.channel.type());
        EXPECT_EQ(config->channelCode(), c.code) << what;
        EXPECT_EQ(config->subChannel(), c.sub) << what;
        EXPECT_EQ(config->lastChannel(), c.last) << what;
    }
}

TEST_F(GlobalConfigTest, ExistingDocumentsCopyWinsAndMissingFilesGiveDefaults) {
    {
        // The braces end this sandbox before the next one starts; its destructor clears the app
        // locations, which would otherwise hit the second sandbox.
        Sandbox box(gameInfo());
        shipKit(box, Value("13:2"));
        // Written before the config is created, so a copy is already there and must be neither
        // replaced nor ignored: 77 is expected, not the shipped 13.
        writePlist(box.documents() + "/xqhelper_sdk_Info.plist", Value(plat::Dictionary{{"SDK_ChannelCode", Value("77:old")}}));
        auto config = std::make_shared<ZKGlobalConfig>();
        EXPECT_EQ(config->channelCode(), 77);
        EXPECT_EQ(config->subChannel(), "old");
        // The sign identifier always comes from the bundle's list.
        EXPECT_EQ(config->staticLibSignIdentifier(), "build-42");
    }
    {
        // No kit bundle is shipped here, so the channel list and both dylib plists are missing,
        // and the bundle version is a number instead of a text.
        Sandbox box({{"CFBundleIdentifier", Value("com.quellan.game")}, {"CFBundleVersion", Value(7)}});
        auto config = std::make_shared<ZKGlobalConfig>();
        EXPECT_FALSE(config->checkChannelInfoPlistExistInDoc());
        // With no list in the bundle there is nothing to copy, and the call reports that by
        // returning false instead of throwing.
        EXPECT_FALSE(config->copyChannelInfoPlistToDoc());
        EXPECT_EQ(config->channelCode(), 0);
        EXPECT_EQ(config->subChannel(), "");
        EXPECT_EQ(config->lastChannel(), "");
        EXPECT_EQ(config->staticLibSignIdentifier(), "");
        EXPECT_FALSE(config->gameVersion().has_value());  // not a text: missing
        EXPECT_FALSE(config->bundleDylibVersion().has_value());
        // A missing digit version reads as 0, while missing texts and codes read as no value, so 0
        // alone does not tell a caller why.
        EXPECT_EQ(config->bundleDylibDigitVersion(), 0);
        EXPECT_FALSE(config->bundleDylibHashCode().has_value());
        EXPECT_FALSE(config->docDylibVersion().has_value());
        EXPECT_FALSE(config->docDylibHashCode().has_value());
    }
}

TEST_F(GlobalConfigTest, JailBreakIsReadAtCreation) {
    Sandbox box(gameInfo());
    TempFolder device;
    // Writing a file inside it is what creates the Cydia.app folder under the pretended device
    // root.
    writeText(device / "Applications/Cydia.app/x", "x");
    plat::DeviceProfile p = plat::deviceProfile();
    p.root = device.path();
    plat::setDeviceProfile(p);
    // Must come after the profile is set, because the jail-break test runs during construction.
    auto config = std::make_shared<ZKGlobalConfig>();
    EXPECT_TRUE(config->jailBreak());
}

TEST_F(GlobalConfigTest, SystemVersionIsComputedAndItsSetterIgnored) {
    Sandbox box(gameInfo());
    auto config = std::make_shared<ZKGlobalConfig>();
    // The config already exists when the profile changes, so the new number can only appear if the
    // getter works it out on every call.
    plat::DeviceProfile p = plat::deviceProfile();
    p.systemVersion = "8.4";
    plat::setDeviceProfile(p);
    EXPECT_EQ(config->systemVersion(), static_cast<double>(8.4f));
    // 8.4f is about 8.3999996, so on an 8.4 system a test such as "at least 8.4" against a double
    // is false. 9.0 below is exact in a float and needs no cast.
    EXPECT_LT(config->systemVersion(), 8.4);
    p.systemVersion = "9.0";
    plat::setDeviceProfile(p);
    EXPECT_EQ(config->systemVersion(), 9.0);
    config->setSystemVersion(3.0);
    // True means the name and type were accepted, not that anything was stored; the computed value
    // stays 9.0.
    EXPECT_TRUE(config->setValueForKey("systemVersion", Value(3.0)));
    EXPECT_EQ(config->systemVersion(), 9.0);
}

TEST_F(GlobalConfigTest, ReloadDylibInfoRereadsVersionAndCodeOnly) {
    Sandbox box(gameInfo());
    std::string plist = box.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist";
    writePlist(plist, dylibInfo("1.6.2", 16200, kDocCode));
    auto config = std::make_shared<ZKGlobalConfig>();
    // All three values change in the same file, so whatever keeps its old value was not read
    // again.
    writePlist(plist, dylibInfo("1.7.0", 17000, kBundleCode));
    config->reloadDylibInfo();
    EXPECT_EQ(config->docDylibVersion(), "1.7.0");
    EXPECT_EQ(config->docDylibHashCode(), kBundleCode);
    // The file now says 17000, but the digit version stays as read at creation. After a reload the
    // text version and the digit version can therefore disagree.
    EXPECT_EQ(config->docDylibDigitVersion(), 16200);
}

TEST_F(GlobalConfigTest, PropertiesByNameAndThroughTheRuntime) {
    Sandbox box(gameInfo());
    auto config = std::make_shared<ZKGlobalConfig>();
    const auto& names = ZKGlobalConfig::propertyNames();
    // The count together with the first, a middle and the last name pins the order of the list, so
    // adding or moving a property has to be reflected here.
    ASSERT_EQ(names.size(), 26u);
    EXPECT_EQ(names.front(), "delegate");
    EXPECT_EQ(names[22], "staticLibSuportLowestDylibVersion");
    EXPECT_EQ(names.back(), "systemVersion");

    EXPECT_EQ(config->valueForKey("staticLibSuportLowestDylibVersion"), Value(15800));
    EXPECT_EQ(config->valueForKey("gameVersion"), Value("1.0.3"));
    // Null is the answer both for a known property without a value and for an unknown name, so a
    // caller cannot tell them apart by the result.
    EXPECT_TRUE(config->valueForKey("docDylibVersion").isNull());
    EXPECT_TRUE(config->valueForKey("noSuchProperty").isNull());
    // A point crosses this interface as an array of two numbers.
    EXPECT_TRUE(config->setValueForKey("buoyPosition", Value(plat::Array{Value(30.0), Value(30.0)})));
    EXPECT_EQ(config->buoyPosition(), (ZKPoint{30, 30}));
    EXPECT_FALSE(config->setValueForKey("appId", Value("12")));  // wrong type: refused
    EXPECT_FALSE(config->setValueForKey("noSuchProperty", Value(1)));
    // The delegate is listed among the names but is an object, so a plain value is refused. The
    // runtime call further down passes it in the object half of the argument.
    EXPECT_FALSE(config->setValueForKey("delegate", Value(1)));

    // The component's view: getters and setters by their names.
    plat::rt::Invocation setId;
    // An argument is a pair of value and object; plain data fills the first half and leaves the
    // second null.
    setId.args = {{Value(1001), nullptr}};
    ASSERT_TRUE(plat::rt::send(config.get(), "setAppId:", setId));
    EXPECT_EQ(config->appId(), 1001);
    plat::rt::Invocation getBundle;
    ASSERT_TRUE(plat::rt::send(config.get(), "bundleId", getBundle));
    EXPECT_EQ(getBundle.result.value, Value("com.quellan.game"));
    plat::rt::Invocation setShow;
    setShow.args = {{Value(true), nullptr}};
    ASSERT_TRUE(plat::rt::send(config.get(), "setIsShowBuoyView:", setShow));
    EXPECT_TRUE(config->isShowBuoyView());
    auto host = std::make_shared<plat::rt::Object>();
    plat::rt::Invocation setDelegate;
    // The reverse of the calls above: the value is null and the object half carries the delegate,
    // which comes back in result.object.
    setDelegate.args = {{Value(), host}};
    ASSERT_TRUE(plat::rt::send(config.get(), "setDelegate:", setDelegate));
    plat::rt::Invocation getDelegate;
    ASSERT_TRUE(plat::rt::send(config.get(), "delegate", getDelegate));
    EXPECT_EQ(getDelegate.result.object, host);
    EXPECT_TRUE(plat::rt::respondsTo(config.get(), "staticLibSuportLowestDylibVersion"));
    EXPECT_TRUE(plat::rt::respondsTo(config.get(), "setDocDylibHashCode:"));
}

TEST_F(GlobalConfigTest, DocumentsValuesWrittenOffTheMainThread) {
    Sandbox box(gameInfo());
    auto config = std::make_shared<ZKGlobalConfig>();
    std::thread writer([&] {
        for (int i = 0; i < 500; ++i) {
            config->setDocDylibVersion("1." + std::to_string(i));
            config->setDocDylibHashCode(plat::Data(16, static_cast<std::uint8_t>(i)));
        }
    });
    // Version and code are fetched by two calls and may belong to different rounds of the writer,
    // so each is checked only for being whole: the "1." prefix and the 16 bytes.
    for (int i = 0; i < 500; ++i) {
        auto v = config->docDylibVersion();
        auto c = config->docDylibHashCode();
        // Nothing was read from Documents at creation, so there is no version until the writer's
        // first round.
        if (v) { EXPECT_EQ(v->rfind("1.", 0), 0u); }
        if (c) { EXPECT_EQ(c->size(), 16u); }
    }
    // Only after the join is the last round, 499, sure to be the one stored.
    writer.join();
    EXPECT_EQ(config->docDylibVersion(), "1.499");
}

TEST_F(GlobalConfigTest, ShareMakesOneInstanceFromAnyThreadAndIsNotReenteredByItsCreation) {
    Sandbox box(gameInfo());
    shipKit(box, Value("5:a"));
    // The creation's own log line asks for the object being created, as a careless caller
    // inside the creation would: it must get null at once rather than wait for itself.
    std::atomic<int> nestedCalls{0};
    // Atomic because the sink runs on whichever thread happens to create the object.
    std::atomic<bool> nestedGotNull{true};
    // Set before the threads start, since the creation this test watches must happen inside it,
    // with this sink in place.
    plat::LogSink previous = plat::setLogSink([&](const plat::LogLine& line) {
        // The creation logs several lines; reacting to just one of them makes the expected count
        // exactly 1.
        if (line.text.rfind("is jailbreak", 0) != 0) return;
        ++nestedCalls;
        if (ZKGlobalConfig::share()) nestedGotNull = false;
    });
    std::vector<std::shared_ptr<ZKGlobalConfig>> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector that is already at full size, so the slots
    // need no lock.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = ZKGlobalConfig::share(); });
    for (auto& t : threads) t.join();
    // The sink refers to local variables, so it has to be replaced before they go out of scope,
    // and after the last thread that might log through it.
    plat::setLogSink(std::move(previous));

    ASSERT_NE(seen[0], nullptr);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(ZKGlobalConfig::share(), seen[0]);
    EXPECT_EQ(nestedCalls.load(), 1);
    EXPECT_TRUE(nestedGotNull.load());
    EXPECT_EQ(seen[0]->channelCode(), 5);
    EXPECT_EQ(seen[0]->subChannel(), "a");
}

}  // namespace
