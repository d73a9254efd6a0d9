/*
 * These tests run archive extraction against a throwaway writable folder and look at three things:
 * what ends up on disk, what was logged and what the call returned. Each case builds an archive
 * outside the writable folder, in places patches its bytes afterwards, extracts it and compares
 * the folder with its earlier state. Refused names must leave the folder empty, while a failure
 * inside an entry must keep the old file of that name. The last cases count open descriptors over
 * good and failing runs and go through the script-facing utility, which resolves the archive path
 * itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "HotUpdateFixture.h"
#include "LuaAssetsUtil.h"
#include "ZipExtract.h"
#include "platform/base/Log.h"

using qtest::readFile;
using qtest::writeFile;
using qtest::ZipBuilder;

namespace {

class ZipExtract : public ::testing::Test {
protected:
    // No temporary file of the extraction is left anywhere under the writable folder.
    void expectNoLeftovers(const std::string& folder = "")
    {
        auto names = plat::fs::list(sandbox / folder);
        ASSERT_TRUE(names.ok()) << names.error();
        for (const std::string& name : *names) {
            // The size check comes first because the unsigned subtraction would wrap around for
            // names shorter than five characters, and compare() throws when its start lies past
            // the end.
            EXPECT_FALSE(name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) << folder << name;
            // Links are not followed, as one could lead the walk out of the writable folder or
            // round in a circle.
            if (plat::fs::isDirectory(sandbox / (folder + name)) && !plat::fs::isSymlink(sandbox / (folder + name))) {
                expectNoLeftovers(folder + name + "/");
            }
        }
    }

    qtest::Sandbox sandbox;
    plat::LogCapture log;
};

TEST_F(ZipExtract, GoodArchiveWithFolders)
{
    // 200 * 1024 + 7 is 204807 bytes: twenty full reads of 10240 make 204800, and the last read
    // brings just 7. A loop that ignores the short final read would change the content.
    const std::string big = qtest::patternBytes(200 * 1024 + 7);  // many reads of 10240 bytes
    const std::string zip = sandbox.outside("good.zip");
    ZipBuilder(zip)
        .add("a/b/c.txt", "deep")
        .add("c.txt", "top", true)
        .add("d/", "")
        .add("e/f/", "")
        .add("e/big.bin", big)
        .add("e/empty.txt", "");
    // Extraction has to replace a file that is already there, not only create new ones.
    writeFile(sandbox / "c.txt", "old content");

    ASSERT_TRUE(hotupdate::extractZip(zip, sandbox.writable()));

    EXPECT_EQ(readFile(sandbox / "a/b/c.txt"), "deep");
    EXPECT_EQ(readFile(sandbox / "c.txt"), "top");
    EXPECT_TRUE(plat::fs::isDirectory(sandbox / "d"));
    EXPECT_TRUE(plat::fs::isDirectory(sandbox / "e/f"));
    EXPECT_EQ(readFile(sandbox / "e/big.bin"), big);
    EXPECT_EQ(readFile(sandbox / "e/empty.txt"), "");
    expectNoLeftovers();
    // The whole lists are compared, so an extra line on either channel fails the test too, as does
    // a wrong order.
    const std::vector<std::string> expected = {"start uncompressing", "end uncompressing"};
    EXPECT_EQ(log.texts(plat::LogChannel::Script), expected);
    EXPECT_EQ(log.texts(plat::LogChannel::Engine), expected);
}

TEST_F(ZipExtract, UnsafeEntryNamesRefuseTheWholeArchive)
{
    using namespace std::string_literals;
    struct Case {
        std::string name;    // as written by the zip writer
        // Both names must have the same length, since the archive's headers store lengths and
        // offsets that the patch does not adjust.
        std::string patchTo; // the same name with bytes changed afterwards ("" for none)
        std::string reason;
    };
    // 200 + 1 + 59 makes 260. Neither part is longer than the 255 bytes a Linux file system
    // commonly allows for one name, so it is the total length that gets refused.
    const std::string longName = std::string(200, 'f') + "/" + std::string(59, 'n');  // 260 bytes
    // The `s` suffix on the patched name keeps the text behind its zero byte; a plain literal
    // would be cut to "nul" when turned into a string.
    const Case cases[] = {
        {"/abs.txt", "", "absolute path"},
        {"\\abs.txt", "", "absolute path"},
        {"C:\\evil.txt", "", "drive letter"},
        {"c:evil.txt", "", "drive letter"},
        {"../up.txt", "", "parent folder part"},
        {"a/../../up.txt", "", "parent folder part"},
        {"a\\..\\..\\up.txt", "", "parent folder part"},
        {"a/..", "", "parent folder part"},
        {"nulXname.txt", "nul\0name.txt"s, "zero byte in name"},
        {longName, "", "name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patchTo.empty() ? c.name : c.patchTo);
        const std::string zip = sandbox.outside("unsafe.zip");
        // The harmless entry stands first on purpose: an extractor that checked names one by one
        // while writing would already have created ok.txt when it met the bad one.
        ZipBuilder(zip).add("ok.txt", "fine").add(c.name, "payload");
        if (!c.patchTo.empty()) {
            ASSERT_EQ(qtest::patchFile(zip, c.name, c.patchTo), 2);  // local and central
        }
        // Several cases share a reason, so a line left from the case before would satisfy the
        // check for this one.
        log.clear();

        EXPECT_FALSE(hotupdate::extractZip(zip, sandbox.writable()));

        EXPECT_FALSE(plat::fs::exists(sandbox / "ok.txt")) << "nothing is written from a refused archive";
        EXPECT_FALSE(plat::fs::exists(sandbox.outside("up.txt")));
        EXPECT_TRUE(log.contains("unsafe file name in zip file: " + c.reason));
        EXPECT_FALSE(log.contains("end uncompressing"));
    }
    // Checked after all cases, this also catches empty folders, such as an "a" made on the way to
    // "a/../../up.txt".
    auto names = plat::fs::list(sandbox.writable());
    ASSERT_TRUE(names.ok());
    EXPECT_TRUE(names->empty());
}

TEST_F(ZipExtract, NameOfTheLongestFittingLength)
{
    // 200 + 1 + 58 makes 259, one byte less than the name refused in the test above, so the two
    // tests together fix the limit.
    const std::string name = std::string(200, 'f') + "/" + std::string(58, 'n');  // 259 bytes
    const std::string zip = sandbox.outside("long.zip");
    ZipBuilder(zip).add(name, "fits");
    ASSERT_TRUE(hotupdate::extractZip(zip, sandbox.writable()));
    EXPECT_EQ(readFile(sandbox / name), "fits");
}

TEST_F(ZipExtract, CrcErrorFailsAndKeepsTheOldFile)
{
    const std::string zip = sandbox.outside("crc.zip");
    ZipBuilder(zip).add("first.txt", "one").add("data.txt", "PAYLOAD-0123456789", true).add("last.txt", "three");
    // One letter changes and the length stays, so only the checksum disagrees. The expected count
    // is 1 because file data is stored once, unlike a name, which stands in two headers.
    ASSERT_EQ(qtest::patchFile(zip, "PAYLOAD", "PAYLOAX"), 1);
    writeFile(sandbox / "data.txt", "old");

    EXPECT_FALSE(hotupdate::extractZip(zip, sandbox.writable()));

    EXPECT_EQ(readFile(sandbox / "first.txt"), "one") << "entries before the bad one stay";
    // The bad entry's bytes are known to be wrong only once they have all been read, so the old
    // file may not be touched before that.
    EXPECT_EQ(readFile(sandbox / "data.txt"), "old");
    EXPECT_FALSE(plat::fs::exists(sandbox / "last.txt"));
    EXPECT_TRUE(log.contains("can not read zip file: -105"));
    EXPECT_TRUE(log.contains("can not read zip file data.txt, error code is -105"));
    expectNoLeftovers();
}

TEST_F(ZipExtract, NeverWritesThroughAPlantedFolderLink)
{
    // The link's target has to exist: with a dangling link a write would fail anyway, and the test
    // would prove nothing.
    ASSERT_TRUE(plat::fs::createDirectories(sandbox.outside("elsewhere")));
    ASSERT_EQ(::symlink(sandbox.outside("elsewhere").c_str(), (sandbox / "link").c_str()), 0);
    const std::string zip = sandbox.outside("link.zip");
    ZipBuilder(zip).add("link/evil.txt", "payload");

    EXPECT_FALSE(hotupdate::extractZip(zip, sandbox.writable()));

    EXPECT_FALSE(plat::fs::exists(sandbox.outside("elsewhere/evil.txt")));
    EXPECT_TRUE(log.contains("can not create directory"));
    EXPECT_TRUE(log.contains("can not create directory link"));

    // A link deeper down is met the same way.
    ASSERT_TRUE(plat::fs::createDirectories(sandbox / "real"));
    // Here the first folder is a real one and the link is the second part of the path, so checking
    // only the top folder would not be enough. Following it would create "x" in the folder
    // outside.
    ASSERT_EQ(::symlink(sandbox.outside("elsewhere").c_str(), (sandbox / "real/inner").c_str()), 0);
    ZipBuilder(zip).add("real/inner/x/evil.txt", "payload");
    EXPECT_FALSE(hotupdate::extractZip(zip, sandbox.writable()));
    EXPECT_FALSE(plat::fs::exists(sandbox.outside("elsewhere/x")));
}

TEST_F(ZipExtract, ReplacesAPlantedFileLinkInsteadOfWritingThroughIt)
{
    writeFile(sandbox.outside("secret.txt"), "secret");
    // A link in the place of the file itself is treated differently from a linked folder:
    // extraction succeeds, the link gives way to a regular file and its target keeps its content.
    ASSERT_EQ(::symlink(sandbox.outside("secret.txt").c_str(), (sandbox / "target.txt").c_str()), 0);
    const std::string zip = sandbox.outside("file-link.zip");
    ZipBuilder(zip).add("target.txt", "new");

    ASSERT_TRUE(hotupdate::extractZip(zip, sandbox.writable()));

    EXPECT_EQ(readFile(sandbox.outside("secret.txt")), "secret");
    EXPECT_FALSE(plat::fs::isSymlink(sandbox / "target.txt"));
    EXPECT_EQ(readFile(sandbox / "target.txt"), "new");
}

TEST_F(ZipExtract, ArchiveThatCannotBeOpened)
{
    EXPECT_FALSE(hotupdate::extractZip(sandbox.outside("missing.zip"), sandbox.writable()));
    EXPECT_TRUE(log.contains("can not open downloaded zip file"));
    EXPECT_TRUE(log.contains("can not open downloaded zip file " + sandbox.outside("missing.zip")));

    // This file exists and can be read, so unlike the missing one above it has to fail on its
    // content.
    writeFile(sandbox.outside("garbage.zip"), "this is not a zip archive at all");
    EXPECT_FALSE(hotupdate::extractZip(sandbox.outside("garbage.zip"), sandbox.writable()));
}

TEST_F(ZipExtract, ShortWriteFailsAndKeepsTheOldFile)
{
    const std::string zip = sandbox.outside("big.zip");
    ZipBuilder(zip).add("big.bin", qtest::patternBytes(256 * 1024));
    writeFile(sandbox / "big.bin", "old");

    // Declared outside the block so that the size limit is gone before the result is checked and
    // files are read again.
    bool ok = false;
    {
        // Files may not grow past 64 KiB for the moment: the write comes back short.
        qtest::FileSizeLimit limit(64 * 1024);
        ok = hotupdate::extractZip(zip, sandbox.writable());
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(sandbox / "big.bin"), "old");
    // The system's error number belongs to the message; EFBIG shows that the size limit, and not
    // some other fault, stopped the write.
    EXPECT_TRUE(log.contains("can not write destination file: " + (sandbox / "big.bin") + ", " + std::to_string(EFBIG)));
    EXPECT_TRUE(log.contains("can not write destination file " + (sandbox / "big.bin")));
    expectNoLeftovers();
}

// Counts the entries of Linux's per-process descriptor folder. A descriptor opened for the listing
// itself may be counted, but equally in each call, so differences stay exact. Zero means the
// folder could not be listed.
std::size_t openDescriptors()
{
    auto names = plat::fs::list("/proc/self/fd");
    return names.ok() ? names->size() : 0;
}

TEST_F(ZipExtract, EveryHandleIsClosedOnEveryPath)
{
    const std::string good = sandbox.outside("good.zip");
    ZipBuilder(good).add("a/b.txt", "b").add("c/", "");
    const std::string crc = sandbox.outside("crc.zip");
    ZipBuilder(crc).add("x.txt", "PAYLOAD-0123456789", true);
    // The result needs no check here: without the patch the archive would be intact, and its
    // extraction below would succeed where failure is expected.
    qtest::patchFile(crc, "PAYLOAD", "PAYLOAX");
    const std::string unsafe = sandbox.outside("unsafe.zip");
    ZipBuilder(unsafe).add("ok.txt", "ok").add("../up.txt", "up");
    const std::string linked = sandbox.outside("linked.zip");
    ZipBuilder(linked).add("link/x.txt", "x");
    ASSERT_EQ(::symlink(sandbox.outside("").c_str(), (sandbox / "link").c_str()), 0);
    // It begins with the signature of a zip local file header but has no central directory, so a
    // look at the first bytes alone would take it for an archive.
    writeFile(sandbox.outside("junk.zip"), "PK\x03\x04 not really");

    // Taken after all archives are built, so that only the extractions lie between the two counts.
    const std::size_t before = openDescriptors();
    ASSERT_GT(before, 0u);
    EXPECT_TRUE(hotupdate::extractZip(good, sandbox.writable()));
    EXPECT_FALSE(hotupdate::extractZip(crc, sandbox.writable()));
    EXPECT_FALSE(hotupdate::extractZip(unsafe, sandbox.writable()));
    EXPECT_FALSE(hotupdate::extractZip(linked, sandbox.writable()));
    EXPECT_FALSE(hotupdate::extractZip(sandbox.outside("junk.zip"), sandbox.writable()));
    // The archive is good this time and the output side fails, so the archive must be closed
    // although nothing is wrong with it.
    EXPECT_FALSE(hotupdate::extractZip(good, sandbox.outside("missing-folder/")));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ZipExtract, ThroughTheUtility)
{
    LuaAssetsUtil* util = LuaAssetsUtil::sharedLuaAsstsUtil();
    ASSERT_TRUE(plat::fs::createDirectories(sandbox / "update"));
    // Entry names count from the writable folder, not from the archive's own folder; otherwise the
    // picture would land in update/update/res.
    ZipBuilder(sandbox / "update/a.zip").add("update/res/x.png", "png");
    EXPECT_TRUE(util->unzip("update/a.zip"));
    EXPECT_EQ(readFile(sandbox / "update/res/x.png"), "png");

    // This archive is read from the bundle folder, yet its content still goes to the writable
    // folder.
    ZipBuilder(sandbox.outside("bundle/pkg.zip")).add("scripts/main.lua", "print(1)");
    EXPECT_TRUE(util->unzipFromRootPath("pkg.zip"));
    EXPECT_EQ(readFile(sandbox / "scripts/main.lua"), "print(1)");

    log.clear();
    EXPECT_FALSE(util->unzip("../good.zip"));
    EXPECT_FALSE(util->unzipFromRootPath("/etc/pkg.zip"));
    // Neither path names an archive made here, so a false result alone could also mean a file that
    // was not found. The log lines show that the path itself was refused.
    EXPECT_TRUE(log.contains("refused unsafe path: parent folder part"));
    EXPECT_TRUE(log.contains("refused unsafe path: absolute path"));
}

}  // namespace
