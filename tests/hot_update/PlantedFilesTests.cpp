// What another program may leave in the writable folder: a link to a folder outside it, a
// FIFO, a plain file where a folder is asked for, a huge sparse file. The utility never
// reaches outside the folder through a link, never waits on a FIFO, never reads a huge file
// whole, and answers each case with its failure value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HotUpdateFixture.h"
#include "LuaAssetsUtil.h"
#include "SparseFile.h"
#include "platform/base/Log.h"

using qtest::readFile;
using qtest::writeFile;

namespace {

// The writable folder holds "src.txt", "link" -> a folder outside (holding "victim/keep.txt",
// "secret.txt" and "a.zip") and a FIFO "fifo".
class PlantedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::net::initCurlOnce();
        ASSERT_TRUE(plat::fs::createDirectories(sandbox.outside("outside/victim")));
        writeFile(sandbox.outside("outside/victim/keep.txt"), "keep");
        writeFile(sandbox.outside("outside/secret.txt"), "secret");
        qtest::ZipBuilder(sandbox.outside("outside/a.zip")).add("unpacked.txt", "x");
        writeFile(sandbox / "src.txt", "source");
        ASSERT_EQ(::symlink(sandbox.outside("outside").c_str(), (sandbox / "link").c_str()), 0);
        ASSERT_EQ(::mkfifo((sandbox / "fifo").c_str(), 0600), 0);
        server.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("downloaded", "application/octet-stream");
        });
        server.start();
    }
    void expectOutsideUntouched()
    {
        EXPECT_EQ(plat::fs::list(sandbox.outside("outside")).value(),
                  (std::vector<std::string>{"a.zip", "secret.txt", "victim"}));
        EXPECT_EQ(plat::fs::list(sandbox.outside("outside/victim")).value(), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(readFile(sandbox.outside("outside/secret.txt")), "secret");
    }

    qtest::Sandbox sandbox;
    qtest::PlainHttpSwitch plainHttp{true};
    qtest::LoopbackServer server;
    plat::LogCapture log;
    LuaAssetsUtil* util = LuaAssetsUtil::sharedLuaAsstsUtil();
};

TEST_F(PlantedFiles, AFolderLinkLeadsNowhereOutside)
{
    EXPECT_FALSE(util->copyFile("src.txt", "link/p1.txt"));
    EXPECT_FALSE(util->copyFile("link/secret.txt", "copy.txt"));
    EXPECT_FALSE(util->createDir("link/newdir"));
    EXPECT_FALSE(util->createDirR("link/a/b"));
    EXPECT_FALSE(util->removeDir("link/victim"));
    EXPECT_FALSE(util->syncDownload(server.url("/file"), "link/x"));
    EXPECT_EQ(util->readTextFile("link/secret.txt"), "");
    EXPECT_EQ(util->fileMD5("link/secret.txt"), "");
    EXPECT_FALSE(util->unzip("link/a.zip"));
    expectOutsideUntouched();
    EXPECT_FALSE(plat::fs::exists(sandbox / "copy.txt"));
    EXPECT_FALSE(plat::fs::exists(sandbox / "unpacked.txt"));
    EXPECT_EQ(qtest::partialFiles(sandbox.writable()), std::vector<std::string>{});

    // "link/." names the link itself: it goes, what it points at stays.
    EXPECT_TRUE(util->removeDir("link/."));
    EXPECT_FALSE(plat::fs::exists(sandbox / "link"));
    expectOutsideUntouched();
}

TEST_F(PlantedFiles, AFifoIsNeverWaitedOn)
{
    // Each of these would block for good on opening the FIFO for reading.
    EXPECT_EQ(util->readTextFile("fifo"), "");
    EXPECT_EQ(util->fileMD5("fifo"), "");
    EXPECT_FALSE(util->copyFile("fifo", "copy.txt"));
    EXPECT_FALSE(util->unzip("fifo"));
    EXPECT_TRUE(log.contains("can not open downloaded zip file"));
    EXPECT_FALSE(plat::fs::exists(sandbox / "copy.txt"));
}

TEST_F(PlantedFiles, RemoveDirAnswersFalseForWhatIsNoFolder)
{
    EXPECT_FALSE(util->removeDir("fifo"));
    EXPECT_FALSE(util->removeDir("src.txt"));
    EXPECT_TRUE(plat::fs::exists(sandbox / "fifo"));
    EXPECT_EQ(readFile(sandbox / "src.txt"), "source");
    EXPECT_FALSE(util->removeDir("src.txt/x")) << "a file on the way is no missing folder";
    EXPECT_FALSE(util->removeDir("")) << "the writable folder itself stays";
    EXPECT_FALSE(util->removeDir("/"));
    EXPECT_TRUE(plat::fs::isDirectory(sandbox.writable()));
}

TEST_F(PlantedFiles, AHugeFileIsNotReadWhole)
{
    qtest::makeSparseFile(sandbox / "huge.txt");
    EXPECT_EQ(util->readTextFile("huge.txt"), "");
    EXPECT_TRUE(log.contains("cannot read '" + (sandbox / "huge.txt") + "': File too large"));
}

TEST_F(PlantedFiles, PathsBeginningWithASlashJoinTheWritableFolder)
{
    // "/upd" is writable path + "/upd": a folder inside, whatever the doubled separator.
    EXPECT_TRUE(util->createDir("/upd"));
    EXPECT_TRUE(plat::fs::isDirectory(sandbox / "upd"));
    EXPECT_TRUE(util->copyFile("/src.txt", "/upd/copy.txt"));
    EXPECT_EQ(readFile(sandbox / "upd/copy.txt"), "source");
    EXPECT_TRUE(util->fileExist("/upd/copy.txt"));
    EXPECT_EQ(util->readTextFile("/upd/copy.txt"), "source");
    EXPECT_EQ(util->fileMD5("/src.txt"), util->fileMD5("src.txt"));
    EXPECT_TRUE(util->syncDownload(server.url("/file"), "/upd/dl.bin"));
    EXPECT_EQ(readFile(sandbox / "upd/dl.bin"), "downloaded");
    qtest::ZipBuilder(sandbox / "upd/u.zip").add("from-zip.txt", "z");
    EXPECT_TRUE(util->unzip("/upd/u.zip"));
    EXPECT_EQ(readFile(sandbox / "from-zip.txt"), "z");
    EXPECT_TRUE(util->removeDir("/upd"));
    EXPECT_FALSE(plat::fs::exists(sandbox / "upd"));

    // ".." parts are still refused, with or without the slash.
    for (const char* path : {"/../escape", "/upd/../../escape", "//.."}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(util->createDir(path));
        EXPECT_FALSE(util->copyFile("src.txt", path));
        EXPECT_FALSE(util->syncDownload(server.url("/file"), path));
    }
    EXPECT_FALSE(plat::fs::exists(sandbox.outside("escape")));
    EXPECT_TRUE(log.contains("refused unsafe path: parent folder part"));
}

TEST_F(PlantedFiles, UnzipFromRootPathNeverOpensFromTheWorkingFolder)
{
    // A name found on no search path comes back as given; the working folder holds one.
    qtest::TempFolder working;
    qtest::ZipBuilder(working / "stray.zip").add("stray.txt", "stray");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(working.path().c_str()), 0);
    const bool unpacked = util->unzipFromRootPath("stray.zip");
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_FALSE(unpacked);
    EXPECT_FALSE(plat::fs::exists(sandbox / "stray.txt"));
    EXPECT_TRUE(log.contains("can not open downloaded zip file stray.zip"));
}

}  // namespace
