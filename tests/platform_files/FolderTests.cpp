// The folder handle: nothing beneath it is ever reached through a link, only regular files are
// read (without waiting), reads are bounded, removal answers honestly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SparseFile.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"

namespace fs = plat::fs;

namespace {

void write(const std::string& path, const std::string& text) { ASSERT_TRUE(fs::writeFileAtomic(path, text)) << path; }

using qtest::fileText;

// A home with a folder "docs" holding "link" -> "outside" (which holds "victim/keep.txt" and
// "secret.txt"), a file "src.txt" and a FIFO "fifo".
class FolderTest : public ::testing::Test {
protected:
    // Opens docs last, when its entries are in place. A failed ASSERT in SetUp makes gtest skip
    // the test body, so the tests can rely on an open handle.
    void SetUp() override {
        ASSERT_TRUE(fs::createDirectories(tmp / "docs"));
        ASSERT_TRUE(fs::createDirectories(tmp / "outside/victim"));
        write(tmp / "outside/victim/keep.txt", "keep");
        write(tmp / "outside/secret.txt", "secret");
        write(tmp / "docs/src.txt", "source");
        ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "docs/link").c_str()), 0);
        ASSERT_EQ(::mkfifo((tmp / "docs/fifo").c_str(), 0600), 0);
        auto opened = fs::Folder::open(tmp / "docs");
        ASSERT_TRUE(opened) << opened.error();
        docs = std::move(*opened);
    }
    // Checks the names in both outside folders and the text of secret.txt, so a file added,
    // removed or overwritten through the link shows up.
    void expectOutsideUntouched() {
        EXPECT_EQ(fs::list(tmp / "outside").value(), (std::vector<std::string>{"secret.txt", "victim"}));
        EXPECT_EQ(fs::list(tmp / "outside/victim").value(), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(fileText(tmp / "outside/secret.txt"), "secret");
    }

    // Declared before docs, so it is destroyed after it: the handle is gone by the time the folder
    // is deleted from disk.
    TempFolder tmp;
    fs::Folder docs;
};

TEST_F(FolderTest, NoPartIsFollowedAsALink) {
    EXPECT_FALSE(docs.openFolder("link"));
    EXPECT_FALSE(docs.openFolder("link/victim"));
    EXPECT_FALSE(docs.openFolderCreating("link/new"));
    EXPECT_FALSE(docs.createFolder("link/newdir"));
    EXPECT_FALSE(docs.createFolder("link"));  // a link where the folder would be
    EXPECT_FALSE(docs.openFile("link/secret.txt"));
    EXPECT_FALSE(docs.readFile("link/secret.txt"));
    EXPECT_FALSE(docs.list("link"));
    // The three copies meet the link in different places: on the way to the destination, on the
    // way to the source, and as the source itself.
    EXPECT_FALSE(docs.copyFrom(docs, "src.txt", "link/p1.txt"));
    EXPECT_FALSE(docs.copyFrom(docs, "link/secret.txt", "copy.txt"));
    EXPECT_FALSE(docs.copyFrom(docs, "link", "copy"));
    EXPECT_FALSE(fs::exists(tmp / "docs/copy.txt"));
    EXPECT_FALSE(fs::exists(tmp / "docs/copy"));
    // The link's own type can be asked for, but a name beneath it reads as missing even though
    // secret.txt is there.
    EXPECT_EQ(docs.typeOf("link"), fs::EntryType::Link);
    EXPECT_EQ(docs.typeOf("link/secret.txt"), fs::EntryType::Missing);

    auto removed = docs.remove("link/victim");
    EXPECT_FALSE(removed);
    // remove returns a plain error text as a field, unlike the results above whose error is a
    // method. It must name the part that stopped the removal.
    EXPECT_NE(removed.error.find("link"), std::string::npos) << removed.error;
    expectOutsideUntouched();

    // "link/." and "link" take the link away, never what it points at.
    EXPECT_TRUE(docs.remove("link/."));
    EXPECT_EQ(docs.typeOf("link"), fs::EntryType::Missing);
    expectOutsideUntouched();
}

TEST_F(FolderTest, TheFolderItselfMustNotBeALink) {
    // The whole path is given here, and its last part is the link: opening it must fail instead of
    // landing in outside.
    auto opened = fs::Folder::open(tmp / "docs/link");
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("docs/link"), std::string::npos) << opened.error();
}

TEST_F(FolderTest, EntryTypes) {
    ASSERT_TRUE(docs.createFolder("sub"));
    struct Case {
        const char* name;
        fs::EntryType type;
    } cases[] = {
        {"src.txt", fs::EntryType::File},    {"sub", fs::EntryType::Folder},       {"sub/", fs::EntryType::Folder},
        {"", fs::EntryType::Folder},         {"./sub/.", fs::EntryType::Folder},   {"link", fs::EntryType::Link},
        {"fifo", fs::EntryType::Other},      {"missing", fs::EntryType::Missing},  {"src.txt/x", fs::EntryType::Missing},
        {"sub/../src.txt", fs::EntryType::Missing},  // refused, never resolved
        {"/etc", fs::EntryType::Missing},
    };
    for (const Case& c : cases) EXPECT_EQ(docs.typeOf(c.name), c.type) << c.name;
}

TEST_F(FolderTest, OutsideNamesAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal. Without it the last name would end at its
    // zero byte and become "src.txt", a file that exists.
    for (const std::string name : {"../outside/secret.txt"s, "/etc/passwd"s, "sub/../../outside/secret.txt"s,
                                   "C:secret"s, "\\x"s, "src.txt\0.x"s}) {
        SCOPED_TRACE(name);
        auto data = docs.readFile(name);
        ASSERT_FALSE(data);
        // The wording matters: the name itself is turned down. A plain "not found" would mean that
        // it had been looked up, and the first name does lead to a real file.
        EXPECT_NE(data.error().find("refused name"), std::string::npos) << data.error();
        EXPECT_FALSE(docs.createFolder(name));
        EXPECT_FALSE(docs.remove(name));
    }
    expectOutsideUntouched();
}

TEST_F(FolderTest, OnlyRegularFilesAreOpenedAndWithoutWaiting) {
    // A FIFO without a writer would block a plain open for good; it is refused at once.
    for (const char* name : {"fifo", "", "link"}) {
        auto file = docs.openFile(name);
        ASSERT_FALSE(file) << name;
    }
    auto fifo = docs.readFile("fifo");
    ASSERT_FALSE(fifo);
    EXPECT_NE(fifo.error().find("not a regular file"), std::string::npos) << fifo.error();
    // The functions that take a full path must refuse the pipe in the same way as the handle does.
    EXPECT_FALSE(fs::ReadableFile::open(tmp / "docs/fifo"));
    EXPECT_FALSE(fs::readFile(tmp / "docs/fifo"));
    EXPECT_FALSE(fs::ReadableFile::open(tmp / "docs"));
    EXPECT_FALSE(docs.copyFrom(docs, "fifo", "fifo-copy"));
    // The refused copy must not leave an entry under the new name.
    EXPECT_EQ(docs.typeOf("fifo-copy"), fs::EntryType::Missing);

    // An ordinary file is still read, so the refusals above do not come from a handle that refuses
    // everything.
    auto data = docs.readFile("src.txt");
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(std::string(data->begin(), data->end()), "source");
}

TEST_F(FolderTest, WholeReadsAreBounded) {
    // 64 GB that take no room: a read of it whole fails at once instead of exhausting memory.
    const std::string huge = tmp / "docs/huge.bin";
    qtest::makeSparseFile(huge);
    auto data = docs.readFile("huge.bin");
    ASSERT_FALSE(data);
    EXPECT_NE(data.error().find("File too large"), std::string::npos) << data.error();
    EXPECT_FALSE(fs::readFile(huge));

    write(tmp / "docs/ten.txt", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. They are refused,
    // not cut to nine.
    EXPECT_TRUE(docs.readFile("ten.txt", 10));
    EXPECT_FALSE(docs.readFile("ten.txt", 9));
    EXPECT_TRUE(fs::readFile(tmp / "docs/ten.txt", 10));
    EXPECT_FALSE(fs::readFile(tmp / "docs/ten.txt", 9));
}

TEST_F(FolderTest, RemovalAnswersHonestly) {
    // Creates all three levels in one call, where createFolder would need the parent to exist.
    ASSERT_TRUE(docs.openFolderCreating("tree/a/b"));
    write(tmp / "docs/tree/a/b/f.txt", "f");
    // The link sits inside the tree, so the removal meets it while descending and must delete the
    // link without entering outside.
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (tmp / "docs/tree/a/inner").c_str()), 0);

    EXPECT_TRUE(docs.remove("tree"));
    EXPECT_EQ(docs.typeOf("tree"), fs::EntryType::Missing);
    expectOutsideUntouched();
    // What is already gone counts as removed, also when a level above it is missing.
    EXPECT_TRUE(docs.remove("missing"));
    EXPECT_TRUE(docs.remove("missing/deeper"));
    EXPECT_FALSE(docs.remove("src.txt/x"));  // a file on the way is no missing level
    // Both names mean the folder that the handle stands for, which cannot be removed through its
    // own handle.
    EXPECT_FALSE(docs.remove(""));
    EXPECT_FALSE(docs.remove("."));
    EXPECT_TRUE(fs::isDirectory(tmp / "docs"));
}

TEST_F(FolderTest, CreateListRenameAndCopy) {
    EXPECT_TRUE(docs.createFolder("one"));
    EXPECT_TRUE(docs.createFolder("one"));  // already there
    EXPECT_FALSE(docs.createFolder("x/y"));  // the parent is missing
    // An existing folder is accepted as success, but a file of that name is not.
    EXPECT_FALSE(docs.createFolder("src.txt"));
    // The names are expected in alphabetical order, not in the order of creation, which began with
    // src.txt.
    EXPECT_EQ(docs.list().value(), (std::vector<std::string>{"fifo", "link", "one", "src.txt"}));

    ASSERT_TRUE(docs.openFolderCreating("tree/sub"));
    write(tmp / "docs/tree/sub/a.txt", "a");
    // 0751 is not a mode that files usually get by default, so finding it on the copy shows that
    // it was carried over.
    ASSERT_EQ(::chmod((tmp / "docs/tree/sub/a.txt").c_str(), 0751), 0);
    // The target is relative to the link's own folder, so a copied link leads to the copied a.txt
    // and not back to the original.
    ASSERT_EQ(::symlink("sub/a.txt", (tmp / "docs/tree/rel").c_str()), 0);
    ASSERT_TRUE(docs.copyFrom(docs, "tree", "one/tree-copy"));
    EXPECT_EQ(fileText(tmp / "docs/one/tree-copy/sub/a.txt"), "a");
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "docs/one/tree-copy/sub/a.txt").c_str(), &st), 0);
    // The mask takes in the set-user, set-group and sticky bits too, so the copy must not gain any
    // of them.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_TRUE(fs::isSymlink(tmp / "docs/one/tree-copy/rel"));
    // Unlike fs::copyFile, which replaces its destination, this copy refuses one that exists and
    // does not merge the trees.
    EXPECT_FALSE(docs.copyFrom(docs, "tree", "one/tree-copy"));  // the destination exists

    // A tree holding a FIFO is refused whole: nothing half-copied stays.
    ASSERT_EQ(::mkfifo((tmp / "docs/tree/sub/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(docs.copyFrom(docs, "tree", "tree-2"));
    EXPECT_EQ(docs.typeOf("tree-2"), fs::EntryType::Missing);

    // The destination is a handle and a name of its own; here the same handle serves for both
    // sides.
    ASSERT_TRUE(docs.rename("one/tree-copy", docs, "moved"));
    EXPECT_EQ(fileText(tmp / "docs/moved/sub/a.txt"), "a");
    EXPECT_FALSE(docs.rename("missing", docs, "moved2"));
}

}  // namespace
