// The checked unzip at the platform level: the size bound, archives read through a folder
// handle, and the destination reached without links. Entry names and CRCs are covered through
// the hot update's extraction.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "ZipBuilder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"
#include "platform/files/ZipArchive.h"

namespace fs = plat::fs;

namespace {

using qtest::fileText;

// Gives each test an archive with two entries of 600 and 400 bytes, 1000 in total, and an open
// handle on an empty destination folder. The handle can be opened only in SetUp, once the folder
// exists.
class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::createDirectories(tmp / "dest"));
        qtest::ZipBuilder(tmp / "a.zip").add("x/one.txt", std::string(600, '1')).add("two.txt", std::string(400, '2'));
        dest = std::move(fs::Folder::open(tmp / "dest").value());
    }
    // Runs the three steps of an unzip, opening the file, reading the archive and extracting, and
    // returns the outcome of the first that fails. A file that cannot be opened is reported as
    // OpenArchive, like a bad archive.
    plat::UnzipOutcome extract(const std::string& zip, std::uint64_t bound) {
        plat::ZipArchive archive;
        auto file = fs::ReadableFile::open(zip);
        if (!file) return {plat::UnzipError::OpenArchive, {}, file.error(), 0};
        plat::UnzipOutcome o = archive.open(std::move(*file));
        if (!o.ok()) return o;
        plat::UnzipOptions options;
        options.maxTotalSize = bound;
        return archive.extractTo(dest, options);
    }

    TempFolder tmp;
    fs::Folder dest;
};

TEST_F(ZipArchiveTest, TheSizeBoundIsCheckedBeforeAnythingIsWritten) {
    // One byte less than the total of 1000. The first entry alone would fit, so the empty folder
    // below shows that the sizes are added up before extraction starts.
    const plat::UnzipOutcome over = extract(tmp / "a.zip", 999);
    EXPECT_EQ(over.error, plat::UnzipError::TooLarge);
    EXPECT_NE(over.reason.find("999"), std::string::npos) << over.reason;
    EXPECT_TRUE(fs::list(tmp / "dest").value().empty());

    ASSERT_TRUE(extract(tmp / "a.zip", 1000).ok());
    EXPECT_EQ(fileText(tmp / "dest/x/one.txt"), std::string(600, '1'));
    EXPECT_EQ(fileText(tmp / "dest/two.txt"), std::string(400, '2'));
    EXPECT_EQ(fs::list(tmp / "dest").value(), (std::vector<std::string>{"two.txt", "x"}));
    EXPECT_EQ(fs::list(tmp / "dest/x").value(), std::vector<std::string>{"one.txt"});

    // The destination still holds both files from the run before, so this also extracts over
    // existing files.
    ASSERT_TRUE(extract(tmp / "a.zip", 0).ok()) << "0: no bound";
}

TEST_F(ZipArchiveTest, ArchivesComeFromRegularFilesOnly) {
    ASSERT_EQ(::mkfifo((tmp / "fifo.zip").c_str(), 0600), 0);
    EXPECT_EQ(extract(tmp / "fifo.zip", 0).error, plat::UnzipError::OpenArchive);

    auto home = fs::Folder::open(tmp.path());
    ASSERT_TRUE(home);
    ASSERT_EQ(::symlink((tmp / "a.zip").c_str(), (tmp / "link.zip").c_str()), 0);
    // The link leads to a good archive, yet the folder handle refuses it because it is a link.
    EXPECT_FALSE(home->openFile("link.zip"));
    plat::ZipArchive archive;
    ASSERT_TRUE(archive.open(std::move(home->openFile("a.zip").value())).ok());
    EXPECT_EQ(archive.entryCount(), 2u);
    ASSERT_TRUE(archive.extractTo(dest).ok());
    EXPECT_EQ(fileText(tmp / "dest/two.txt"), std::string(400, '2'));

    // Extracting without a successful open() has to give an error, not a crash.
    plat::ZipArchive notOpened;
    EXPECT_EQ(notOpened.extractTo(dest).error, plat::UnzipError::OpenArchive);
}

TEST_F(ZipArchiveTest, AFileWhereAFolderPartIsStopsTheExtraction) {
    ASSERT_TRUE(fs::writeFileAtomic(tmp / "dest/x", "a file"));
    const plat::UnzipOutcome o = extract(tmp / "a.zip", 0);
    EXPECT_EQ(o.error, plat::UnzipError::CreateFolder);
    // The outcome names the folder part that is blocked, "x", and not the entry x/one.txt that
    // needed it.
    EXPECT_EQ(o.entry, "x");
    EXPECT_EQ(fileText(tmp / "dest/x"), "a file");
}

}  // namespace
