/*
 * Checks the file helpers that scripts use for hot updates against real files in a sandbox made
 * for each test. Names given to the helpers are relative to the writable folder, and each group of
 * tests also tries names or links that lead out of it, then looks outside to see that nothing was
 * touched. The last tests turn to the search path, which lives in the shared file utilities and so
 * carries over from one call to the next. There the order of the listed folders decides which of
 * several copies is found.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CMD5Checksum.h"
#include "HotUpdateFixture.h"
#include "LuaAssetsUtil.h"
#include "platform/base/Log.h"

using qtest::readFile;
using qtest::writeFile;

namespace {

class AssetsUtil : public ::testing::Test {
protected:
    qtest::Sandbox sandbox;
    plat::LogCapture log;
    // The helper is one object for the whole process, while the sandbox is new for each test, so a
    // test must not count on files from another.
    LuaAssetsUtil* util = LuaAssetsUtil::sharedLuaAsstsUtil();
};

TEST_F(AssetsUtil, OneSingleton)
{
    EXPECT_EQ(LuaAssetsUtil::sharedLuaAsstsUtil(), util);
    EXPECT_EQ(util->cppVersion(), "1.0.0");
}

TEST_F(AssetsUtil, FileExist)
{
    writeFile(sandbox / "a.txt", "x");
    ASSERT_TRUE(plat::fs::createDirectories(sandbox / "folder"));
    EXPECT_TRUE(util->fileExist("a.txt"));
    EXPECT_TRUE(util->fileExist("folder"));
    EXPECT_FALSE(util->fileExist("missing.txt"));
    writeFile(sandbox.outside("outside.txt"), "x");
    EXPECT_FALSE(util->fileExist("../outside.txt"));
}

TEST_F(AssetsUtil, CreateDirMakesOneLevelAndLeavesTheUmaskAlone)
{
    // With a mask of 027 a folder asked for with 0777 ends up as 0750, which the mode check below
    // expects.
    const mode_t previous = ::umask(027);
    EXPECT_TRUE(util->createDir("x"));
    // umask can be read only by setting it, so this one call checks the value that createDir left
    // and puts the process's own mask back.
    EXPECT_EQ(::umask(previous), 027) << "the process umask is not changed";
    struct stat st {};
    ASSERT_EQ(::stat((sandbox / "x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    EXPECT_TRUE(util->createDir("x")) << "an existing folder counts";
    EXPECT_FALSE(util->createDir("y/z")) << "no missing parent is made";
    writeFile(sandbox / "file", "");
    EXPECT_FALSE(util->createDir("file")) << "a file standing there is no folder";
    EXPECT_FALSE(util->createDir("../escape"));
    EXPECT_FALSE(plat::fs::exists(sandbox.outside("escape")));

    // The backslash is an ordinary character of a name here, not a separator: the folders made are
    // p, then one named q\r, then s.
    EXPECT_TRUE(util->createDirR("p/q\\r/s"));
    EXPECT_TRUE(plat::fs::isDirectory(sandbox / "p/q\\r/s"));
}

TEST_F(AssetsUtil, RemoveDirDeletesTheTreeButNotThroughLinks)
{
    ASSERT_TRUE(plat::fs::createDirectories(sandbox / "update/res/deep"));
    writeFile(sandbox / "update/res/deep/a.png", "a");
    ASSERT_TRUE(plat::fs::createDirectories(sandbox.outside("keep")));
    writeFile(sandbox.outside("keep/precious.txt"), "p");
    // The link sits inside the tree to be deleted. A removal that followed it would take
    // precious.txt along.
    ASSERT_EQ(::symlink(sandbox.outside("keep").c_str(), (sandbox / "update/res/link").c_str()), 0);
    // Each name stays below the usual limit of 255 bytes, but three of them nested make a path of
    // more than 750 characters for the removal to walk.
    const std::string longName(250, 'n');
    ASSERT_TRUE(plat::fs::createDirectories(sandbox / ("update/" + longName + "/" + longName + "/" + longName)));

    EXPECT_TRUE(util->removeDir("update"));

    EXPECT_FALSE(plat::fs::exists(sandbox / "update"));
    EXPECT_EQ(readFile(sandbox.outside("keep/precious.txt")), "p");
    EXPECT_TRUE(util->removeDir("missing")) << "a missing folder is no failure";

    // A link standing where the folder is asked for goes; its target stays.
    ASSERT_EQ(::symlink(sandbox.outside("keep").c_str(), (sandbox / "linked").c_str()), 0);
    EXPECT_TRUE(util->removeDir("linked"));
    EXPECT_FALSE(plat::fs::exists(sandbox / "linked"));
    EXPECT_EQ(readFile(sandbox.outside("keep/precious.txt")), "p");

    EXPECT_FALSE(util->removeDir("../keep"));
    EXPECT_TRUE(plat::fs::exists(sandbox.outside("keep/precious.txt")));
}

TEST_F(AssetsUtil, CopyFile)
{
    writeFile(sandbox / "from.txt", "content");
    EXPECT_TRUE(util->copyFile("from.txt", "to.txt"));
    EXPECT_EQ(readFile(sandbox / "to.txt"), "content");

    writeFile(sandbox / "to.txt", "kept");
    EXPECT_FALSE(util->copyFile("missing.txt", "to.txt"));
    EXPECT_EQ(readFile(sandbox / "to.txt"), "kept") << "a failed copy keeps the destination";
    // The missing parent folders of a destination are not made, so this copy fails.
    EXPECT_FALSE(util->copyFile("from.txt", "no/folder/to.txt"));
    EXPECT_FALSE(util->copyFile("from.txt", "../to.txt"));
    EXPECT_FALSE(plat::fs::exists(sandbox.outside("to.txt")));
}

TEST_F(AssetsUtil, ReadTextFile)
{
    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the string, so the file holds 12 bytes and the text
    // read back ends after the first 6.
    writeFile(sandbox / "t.txt", "before\0after"s);
    EXPECT_EQ(util->readTextFile("t.txt"), "before");
    writeFile(sandbox / "plain.txt", "1.2.3\n");
    EXPECT_EQ(util->readTextFile("plain.txt"), "1.2.3\n");
    // A missing file and a path outside both read as empty text, which a caller cannot tell from a
    // file that is empty.
    EXPECT_EQ(util->readTextFile("missing.txt"), "");
    EXPECT_EQ(util->readTextFile("/etc/hostname"), "");
}

TEST_F(AssetsUtil, FileMD5)
{
    writeFile(sandbox / "empty", "");
    writeFile(sandbox / "abc", "abc");
    // The size is 3145733 bytes, so the steps of 1000 below make 3145 full ones and a last one of
    // 733.
    writeFile(sandbox / "big", qtest::patternBytes(3 * 1024 * 1024 + 5));
    EXPECT_EQ(util->fileMD5("empty"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(util->fileMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(util->fileMD5("missing"), "");
    EXPECT_EQ(util->fileMD5("../abc"), "");

    // Fed in steps, the digest is the same as of the whole file.
    const std::string big = readFile(sandbox / "big");
    CMD5Checksum md5;
    for (std::size_t at = 0; at < big.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, big.size() - at);
        md5.Update(reinterpret_cast<const unsigned char*>(big.data() + at), n);
    }
    EXPECT_EQ(md5.Final(), util->fileMD5("big"));
    EXPECT_EQ(CMD5Checksum::GetMD5(sandbox / "big"), util->fileMD5("big"));
    md5.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(md5.Final(), "900150983cd24fb0d6963f7d28e17f72") << "Final starts the context over";
}

// The bundle is the resource root: no entry of the list, searched after it, kept when
// setRootAsSearchPath drops the listed paths.
TEST_F(AssetsUtil, SearchPaths)
{
    cocos2d::CCFileUtils* utils = cocos2d::CCFileUtils::sharedFileUtils();
    utils->addSearchPath("host");
    util->setWritableAsSearchPath();
    const std::string w = sandbox.writable();
    // The host's folder comes first because it was added first; the writable folders are appended
    // behind it. setRootAsSearchPath then drops it together with the update folders.
    EXPECT_EQ(utils->getSearchPaths(),
              (std::vector<std::string>{sandbox.outside("bundle/host/"), w, w + "update/scripts/", w + "update/res/"}));

    util->setRootAsSearchPath();
    EXPECT_EQ(utils->getSearchPaths(), (std::vector<std::string>{w, w + "scripts/", w + "res/"}));
}

// The same name in several places: the copy found is the one in the first listed folder,
// the bundle's only when no listed folder has one.
TEST_F(AssetsUtil, ListedFoldersWinAndTheBundleIsSearchedLast)
{
    cocos2d::CCFileUtils* utils = cocos2d::CCFileUtils::sharedFileUtils();
    struct Case {
        bool root;                        // setRootAsSearchPath, else setWritableAsSearchPath
        std::vector<std::string> copies;  // folders holding img/a.png, relative to the home folder
        std::string expected;             // the folder whose copy is found
    };
    // Within each mode the cases take the winning folder away one at a time, so the next one in
    // order has to win. In the root cases bundle/host holds a copy and still loses, even to the
    // bundle itself, because it is no longer listed.
    const std::vector<Case> cases = {
        {false, {"bundle/host", "Documents", "Documents/update/scripts", "Documents/update/res", "bundle"}, "bundle/host"},
        {false, {"Documents", "Documents/update/scripts", "Documents/update/res", "bundle"}, "Documents"},
        {false, {"Documents/update/scripts", "Documents/update/res", "bundle"}, "Documents/update/scripts"},
        {false, {"Documents/update/res", "bundle"}, "Documents/update/res"},
        {false, {"bundle"}, "bundle"},
        {true, {"bundle/host", "Documents", "Documents/scripts", "Documents/res", "bundle"}, "Documents"},
        {true, {"bundle/host", "Documents/scripts", "Documents/res", "bundle"}, "Documents/scripts"},
        {true, {"bundle/host", "Documents/res", "bundle"}, "Documents/res"},
        {true, {"bundle/host", "bundle"}, "bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.copies) + (c.root ? " after setRootAsSearchPath" : " after setWritableAsSearchPath"));
        for (const std::string& folder : c.copies) {
            ASSERT_TRUE(plat::fs::createDirectories(sandbox.outside(folder + "/img")));
            writeFile(sandbox.outside(folder + "/img/a.png"), folder);
        }
        // The list outlives a case, so it is emptied first; otherwise paths from the previous case
        // would still be searched.
        utils->removeAllPaths();
        utils->addSearchPath("host");  // as the host might have
        if (c.root) util->setRootAsSearchPath();
        else util->setWritableAsSearchPath();
        EXPECT_EQ(utils->fullPathForFilename("img/a.png"), sandbox.outside(c.expected + "/img/a.png"));
        // Only the files go, the folders stay. A copy left here could win a later case that does
        // not list its folder.
        for (const std::string& folder : c.copies) ASSERT_TRUE(plat::fs::removeFile(sandbox.outside(folder + "/img/a.png")));
    }
}

}  // namespace
