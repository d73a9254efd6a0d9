// The partial-file writer: the target is the old file or the complete new one, never a mix.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PartialFile.h"

namespace fs = plat::fs;

namespace {

using qtest::fileText;
// The tests compare whole folder listings, so a partial file left behind under whatever name shows
// up as an extra entry.
std::vector<std::string> names(const std::string& folder) { return fs::list(folder).value(); }

// Turns a failed result into an exception, which ends the calling test with the writer's own error
// text, and moves the writer out so that a test holds it by value.
fs::PartialFile create(const std::string& target) {
    auto file = fs::PartialFile::create(target);
    if (!file) throw std::runtime_error(file.error());
    return std::move(*file);
}

TEST(PartialFile, CommitReplacesTheTargetAndLeavesNothingElse) {
    TempFolder tmp;
    ASSERT_TRUE(fs::writeFileAtomic(tmp / "t.bin", "old"));
    fs::PartialFile out = create(tmp / "t.bin");
    const std::string big(300 * 1024, 'b');  // past the writer's buffer
    // An empty write succeeds and adds nothing: the size below is the 6 bytes of "small," plus
    // 307200, so 307206.
    ASSERT_TRUE(out.write(""));
    ASSERT_TRUE(out.write("small,"));
    ASSERT_TRUE(out.write(big));
    EXPECT_EQ(out.size(), 6u + big.size());
    EXPECT_EQ(fileText(tmp / "t.bin"), "old") << "nothing changes before the commit";
    // Two names: the untouched target and the partial file, which sits in the same folder until
    // the commit.
    EXPECT_EQ(names(tmp.path()).size(), 2u);
    // The mode is set while the bytes are still in the partial file, and the committed target has
    // to carry it.
    ASSERT_TRUE(out.setMode(0640));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(fileText(tmp / "t.bin"), "small," + big);
    EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"t.bin"});
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "t.bin").c_str(), &st), 0);
    // st_mode holds the file type too; the mask keeps the permission, set-id and sticky bits, so
    // one bit more than 0640 fails.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(out.write("late")) << "a committed writer takes no more bytes";
}

TEST(PartialFile, DestroyedOrDiscardedWritersLeaveTheOldFile) {
    TempFolder tmp;
    ASSERT_TRUE(fs::writeFileAtomic(tmp / "t.txt", "old"));
    {
        // The inner block ends the writer's life without a commit, so its destructor alone has to
        // remove the partial file.
        fs::PartialFile out = create(tmp / "t.txt");
        ASSERT_TRUE(out.write("half of it"));
    }
    EXPECT_EQ(fileText(tmp / "t.txt"), "old");
    EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"t.txt"});

    fs::PartialFile out = create(tmp / "t.txt");
    ASSERT_TRUE(out.write("new"));
    // After discard() the writer is spent: a later commit has to report failure instead of putting
    // an empty or half-written file at the target.
    out.discard();
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(fileText(tmp / "t.txt"), "old");
    EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"t.txt"});
}

// Both writers are open at once and their writes interleave. Each commit replaces the whole
// target, so the last one wins: "second" is there first, then the full text of the first writer,
// which goes on writing after the other's commit.
TEST(PartialFile, TwoWritersOfOneTargetNeverShareAFile) {
    TempFolder tmp;
    fs::PartialFile first = create(tmp / "t.txt");
    fs::PartialFile second = create(tmp / "t.txt");
    EXPECT_NE(first.partialPath(), second.partialPath());
    ASSERT_TRUE(first.write("first body"));
    ASSERT_TRUE(second.write("second"));
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(fileText(tmp / "t.txt"), "second");
    ASSERT_TRUE(first.write(", more of the first"));
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(fileText(tmp / "t.txt"), "first body, more of the first");
    EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"t.txt"});
}

TEST(PartialFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    TempFolder tmp;
    ASSERT_TRUE(fs::writeFileAtomic(tmp / "secret.txt", "secret"));
    ASSERT_TRUE(fs::createDirectories(tmp / "docs"));
    // t.txt links to a file outside docs, and "up" links back to the parent folder, so
    // up/secret.txt would name an existing file if links were followed.
    ASSERT_EQ(::symlink((tmp / "secret.txt").c_str(), (tmp / "docs/t.txt").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.path().c_str(), (tmp / "docs/up").c_str()), 0);
    auto docs = fs::Folder::open(tmp / "docs");
    ASSERT_TRUE(docs);

    EXPECT_FALSE(fs::PartialFile::create(*docs, "up/secret.txt")) << "a link on the way is refused";
    // The folder handle is the limit: a path that climbs out with ".." is refused, and so is an
    // empty one, which names no file.
    EXPECT_FALSE(fs::PartialFile::create(*docs, "../secret.txt"));
    EXPECT_FALSE(fs::PartialFile::create(*docs, ""));
    auto out = fs::PartialFile::create(*docs, "t.txt");
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("new"));
    ASSERT_TRUE(out->commit());
    // The commit puts a regular file where the link was; the file the link pointed to keeps its
    // text.
    EXPECT_EQ(fileText(tmp / "secret.txt"), "secret");
    EXPECT_FALSE(fs::isSymlink(tmp / "docs/t.txt"));
    EXPECT_EQ(fileText(tmp / "docs/t.txt"), "new");
}

TEST(PartialFile, AFailedWriteIsKeptAndTheTargetStays) {
    TempFolder tmp;
    ASSERT_TRUE(fs::writeFileAtomic(tmp / "t.bin", "old"));
    fs::PartialFile out = create(tmp / "t.bin");

    bool failed = false;
    // Declared outside the block so that the result can be checked once the limit is gone.
    plat::Status committed;
    {
        // Files may not grow past 64 KiB for the moment: the writes come back short.
        qtest::FileSizeLimit limit(64 * 1024);
        const std::string chunk(16 * 1024, 'x');
        // 32 chunks of 16 KiB make 512 KiB, eight times the limit. The loop leaves room for a
        // buffer that hides the failure for a few writes, and stops at the first write that
        // reports it.
        for (int i = 0; i < 32 && !failed; ++i) failed = !out.write(chunk);
        // The commit follows a failed write on purpose: the writer has to remember the failure and
        // refuse, or a truncated file would replace the old one.
        committed = out.commit();
    }

    EXPECT_TRUE(failed);
    EXPECT_FALSE(committed);
    EXPECT_EQ(out.errorCode(), EFBIG);
    EXPECT_NE(committed.error.find("File too large"), std::string::npos) << committed.error;
    EXPECT_EQ(fileText(tmp / "t.bin"), "old");
    EXPECT_EQ(names(tmp.path()), std::vector<std::string>{"t.bin"});
}

TEST(PartialFile, ResumableFilesAreKeptAndContinued) {
    TempFolder tmp;
    ASSERT_TRUE(fs::createDirectories(tmp / "parts"));
    // Here the caller picks the partial file's path, and it lies in another folder than the
    // target.
    const std::string part = tmp / "parts/t.download";
    {
        // The last argument says whether to continue an existing file; false starts afresh. This
        // writer ends without a commit, yet its bytes stay, unlike those of a writer from
        // create().
        auto out = fs::PartialFile::openResumable(part, tmp / "t.bin", false);
        ASSERT_TRUE(out) << out.error();
        ASSERT_TRUE(out->write("first half,"));
    }
    EXPECT_EQ(fileText(part), "first half,") << "kept for a later transfer";
    {
        auto out = fs::PartialFile::openResumable(part, tmp / "t.bin", true);
        ASSERT_TRUE(out);
        // The size starts at what is already there, the 11 bytes of "first half,", and not at
        // zero.
        EXPECT_EQ(out->size(), 11u);
        ASSERT_TRUE(out->write("second half"));
        ASSERT_TRUE(out->commit());
    }
    EXPECT_EQ(fileText(tmp / "t.bin"), "first half,second half");
    EXPECT_FALSE(fs::exists(part));

    // The commit moved the partial file away, so continuing finds nothing and begins an empty file
    // instead of failing.
    auto again = fs::PartialFile::openResumable(part, tmp / "t.bin", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 0u);
    ASSERT_TRUE(again->write("x"));
    // An explicit discard deletes even a resumable file; only plain destruction keeps it.
    again->discard();
    EXPECT_FALSE(fs::exists(part));

    // Not through a link at the partial file's place.
    ASSERT_EQ(::symlink((tmp / "t.bin").c_str(), part.c_str()), 0);
    // Following the link would append to t.bin itself, the finished target.
    EXPECT_FALSE(fs::PartialFile::openResumable(part, tmp / "t.bin", true));
    EXPECT_EQ(fileText(tmp / "t.bin"), "first half,second half");
}

// A FIFO or a folder at the partial file's place is refused at once, continued or not: the open
// never waits for a reader, and nothing there is emptied or changed.
TEST(PartialFile, ResumableOpenRefusesWhatIsNoRegularFile) {
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "continued" : "fresh");
        TempFolder tmp;
        ASSERT_EQ(::mkfifo((tmp / "fifo.download").c_str(), 0600), 0);
        EXPECT_FALSE(fs::PartialFile::openResumable(tmp / "fifo.download", tmp / "t.bin", append));
        ASSERT_TRUE(fs::createDirectories(tmp / "dir.download"));
        // The file inside shows that a refused folder also keeps its contents.
        ASSERT_TRUE(fs::writeFileAtomic(tmp / "dir.download/inside.txt", "kept"));
        EXPECT_FALSE(fs::PartialFile::openResumable(tmp / "dir.download", tmp / "t.bin", append));
        EXPECT_EQ(fileText(tmp / "dir.download/inside.txt"), "kept");
        EXPECT_FALSE(fs::exists(tmp / "t.bin"));
    }
}

}  // namespace
