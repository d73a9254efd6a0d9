#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>

#include <quellan/BuildSettings.h>

#include "KitFixture.h"
#include "ZKFileUtil.h"
#include "kv_hash_arithmetic.h"
#include "platform/base/Log.h"

namespace {

namespace fs = plat::fs;

// "file:<content>", "dir{name=...,...}", "fifo", or "missing".
std::string describe(const std::string& path) {
    if (!fs::exists(path)) return "missing";
    if (fs::isRegularFile(path)) return "file:" + qtest::fileText(path);
    if (fs::isDirectory(path)) {
        std::string out = "dir{";
        auto names = fs::list(path);
        bool first = true;
        for (const std::string& n : names.value()) {
            if (!first) out += ",";
            first = false;
            out += n + "=" + describe(path + "/" + n);
        }
        return out + "}";
    }
    return "other";
}

enum class Item { Missing, File, Folder, FailingFolder, Fifo };

void make(const std::string& path, Item item, const std::string& tag) {
    switch (item) {
        case Item::Missing: break;
        case Item::File: writeText(path, tag); break;
        case Item::Folder:
            writeText(path + "/a.txt", tag + "-a");
            writeText(path + "/sub/b.txt", tag + "-b");
            break;
        case Item::FailingFolder:
            // Regular files on both sides of a FIFO in name order, so the copy fails part-way
            // whichever order it walks in. Nothing ever writes to the FIFO: a copy that opened
            // it for reading in blocking mode would hang here.
            writeText(path + "/a.txt", tag + "-a");
            writeText(path + "/z.txt", tag + "-z");
            ASSERT_EQ(::mkfifo((path + "/m.fifo").c_str(), 0600), 0);
            break;
        case Item::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
}

const char* name(Item i) {
    switch (i) {
        case Item::Missing: return "missing";
        case Item::File: return "file";
        case Item::Folder: return "folder";
        case Item::FailingFolder: return "folder failing part-way";
        case Item::Fifo: return "fifo";
    }
    return "?";
}

struct CopyCase {
    Item destination;
    Item source;
    bool result;
    bool newContent;  // true: destination holds the source's content; false: its old one
};

TEST(TransactionalCopy, DestinationBySourceTable) {
    const CopyCase cases[] = {
        {Item::Missing, Item::Missing, false, false},
        {Item::Missing, Item::File, true, true},
        {Item::Missing, Item::Folder, true, true},
        {Item::Missing, Item::FailingFolder, false, false},
        {Item::Missing, Item::Fifo, false, false},
        {Item::File, Item::Missing, false, false},
        {Item::File, Item::File, true, true},
        {Item::File, Item::Folder, true, true},
        {Item::File, Item::FailingFolder, false, false},
        {Item::File, Item::Fifo, false, false},
        {Item::Folder, Item::Missing, false, false},
        {Item::Folder, Item::File, true, true},
        {Item::Folder, Item::Folder, true, true},
        {Item::Folder, Item::FailingFolder, false, false},
        {Item::Folder, Item::Fifo, false, false},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::string("destination ") + name(c.destination) + ", source " + name(c.source));
        TempFolder tmp;
        std::string dst = tmp / "place/x.framework";
        std::string src = tmp / "from/x.framework";
        fs::createDirectories(tmp / "place");
        fs::createDirectories(tmp / "from");
        make(dst, c.destination, "old");
        make(src, c.source, "new");
        std::string before = describe(dst);
        std::string sourceBefore = describe(src);

        EXPECT_EQ(ZKFileUtil::copyFileInTrasaction(dst, src), c.result);

        EXPECT_EQ(describe(dst), c.newContent ? sourceBefore : before);
        // Nothing else is left beside the destination: no backup, no partial copy.
        auto names = fs::list(tmp / "place");
        std::vector<std::string> expected;
        if (fs::exists(dst)) expected.push_back("x.framework");
        EXPECT_EQ(names.value(), expected);
        EXPECT_EQ(describe(src), sourceBefore);  // the source is never touched
    }
}

TEST(TransactionalCopy, StaleBackupIsReplaced) {
    TempFolder tmp;
    writeText(tmp / "x.plist", "old");
    writeText(tmp / "x.plist.bak", "stale");
    writeText(tmp / "src.plist", "new");
    EXPECT_TRUE(ZKFileUtil::copyFileInTrasaction(tmp / "x.plist", tmp / "src.plist"));
    EXPECT_EQ(qtest::fileText(tmp / "x.plist"), "new");
    EXPECT_FALSE(fs::exists(tmp / "x.plist.bak"));
}

// A stale backup beside an item that is present goes at the start of every copy, also of one
// that fails before it moves anything; the item itself stays as it was.
TEST(TransactionalCopy, StaleBackupGoesAlsoWhenTheCopyFailsEarly) {
    const Item sources[] = {Item::Missing, Item::Fifo, Item::FailingFolder};
    for (Item source : sources) {
        SCOPED_TRACE(std::string("source ") + name(source));
        TempFolder tmp;
        writeText(tmp / "place/x.framework/a.txt", "current");
        writeText(tmp / "place/x.framework.bak/a.txt", "stale");
        fs::createDirectories(tmp / "from");
        make(tmp / "from/x.framework", source, "new");

        EXPECT_FALSE(ZKFileUtil::copyFileInTrasaction(tmp / "place/x.framework", tmp / "from/x.framework"));

        EXPECT_EQ(describe(tmp / "place/x.framework"), "dir{a.txt=file:current}");
        EXPECT_EQ(fs::list(tmp / "place").value(), std::vector<std::string>{"x.framework"});
    }
}

// What a crash in the middle of a copy leaves beside the item is cleared by the next copy of
// the same item: partial copies go (those of other items stay), and an old item that only its
// backup still holds is put back first, so that a failing copy still leaves it in place.
TEST(TransactionalCopy, LeftoversOfACrashGoAtTheNextCopyOfTheItem) {
    TempFolder tmp;
    writeText(tmp / "place/x.framework/a.txt", "old");
    writeText(tmp / "place/x.framework.partial-7/a.txt", "half");
    writeText(tmp / "place/x.framework.partial-3", "half");
    writeText(tmp / "place/y.framework.partial-1", "another item's");
    writeText(tmp / "from/x.framework/a.txt", "new");
    EXPECT_TRUE(ZKFileUtil::copyFileInTrasaction(tmp / "place/x.framework", tmp / "from/x.framework"));
    EXPECT_EQ(describe(tmp / "place/x.framework"), "dir{a.txt=file:new}");
    EXPECT_EQ(fs::list(tmp / "place").value(), (std::vector<std::string>{"x.framework", "y.framework.partial-1"}));

    struct Case {
        const char* what;
        bool sourceFails;
        const char* content;
    } cases[] = {{"the copy fails", true, "dir{a.txt=file:old}"}, {"the copy works", false, "dir{a.txt=file:new}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t;
        writeText(t / "place/x.framework.bak/a.txt", "old");  // the swap was cut after its first rename
        writeText(t / "place/x.framework.partial-0/a.txt", "new");
        if (c.sourceFails) ASSERT_EQ(::mkfifo((t / "from.fifo").c_str(), 0600), 0);
        else writeText(t / "from/x.framework/a.txt", "new");
        EXPECT_EQ(ZKFileUtil::copyFileInTrasaction(t / "place/x.framework", c.sourceFails ? t / "from.fifo" : t / "from/x.framework"),
                  !c.sourceFails);
        EXPECT_EQ(describe(t / "place/x.framework"), c.content);
        EXPECT_EQ(fs::list(t / "place").value(), std::vector<std::string>{"x.framework"});
    }
}

TEST(TransactionalCopy, FolderPathsWithTrailingSlashes) {
    // "x.framework/" names the folder itself: its backup is x.framework.bak beside it, and
    // the swap works as for the bare path.
    TempFolder tmp;
    writeText(tmp / "place/x.framework/a.txt", "old");
    writeText(tmp / "from/x.framework/a.txt", "new");
    EXPECT_TRUE(ZKFileUtil::copyFileInTrasaction(tmp / "place/x.framework/", tmp / "from/x.framework//"));
    EXPECT_EQ(describe(tmp / "place/x.framework"), "dir{a.txt=file:new}");
    EXPECT_EQ(fs::list(tmp / "place").value(), std::vector<std::string>{"x.framework"});
    EXPECT_FALSE(ZKFileUtil::copyFileInTrasaction("/", tmp / "from/x.framework"));
}

TEST(TransactionalCopy, ReadOnlyPlaceLeavesTheOldItem) {
    // A destination folder that cannot be written: the swap fails before anything moves,
    // so the old item stays exactly where it was.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    TempFolder tmp;
    writeText(tmp / "place/x.plist", "old");
    writeText(tmp / "src.plist", "new");
    ::chmod((tmp / "place").c_str(), 0500);
    EXPECT_FALSE(ZKFileUtil::copyFileInTrasaction(tmp / "place/x.plist", tmp / "src.plist"));
    ::chmod((tmp / "place").c_str(), 0700);
    EXPECT_EQ(qtest::fileText(tmp / "place/x.plist"), "old");
    EXPECT_EQ(fs::list(tmp / "place").value(), std::vector<std::string>{"x.plist"});
}

TEST(DocumentHelpers, PathsReadWriteRemoveAndCreate) {
    plat::Dictionary info;
    Sandbox box;
    EXPECT_EQ(ZKFileUtil::getDocumentDirectory(), box.documents());
    EXPECT_EQ(ZKFileUtil::getAbsoluteUrlOnDocumentDirectory("updateIgnore.plist"), box.documents() + "/updateIgnore.plist");

    EXPECT_FALSE(ZKFileUtil::readDataFromDocumentDirectory("d.bin").has_value());
    EXPECT_TRUE(ZKFileUtil::writeDataToDocumentDirectory(plat::Data{1, 2, 3}, "d.bin"));
    EXPECT_EQ(ZKFileUtil::readDataFromDocumentDirectory("d.bin"), (plat::Data{1, 2, 3}));
    EXPECT_TRUE(ZKFileUtil::writeDataToDocumentDirectory(plat::Data{9}, "d.bin"));
    EXPECT_EQ(ZKFileUtil::readDataFromDocumentDirectory("d.bin"), (plat::Data{9}));
    EXPECT_TRUE(ZKFileUtil::fileExitForAbsoluteFilePath(box.documents() + "/d.bin"));

    EXPECT_TRUE(ZKFileUtil::removeFileFromDocumentDirectory("d.bin"));
    EXPECT_FALSE(ZKFileUtil::fileExitForAbsoluteFilePath(box.documents() + "/d.bin"));
    EXPECT_TRUE(ZKFileUtil::removeFileFromDocumentDirectory("d.bin"));  // missing: YES

    EXPECT_TRUE(ZKFileUtil::createPathWithRelativeToDocFilePath("a/b/c"));
    EXPECT_TRUE(fs::isDirectory(box.documents() + "/a/b/c"));
    EXPECT_TRUE(ZKFileUtil::createPathWithRelativeToDocFilePath("a/b/c"));
    EXPECT_TRUE(ZKFileUtil::removeFile(box.documents() + "/a"));
    EXPECT_FALSE(ZKFileUtil::removeFile(box.documents() + "/a"));

    ZKFileUtil::writeToFileOfDocumentDirectory(plat::Value(plat::Dictionary{{"k", plat::Value(5)}}), "w.plist");
    auto dict = ZKFileUtil::readFileOfDocumentDirectory("w.plist");
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->at("k"), plat::Value(5));
}

TEST(DocumentHelpers, ReadFileCopiesTheBundleItemFirst) {
    Sandbox box;
    writePlist(box.bundle() + "/seed.plist", plat::Value(plat::Dictionary{{"from", plat::Value("bundle")}}));
    auto dict = ZKFileUtil::readFileOfDocumentDirectory("seed.plist");
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->at("from"), plat::Value("bundle"));
    EXPECT_TRUE(fs::isRegularFile(box.documents() + "/seed.plist"));
    // Not a dictionary, or nothing anywhere: null.
    writePlist(box.documents() + "/list.plist", plat::Value(plat::Array{plat::Value(1)}));
    EXPECT_FALSE(ZKFileUtil::readFileOfDocumentDirectory("list.plist").has_value());
    EXPECT_FALSE(ZKFileUtil::readFileOfDocumentDirectory("none.plist").has_value());
}

TEST(DocumentHelpers, CallMethodLogStartsOnceAndAppends) {
    Sandbox box;
    plat::LogCapture capture;
    ZKFileUtil::recordCallMethodLog("login");
    ZKFileUtil::recordCallMethodLog("pay:");
    EXPECT_EQ(qtest::fileText(box.documents() + "/callMethodLog"), "开始了:\rlogin\rpay:\r");
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"文件不存在"});
}

std::string hexOf(const unsigned char* p, std::size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(Verification, HashCodeOfAFixtureFile) {
    TempFolder tmp;
    // The code is the keyed digest of the file's MD5 text ("abc": RFC 1321's test suite).
    writeText(tmp / "XQAppPlatformKitDylib.xq", "abc");
    plat::Data good(16);
    kv_hash_arithmetic("900150983cd24fb0d6963f7d28e17f72", good.data());

    struct Case {
        const char* what;
        std::string path;
        plat::Data code;
        bool expected;
    };
    plat::Data flipped = good;
    flipped[15] ^= 1;
    plat::Data shorter(good.begin(), good.end() - 1);
    plat::Data longer = good;
    longer.push_back(0);
    const Case cases[] = {
        {"matching code", tmp / "XQAppPlatformKitDylib.xq", good, true},
        {"one bit off", tmp / "XQAppPlatformKitDylib.xq", flipped, false},
        {"15 bytes", tmp / "XQAppPlatformKitDylib.xq", shorter, false},
        {"17 bytes", tmp / "XQAppPlatformKitDylib.xq", longer, false},
        {"empty code", tmp / "XQAppPlatformKitDylib.xq", {}, false},
        {"missing file", tmp / "none.xq", good, false},
        {"a folder", tmp.path(), good, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZKFileUtil::verifyHashCodeForFilePath(c.path, c.code), c.expected) << c.what;
}

// HMAC-SHA-256 cut to 16 bytes: the test cases of RFC 4231 with a text message (1, 2, 5 and
// 6: short key, short key with a short text, the truncation case, a key longer than a block).
TEST(Verification, KeyedDigestKnownAnswers) {
    const struct {
        std::string key;
        const char* text;
        const char* digest;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c7"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f"},
    };
    for (const auto& c : cases) {
        std::uint8_t out[16] = {};
        kv_hash_arithmetic_with_key(c.key, c.text, out);
        EXPECT_EQ(hexOf(out, sizeof out), c.digest) << c.text;
    }

    // The kit's digest is the same under the build's key; a null text digests as "".
    const char* md5Text = "d41d8cd98f00b204e9800998ecf8427e";
    std::uint8_t kit[16] = {}, keyed[16] = {}, empty[16] = {}, null[16] = {};
    kv_hash_arithmetic(md5Text, kit);
    kv_hash_arithmetic_with_key(QUELLAN_KIT_HASH_KEY, md5Text, keyed);
    EXPECT_EQ(hexOf(kit, 16), hexOf(keyed, 16));
    kv_hash_arithmetic("", empty);
    kv_hash_arithmetic(nullptr, null);
    EXPECT_EQ(hexOf(null, 16), hexOf(empty, 16));
    EXPECT_NE(hexOf(kit, 16), hexOf(empty, 16));
}

TEST(Verification, Md5TextMustMatchExactly) {
    TempFolder tmp;
    writeText(tmp / "f", "abc");
    EXPECT_TRUE(ZKFileUtil::verifyMD5ForFilePath(tmp / "f", "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(ZKFileUtil::verifyMD5ForFilePath(tmp / "f", "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_FALSE(ZKFileUtil::verifyMD5ForFilePath(tmp / "f", "900150983cd24fb0d6963f7d28e17f7"));
    EXPECT_FALSE(ZKFileUtil::verifyMD5ForFilePath(tmp / "g", "900150983cd24fb0d6963f7d28e17f72"));
}

}  // namespace
