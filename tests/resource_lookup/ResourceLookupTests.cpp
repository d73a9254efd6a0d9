// Resource lookup under plain and hashed names, the full-path cache, writing into the
// writable folder and the folder test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "CCFileUtils.h"
#include "CCFileUtilsIOS.h"
#include "CCMD5.h"
#include "platform/files/PropertyList.h"

using namespace qtest;
using cocos2d::CCFileUtils;

namespace {

class ResourceLookupTest : public ::testing::Test {
protected:
    AppFixture app;
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
};

TEST_F(ResourceLookupTest, PlainNameWinsOverTheHashedOne)
{
    writeFile(app.bundle("img/a.png"), std::string_view("plain"));
    writeFile(app.bundle(CCMD5::md5("img/a.png") + ".png"), std::string_view("hashed"));
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/a.png"));
}

TEST_F(ResourceLookupTest, HashedHitIsCachedUnderTheRequestedName)
{
    const std::string hashed = app.bundle(CCMD5::md5("img/a.png") + ".png");
    writeFile(hashed, std::string_view("hashed"));
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), hashed);

    // The second request is answered from the cache: the file is gone and it still answers.
    ASSERT_TRUE(plat::fs::removeFile(hashed));
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), hashed);
    // Nothing was stored under the hashed name itself.
    EXPECT_EQ(utils->fullPathForFilename((CCMD5::md5("img/a.png") + ".png").c_str()),
              CCMD5::md5("img/a.png") + ".png");
    utils->purgeCachedEntries();
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), "img/a.png");
}

TEST_F(ResourceLookupTest, HashedSearchWalksSearchPathsAndResolutionFolders)
{
    // The start-up file's hashed name keeps "scripts/"; it lies in the second search path.
    const std::string mainHashed = "scripts/" + CCMD5::md5("main.lua") + ".lua";
    writeFile(app.documents("update/" + mainHashed), std::string_view("-- main"));
    // A hashed name whose ending holds a folder ("data/v1.2/cfg.json" -> "<md5>.2/cfg.json").
    const std::string cfgHashed = CCMD5::md5("data/v1.2/cfg.json") + ".2/cfg.json";
    writeFile(app.documents("update/" + cfgHashed), std::string_view("{}"));
    // A hashed image inside a resolution folder of the bundle.
    writeFile(app.bundle("hd/" + CCMD5::md5("ui/b.png") + ".png"), std::string_view("png"));

    utils->setSearchPaths({app.bundle("first"), app.documents("update")});
    utils->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(utils->fullPathForFilename("scripts/main.lua"), app.documents("update/" + mainHashed));
    EXPECT_EQ(utils->fullPathForFilename("data/v1.2/cfg.json"), app.documents("update/" + cfgHashed));
    EXPECT_EQ(utils->fullPathForFilename("ui/b.png"), app.bundle("hd/" + CCMD5::md5("ui/b.png") + ".png"));
}

// Search paths are the outer loop and resolution folders the inner one, and the whole plain
// search comes before any hashed candidate.
TEST_F(ResourceLookupTest, SearchOrderIsPathsThenResolutionsThenTheHashedName)
{
    const std::string hashed = CCMD5::md5("img/o.png") + ".png";
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the root folder
        std::string expected;            // relative to the root folder
    };
    const std::vector<Case> cases = {
        {"first path without resolution beats second path with it", {"one/img/o.png", "two/img/hd/o.png"}, "one/img/o.png"},
        {"resolution folder beats the path itself", {"one/img/o.png", "one/img/hd/o.png"}, "one/img/hd/o.png"},
        {"plain in a later path beats hashed in an earlier one", {"one/" + hashed, "two/img/o.png"}, "two/img/o.png"},
        {"hashed: first path beats second path's resolution folder", {"one/" + hashed, "two/hd/" + hashed}, "one/" + hashed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = app.documents(std::string("order-") + std::to_string(&c - cases.data()));
        for (const std::string& file : c.files) writeFile(base + "/" + file, std::string_view("x"));
        utils->setSearchPaths({base + "/one", base + "/two"});
        utils->setSearchResolutionsOrder({"hd"});
        EXPECT_EQ(utils->fullPathForFilename("img/o.png"), base + "/" + c.expected);
    }
}

TEST_F(ResourceLookupTest, NamesThatAreNeverHashedAndMissesComeBackUnchanged)
{
    // A ".zip" under its would-be hashed name is not found.
    writeFile(app.bundle(CCMD5::md5("res/f.zip") + ".zip"), std::string_view("zip"));
    EXPECT_EQ(utils->fullPathForFilename("res/f.zip"), "res/f.zip");
    EXPECT_EQ(utils->fullPathForFilename("LICENSE"), "LICENSE");
    EXPECT_EQ(utils->fullPathForFilename(""), "");
    EXPECT_EQ(utils->fullPathForFilename("/no/such/file.png"), "/no/such/file.png");
}

TEST_F(ResourceLookupTest, MissesAreNotCachedSoALaterFileIsFound)
{
    EXPECT_EQ(utils->fullPathForFilename("img/late.png"), "img/late.png");
    const std::string hashed = app.bundle(CCMD5::md5("img/late.png") + ".png");
    writeFile(hashed, std::string_view("png"));
    EXPECT_EQ(utils->fullPathForFilename("img/late.png"), hashed);
}

TEST_F(ResourceLookupTest, ChangingSearchPathsClearsTheCacheAndPathsEndInASlash)
{
    writeFile(app.bundle("img/a.png"), std::string_view("bundle"));
    writeFile(app.documents("upd/img/a.png"), std::string_view("update"));
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/a.png"));

    utils->setSearchPaths({app.documents("upd")});
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.documents("upd/img/a.png"));

    utils->removeSearchPath((app.documents("upd") + "/").c_str());  // with or without the slash
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/a.png"));

    utils->removeAllPaths();
    utils->addSearchPath(app.documents("upd").c_str());
    EXPECT_EQ(utils->getSearchPaths(), std::vector<std::string>{app.documents("upd") + "/"});
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.documents("upd/img/a.png"));
}

TEST_F(ResourceLookupTest, LookupDictionaryAppliesToTheHashedNameToo)
{
    const std::string hashed = CCMD5::md5("img/a.png") + ".png";
    writeFile(app.bundle("renamed.png"), std::string_view("png"));
    plat::Dictionary filenames{{hashed, plat::Value(std::string("renamed.png"))}};
    plat::Dictionary metadata{{"version", plat::Value(std::int64_t{1})}};
    plat::Dictionary root{{"metadata", plat::Value(metadata)}, {"filenames", plat::Value(filenames)}};
    ASSERT_TRUE(plat::writePropertyList(app.bundle("lookup.plist"), plat::Value(root)));
    utils->loadFilenameLookupDictionaryFromFile("lookup.plist");
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("renamed.png"));
}

// The engine reads only regular files: a folder found under a resource's name, a FIFO or a
// device gives NULL and the failure line, never a huge allocation or a wait.
TEST_F(ResourceLookupTest, EngineReadsTakeOnlyRegularFiles)
{
    plat::fs::createDirectories(app.bundle("res/folder.png"));
    ASSERT_EQ(::mkfifo(app.bundle("pipe.lua").c_str(), 0600), 0);
    for (const std::string& name : {std::string("res/folder.png"), app.bundle("pipe.lua"), std::string("/dev/zero")}) {
        plat::LogCapture log;
        unsigned long size = 7;
        unsigned char* data = utils->getFileData(name.c_str(), "rb", &size);
        EXPECT_EQ(data, nullptr) << name;
        delete[] data;
        EXPECT_EQ(size, 0u) << name;
        EXPECT_EQ(log.texts(plat::LogChannel::Engine), std::vector<std::string>{"Get data from file(" + name + ") failed!"});
    }
}

TEST_F(ResourceLookupTest, IsDirectoryExistTakesOnlyAbsoluteFolders)
{
    // The shared instance is the phone's file utilities, which implement the folder test.
    EXPECT_NE(dynamic_cast<cocos2d::CCFileUtilsIOS*>(utils), nullptr);
    plat::fs::createDirectories(app.documents("folder"));
    writeFile(app.documents("file.txt"), std::string_view("x"));
    ASSERT_EQ(::symlink(app.documents("folder").c_str(), app.documents("link").c_str()), 0);
    // A relative folder that exists under the working folder still answers false.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(app.documents().c_str()), 0);
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"folder", false},
        {app.documents("folder"), true},
        {app.documents("folder") + "/", true},
        {app.documents("link"), true},
        {app.documents("file.txt"), false},
        {app.documents("missing"), false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(utils->isDirectoryExist(path), expected) << "path: " << path;
    ASSERT_EQ(::chdir(cwd), 0);
}

struct WriteCase {
    const char* name;
    std::string data;  // may hold a NUL
    bool nullData;
    int length;
    std::optional<std::string> expected;  // file content under Documents; none: refused
};

TEST_F(ResourceLookupTest, WriteDataToDiskTable)
{
    plat::fs::createDirectories(app.documents("sub"));
    const std::string withNul("ab\0cd", 5);
    const WriteCase cases[] = {
        {"a.txt", "hello", false, 5, "hello"},
        {"b.txt", withNul, false, 0, "ab"},    // length below 1: the text up to its first NUL
        {"c.txt", withNul, false, -7, "ab"},
        {"d.txt", withNul, false, 3, std::string("ab\0", 3)},  // an explicit length is taken as given
        {"sub/e.txt", "nested", false, 6, "nested"},
        {"f.txt", "", true, 4, std::nullopt},       // null buffer
        {"../g.txt", "x", false, 1, std::nullopt},  // leaves the writable folder
        {"sub/../h.txt", "x", false, 1, std::nullopt},
        {"..", "x", false, 1, std::nullopt},
        {"", "x", false, 1, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        plat::LogCapture log;
        utils->writeDataToDisk(c.name, c.nullData ? nullptr : c.data.data(), c.length);
        const std::string path = utils->getWritablePath() + c.name;
        if (c.expected) {
            auto bytes = plat::fs::readFile(path);
            ASSERT_TRUE(bytes) << c.name;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.expected) << "name: " << c.name;
        } else {
            EXPECT_TRUE(logHas(log, "writeDataToDisk: refused")) << "name: " << c.name;
        }
    }
    EXPECT_FALSE(plat::fs::exists(utils->getWritablePath() + "f.txt"));
    EXPECT_FALSE(plat::fs::exists(app.root() + "/home/g.txt"));
    EXPECT_FALSE(plat::fs::exists(utils->getWritablePath() + "h.txt"));

    // An absolute name is refused, never written anywhere.
    const std::string absolute = app.root() + "/abs.txt";
    utils->writeDataToDisk(absolute.c_str(), "x", 1);
    EXPECT_FALSE(plat::fs::exists(absolute));
    EXPECT_FALSE(plat::fs::exists(utils->getWritablePath() + absolute));
    utils->writeDataToDisk(nullptr, "x", 1);  // no crash

    // Writing again replaces the content whole.
    utils->writeDataToDisk("a.txt", "hi", 0);
    auto again = plat::fs::readFile(utils->getWritablePath() + "a.txt");
    ASSERT_TRUE(again);
    EXPECT_EQ(std::string(again->begin(), again->end()), "hi");
}

}  // namespace
