// Resource lookup: search paths, resolution folders, the lookup dictionary and the cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "CCDictionary.h"
#include "CCString.h"
#include "LuaTestSupport.h"
#include "SparseFile.h"
#include "platform/files/PropertyList.h"

using namespace qtest;
using cocos2d::CCDictionary;
using cocos2d::CCFileUtils;
using cocos2d::CCString;

namespace {

// Writes small files into the app's bundle and documents folders and checks how CCFileUtils turns
// a resource name into a full path and reads what is there. A name may first be renamed by the
// lookup dictionary, is then tried against the listed search paths and resolution folders, and a
// found path is cached. The tests change the settings of the one shared utils object step by step,
// so an expectation depends on the calls above it and the steps can't be reordered freely.
class FileUtilsTest : public ::testing::Test {
protected:
    AppFixture app;
    // Members are initialised in the order they are declared, so the app fixture is set up before
    // the shared object is asked for.
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
};

TEST_F(FileUtilsTest, StartsWithNoListedPathAndTheDocumentsFolderIsWritable)
{
    // The bundle is the resource root, searched after the list, not an entry of it.
    EXPECT_TRUE(utils->getSearchPaths().empty());
    writeFile(app.bundle("img/start.png"), std::string_view("bundle"));
    EXPECT_EQ(utils->fullPathForFilename("img/start.png"), app.bundle("img/start.png"));
    // The single empty entry stands for no resolution folder: the name is tried just as it is
    // given.
    EXPECT_EQ(utils->getSearchResolutionsOrder(), std::vector<std::string>{""});
    EXPECT_EQ(utils->getWritablePath(), plat::documentsPath() + "/");
}

TEST_F(FileUtilsTest, LookupOrderOverSearchPathsAndResolutionFolders)
{
    writeFile(app.bundle("img/a.png"), std::string_view("bundle"));
    writeFile(app.bundle("hd/img/a.png"), std::string_view("bundle hd"));
    writeFile(app.bundle("img/hd/a.png"), std::string_view("bundle img/hd"));
    // One name now has four candidates. The tests compare paths, so the contents only label the
    // files.
    writeFile(app.documents("update/img/a.png"), std::string_view("update"));

    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/a.png"));

    // The folder gains its slash and an empty entry is added after it, so a file without an hd
    // version is still found.
    utils->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(utils->getSearchResolutionsOrder(), (std::vector<std::string>{"hd/", ""}));
    // The resolution folder goes between the name's folder and its file.
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/hd/a.png"));

    // An absolute path is kept and a relative one is taken from the bundle, both ending in a
    // slash.
    utils->setSearchPaths({app.documents("update"), "hd"});
    EXPECT_EQ(utils->getSearchPaths(), (std::vector<std::string>{app.documents("update") + "/", app.bundle("hd") + "/"}));
    // Each search path is tried with every resolution folder before the next path. There is no
    // update/img/hd/a.png, yet the plain file in update wins over the bundle's img/hd/a.png.
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.documents("update/img/a.png"));

    // The path is given without the final slash it is stored with and must still match. Next in
    // line is hd, whose img/a.png comes before the root's img/hd/a.png.
    utils->removeSearchPath(app.documents("update").c_str());
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("hd/img/a.png"));

    // With no listed path the resource root still answers; listed explicitly, it is searched
    // where it stands (before a later path) and not again at the end.
    utils->removeAllPaths();
    EXPECT_TRUE(utils->getSearchPaths().empty());
    // Clearing the paths leaves the resolution order alone, so the hd version is the one found.
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/hd/a.png"));
    utils->setSearchPaths({app.bundle(), app.documents("update")});
    EXPECT_EQ(utils->getSearchPaths(), (std::vector<std::string>{app.bundle() + "/", app.documents("update") + "/"}));
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.bundle("img/hd/a.png"));
    // Once unlisted, the root falls back behind the listed paths, so the update folder answers
    // first.
    utils->removeSearchPath(app.bundle().c_str());
    EXPECT_EQ(utils->fullPathForFilename("img/a.png"), app.documents("update/img/a.png"));
}

TEST_F(FileUtilsTest, AbsoluteMissingAndCachedNames)
{
    // An absolute name comes back unchanged although nothing exists there.
    EXPECT_EQ(utils->fullPathForFilename("/no/such/file.png"), "/no/such/file.png");
    // A failed lookup returns the name it was given, not an empty string, so callers can't detect
    // a miss by testing for empty.
    EXPECT_EQ(utils->fullPathForFilename("missing.png"), "missing.png");
    EXPECT_EQ(utils->fullPathForFilename(""), "");

    writeFile(app.bundle("cached.txt"), std::string_view("x"));
    EXPECT_EQ(utils->fullPathForFilename("cached.txt"), app.bundle("cached.txt"));
    // Deletes the file without telling utils, so only a remembered path can still give the old
    // answer.
    plat::fs::removeFile(app.bundle("cached.txt"));
    EXPECT_EQ(utils->fullPathForFilename("cached.txt"), app.bundle("cached.txt"));  // from the cache
    utils->purgeCachedEntries();
    EXPECT_EQ(utils->fullPathForFilename("cached.txt"), "cached.txt");
}

TEST_F(FileUtilsTest, LookupDictionaryRenamesFiles)
{
    writeFile(app.bundle("real/name.png"), std::string_view("x"));
    plat::Dictionary filenames{{"alias.png", plat::Value("real/name.png")}};
    // The names to replace sit under "filenames", and the version under "metadata" decides whether
    // the file is accepted.
    plat::Dictionary root{{"metadata", plat::Value(plat::Dictionary{{"version", plat::Value(1)}})},
                          {"filenames", plat::Value(filenames)}};
    ASSERT_TRUE(plat::writePropertyList(app.bundle("lookup.plist"), plat::Value(root)));
    utils->loadFilenameLookupDictionaryFromFile("lookup.plist");
    EXPECT_EQ(utils->fullPathForFilename("alias.png"), app.bundle("real/name.png"));

    CCDictionary* dict = CCDictionary::create();
    dict->setObject(CCString::create("real/name.png"), "other.png");
    utils->setFilenameLookupDictionary(dict);
    EXPECT_EQ(utils->fullPathForFilename("other.png"), app.bundle("real/name.png"));
    // This name was resolved a moment ago, so the answer must not outlive the dictionary that
    // produced it.
    EXPECT_EQ(utils->fullPathForFilename("alias.png"), "alias.png") << "replaced, not merged";
    utils->setFilenameLookupDictionary(nullptr);
    EXPECT_EQ(utils->fullPathForFilename("other.png"), "other.png");

    plat::LogCapture log;
    // Same content with another version number, so the version alone causes the refusal.
    root["metadata"] = plat::Value(plat::Dictionary{{"version", plat::Value(2)}});
    ASSERT_TRUE(plat::writePropertyList(app.bundle("lookup2.plist"), plat::Value(root)));
    utils->loadFilenameLookupDictionaryFromFile("lookup2.plist");
    EXPECT_TRUE(logHas(log, "Invalid filenameLookup dictionary version"));
    utils->loadFilenameLookupDictionaryFromFile("absent.plist");
    EXPECT_TRUE(logHas(log, "Invalid filename lookup file: absent.plist"));
}

TEST_F(FileUtilsTest, ReadsWholeFilesAndReportsMissingOnes)
{
    // The zero and 255 bytes show that the data is neither cut at a zero nor changed as text.
    writeFile(app.bundle("data.bin"), Bytes{0, 1, 2, 255});
    writeFile(app.bundle("empty.bin"), Bytes{});
    // A starting value no read here would give, so a size that is never written shows up.
    unsigned long size = 99;
    // The caller owns the returned buffer and must free it with delete[].
    std::unique_ptr<unsigned char[]> data(utils->getFileData("data.bin", "rb", &size));
    ASSERT_TRUE(data);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[3], 255);
    std::unique_ptr<unsigned char[]> empty(utils->getFileData("empty.bin", "rb", &size));
    // An empty file gives a buffer with size 0 while a missing one gives null, so the pointer, not
    // the size, tells them apart.
    EXPECT_TRUE(empty);
    EXPECT_EQ(size, 0u);

    plat::LogCapture log;
    std::unique_ptr<unsigned char[]> none(utils->getFileData("absent.bin", "rb", &size));
    EXPECT_FALSE(none);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(log.contains("Get data from file(absent.bin) failed!"));
    // Only regular files of a bounded size are read whole; the rest fail at once.
    qtest::makeSparseFile(app.bundle("huge.bin"));
    // Opening a pipe for reading normally blocks until a writer appears, so a reader that didn't
    // check the file type first would hang here.
    ASSERT_EQ(::mkfifo(app.bundle("pipe.bin").c_str(), 0600), 0);
    for (const char* name : {"huge.bin", "pipe.bin"}) {
        log.clear();
        size = 99;
        none.reset(utils->getFileData(name, "rb", &size));
        EXPECT_FALSE(none) << name;
        EXPECT_EQ(size, 0u) << name;
        EXPECT_TRUE(log.contains(std::string("Get data from file(") + name + ") failed!")) << name;
    }
    // With notification off the read still fails, but nothing is logged.
    utils->setPopupNotify(false);
    log.clear();
    none.reset(utils->getFileData("absent.bin", "rb", &size));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(FileUtilsTest, FileExistenceAndRelativeFiles)
{
    writeFile(app.bundle("dir/file.txt"), std::string_view("x"));
    EXPECT_TRUE(utils->isFileExist(app.bundle("dir/file.txt")));
    EXPECT_TRUE(utils->isFileExist("dir/file.txt"));  // inside the bundle
    // A folder counts as existing too.
    EXPECT_TRUE(utils->isFileExist(app.bundle("dir")));
    EXPECT_FALSE(utils->isFileExist(app.bundle("dir/none.txt")));
    EXPECT_FALSE(utils->isFileExist(""));
    // The name replaces what follows the last slash of the other path. This is plain text work:
    // the test creates no such folder.
    EXPECT_EQ(utils->fullPathFromRelativeFile("b.png", "/x/y/a.plist"), "/x/y/b.png");
    EXPECT_EQ(utils->fullPathFromRelativeFile("/abs.png", "/x/y/a.plist"), "/abs.png");
}

}  // namespace
