/*
 * These tests run the path-based file functions on real files inside a TempFolder that each test
 * makes for itself. The helpers write and read move whole texts through the functions under test,
 * and plain system calls set up what those do not offer, such as links and modes. Besides the
 * results, the tests look at what is left on disk: no stray files after a write or a failed copy,
 * and link targets that outlive the removal of the link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/files/FileSystem.h"

namespace fs = plat::fs;

namespace {

// ASSERT_TRUE returns from this helper alone: the failure is recorded, but the calling test goes
// on.
void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(fs::writeFileAtomic(path, text)) << path;
}

// An error becomes the text "<message>" instead of stopping the test, so a comparison with the
// expected contents fails and shows the reason.
std::string read(const std::string& path) {
    auto data = fs::readFile(path);
    if (!data) return "<" + data.error() + ">";
    return std::string(data->begin(), data->end());
}

}  // namespace

TEST(FileSystem, WriteReadReplaceAndSize) {
    TempFolder tmp;
    write(tmp / "a.txt", "hello");
    EXPECT_EQ(read(tmp / "a.txt"), "hello");
    // Writing nothing must still replace the old contents; a skipped write would leave "hello"
    // behind.
    write(tmp / "a.txt", "");
    EXPECT_EQ(read(tmp / "a.txt"), "");
    EXPECT_EQ(fs::fileSize(tmp / "a.txt").value(), 0u);
    write(tmp / "a.txt", std::string(200000, 'x'));
    EXPECT_EQ(fs::fileSize(tmp / "a.txt").value(), 200000u);
    EXPECT_EQ(read(tmp / "a.txt"), std::string(200000, 'x'));
    // No temporary file is left behind.
    EXPECT_EQ(fs::list(tmp.path()).value(), std::vector<std::string>{"a.txt"});
}

TEST(FileSystem, ErrorsCarryPathAndSystemMessage) {
    TempFolder tmp;
    auto missing = fs::readFile(tmp / "absent");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find(tmp / "absent"), std::string::npos);
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

    // The write does not create missing parent folders; that is left to createDirectories.
    auto noFolder = fs::writeFileAtomic(tmp / "no/such/folder/file", "x");
    EXPECT_FALSE(noFolder);
    EXPECT_FALSE(fs::list(tmp / "absent"));
    EXPECT_FALSE(fs::fileSize(tmp.path()));  // a folder has no file size
    EXPECT_FALSE(fs::copyFile(tmp / "absent", tmp / "b"));
    // The source is missing, so the failed copy must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(tmp / "b"));
    EXPECT_FALSE(fs::removeFile(tmp / "absent"));
    EXPECT_TRUE(fs::removeTree(tmp / "absent"));  // absent is fine for a tree

    write(tmp / "file", "x");
    // An existing folder is accepted, but a regular file in its place is an error, and so is a
    // file on the way to a deeper folder.
    EXPECT_FALSE(fs::createDirectories(tmp / "file"));
    EXPECT_FALSE(fs::createDirectories(tmp / "file/sub"));
}

TEST(FileSystem, CopyFileReplacesAndKeepsMode) {
    TempFolder tmp;
    write(tmp / "src", "new contents");
    // An executable mode that a newly written file would not normally have, so finding it on dst
    // shows that the copy carried it over.
    ASSERT_EQ(::chmod((tmp / "src").c_str(), 0755), 0);
    write(tmp / "dst", "old");
    ASSERT_TRUE(fs::copyFile(tmp / "src", tmp / "dst"));
    EXPECT_EQ(read(tmp / "dst"), "new contents");
    struct stat st;
    ASSERT_EQ(::stat((tmp / "dst").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(fs::list(tmp.path()).value(), (std::vector<std::string>{"dst", "src"}));
}

TEST(FileSystem, CopyTreeCopiesLinksAsLinks) {
    TempFolder tmp;
    ASSERT_TRUE(fs::createDirectories(tmp / "src/sub/deeper"));
    write(tmp / "src/top", "1");
    write(tmp / "src/sub/deeper/leaf", "2");
    write(tmp / "outside", "keep");
    // The link leads out of the tree by an absolute path. A copy that followed it would put a
    // regular file with the text "keep" in its place.
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "src/sub/link").c_str()), 0);

    ASSERT_TRUE(fs::copyTree(tmp / "src", tmp / "dst"));
    EXPECT_EQ(read(tmp / "dst/top"), "1");
    EXPECT_EQ(read(tmp / "dst/sub/deeper/leaf"), "2");
    EXPECT_TRUE(fs::isSymlink(tmp / "dst/sub/link"));
    EXPECT_EQ(fs::list(tmp / "dst/sub").value(), (std::vector<std::string>{"deeper", "link"}));
}

TEST(FileSystem, RemoveTreeRemovesLinksWithoutFollowingThem) {
    TempFolder tmp;
    // Outside the tree: a file and a folder that links inside the tree point at.
    ASSERT_TRUE(fs::createDirectories(tmp / "outside/folder"));
    write(tmp / "outside/file", "keep");
    write(tmp / "outside/folder/inner", "keep too");

    ASSERT_TRUE(fs::createDirectories(tmp / "tree/sub"));
    write(tmp / "tree/sub/plain", "x");
    ASSERT_EQ(::symlink((tmp / "outside/file").c_str(), (tmp / "tree/file-link").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "outside/folder").c_str(), (tmp / "tree/sub/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tmp / "tree/dangling").c_str()), 0);
    // exists looks at the link itself and answers true although its target is absent. The checks
    // below that a path is gone therefore mean that the link is gone, not just its target.
    EXPECT_TRUE(fs::exists(tmp / "tree/dangling"));

    ASSERT_TRUE(fs::removeTree(tmp / "tree"));
    EXPECT_FALSE(fs::exists(tmp / "tree"));
    // Both link targets still have their contents, so the removal did not go through either link.
    EXPECT_EQ(read(tmp / "outside/file"), "keep");
    EXPECT_EQ(read(tmp / "outside/folder/inner"), "keep too");

    // A link given as the tree itself: the link goes, its target stays.
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "top-link").c_str()), 0);
    ASSERT_TRUE(fs::removeTree(tmp / "top-link"));
    EXPECT_FALSE(fs::exists(tmp / "top-link"));
    EXPECT_EQ(read(tmp / "outside/folder/inner"), "keep too");
    // Also when the path ends in "/", which would otherwise resolve the link.
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "slash-link").c_str()), 0);
    ASSERT_TRUE(fs::removeTree(tmp / "slash-link/"));
    EXPECT_FALSE(fs::exists(tmp / "slash-link"));
    EXPECT_EQ(read(tmp / "outside/folder/inner"), "keep too");
}

TEST(FileSystem, MoveAndQueries) {
    TempFolder tmp;
    ASSERT_TRUE(fs::createDirectories(tmp / "a/b"));
    ASSERT_TRUE(fs::createDirectories(tmp / "a/b"));  // again: fine
    write(tmp / "a/b/f", "data");
    // The folder moves with its contents: a/b/f is found afterwards as c/b/f.
    ASSERT_TRUE(fs::move(tmp / "a", tmp / "c"));
    EXPECT_FALSE(fs::exists(tmp / "a"));
    EXPECT_TRUE(fs::isDirectory(tmp / "c/b"));
    EXPECT_TRUE(fs::isRegularFile(tmp / "c/b/f"));
    EXPECT_FALSE(fs::isRegularFile(tmp / "c/b"));
    EXPECT_FALSE(fs::isDirectory(tmp / "c/b/f"));
    EXPECT_FALSE(fs::move(tmp / "absent", tmp / "d"));
}
