// The user defaults: where the store lives, what synchronize() leaves on disk, reading it back
// as a new process would, and the honest failures.
#include <gtest/gtest.h>

#include "KitSandbox.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/PropertyList.h"
#include "platform/services/UserDefaults.h"

namespace {

using plat::UserDefaults;
using plat::Value;

// All tests work on the one standard store, so it is reset on both sides of each test to keep
// values from leaking into the next.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { defaults().resetForTesting(); }
    void TearDown() override { defaults().resetForTesting(); }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
};

TEST_F(UserDefaultsTest, FileUnderTheHomesPreferencesNamedAfterTheBundle)
{
    // Each case gives the bundle's info dictionary and the file name expected from it. An
    // identifier is used only if it is a text that stays inside the preferences folder; otherwise
    // the fixed name "quellan.plist" takes its place.
    struct Case {
        const char* what;
        plat::Dictionary info;
        std::string file;
    };
    const Case cases[] = {
        {"bundle identifier", {{"CFBundleIdentifier", Value("com.quellan.game")}}, "com.quellan.game.plist"},
        {"no identifier", {}, "quellan.plist"},
        {"identifier that is not a text", {{"CFBundleIdentifier", Value(3)}}, "quellan.plist"},
        {"identifier that would leave the folder", {{"CFBundleIdentifier", Value("../../x")}}, "quellan.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own sandbox, so the path has to follow the home and bundle now in
        // force and not one remembered from the case before.
        Sandbox box(c.info);
        EXPECT_EQ(UserDefaults::filePath(), box.home() + "/Library/Preferences/" + c.file);
    }
}

TEST_F(UserDefaultsTest, SynchronizeWritesTheWholeStoreAndANewProcessReadsIt)
{
    Sandbox box({{"CFBundleIdentifier", Value("com.quellan.game")}});
    EXPECT_EQ(defaults().objectForKey("serialNumber"), std::nullopt);
    defaults().setObject("serialNumber", Value("F2LPQ0ABCD12"));
    defaults().setObject("launches", Value(3));
    EXPECT_EQ(defaults().stringForKey("serialNumber"), std::string("F2LPQ0ABCD12"));
    EXPECT_EQ(defaults().stringForKey("launches"), std::nullopt);  // not a text
    EXPECT_FALSE(plat::fs::exists(UserDefaults::filePath()));  // memory only until saved

    ASSERT_TRUE(defaults().synchronize());
    auto onDisk = plat::readPropertyList(UserDefaults::filePath());
    ASSERT_TRUE(onDisk) << onDisk.error();
    // Comparing the whole dictionary shows that nothing extra is saved and that 3 is still a
    // number, not a text, after the round trip.
    EXPECT_EQ(*onDisk, Value(plat::Dictionary{{"launches", Value(3)}, {"serialNumber", Value("F2LPQ0ABCD12")}}));
    // Only the store's file is in the folder: the partial file was renamed into place.
    EXPECT_EQ(plat::fs::list(box.home() + "/Library/Preferences").value().size(), 1u);

    // The reset drops what is in memory, so the next read has to load the file, as a new process
    // would.
    defaults().resetForTesting();
    EXPECT_EQ(defaults().stringForKey("serialNumber"), std::string("F2LPQ0ABCD12"));
    // A removal has to reach the disk as well. Without the second synchronize() the reset would
    // bring "launches" back from the old file.
    defaults().removeObjectForKey("launches");
    ASSERT_TRUE(defaults().synchronize());
    defaults().resetForTesting();
    EXPECT_EQ(defaults().objectForKey("launches"), std::nullopt);
    EXPECT_EQ(defaults().stringForKey("serialNumber"), std::string("F2LPQ0ABCD12"));
}

TEST_F(UserDefaultsTest, EachHomeHasItsOwnStore)
{
    {
        Sandbox first;
        defaults().setObject("k", Value("first"));
        ASSERT_TRUE(defaults().synchronize());
    }
    Sandbox second;
    // The test makes no reset between the two homes. The value was saved and read under the first
    // one, so the store must follow the change of home instead of answering from what it held
    // before.
    EXPECT_EQ(defaults().objectForKey("k"), std::nullopt);
}

TEST_F(UserDefaultsTest, UnreadableFileIsAnEmptyStoreWithALogLine)
{
    Sandbox box;
    // The folder is made by hand because no synchronize() has run in this home yet.
    ASSERT_TRUE(plat::fs::createDirectories(box.home() + "/Library/Preferences"));
    ASSERT_TRUE(plat::fs::writeFileAtomic(UserDefaults::filePath(), "not a property list"));
    // The capture starts before the first read, because that read loads the file and writes the
    // log line. The exact comparison below also shows that the line appears once.
    plat::LogCapture log;
    EXPECT_EQ(defaults().objectForKey("serialNumber"), std::nullopt);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"user defaults: '" + UserDefaults::filePath() +
                                                     "' is not a readable dictionary; starting empty"}));
    // Saving replaces it with a good store.
    defaults().setObject("serialNumber", Value("AB"));
    // The bad file does not block saving: the store started empty, so it now writes a dictionary
    // holding just the new value.
    ASSERT_TRUE(defaults().synchronize());
    defaults().resetForTesting();
    EXPECT_EQ(defaults().stringForKey("serialNumber"), std::string("AB"));
}

TEST_F(UserDefaultsTest, WithoutAHomeNothingIsWritten)
{
    // Empty locations take the home away. Setting and reading still work in memory, and only
    // synchronize() fails, with a reason the caller can show.
    plat::setAppLocations({});
    EXPECT_EQ(UserDefaults::filePath(), "");
    defaults().setObject("serialNumber", Value("AB"));
    EXPECT_EQ(defaults().stringForKey("serialNumber"), std::string("AB"));  // kept in memory
    const plat::Status saved = defaults().synchronize();
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.error, "user defaults: there is no home folder to keep them in");
}

}  // namespace
