// The scrambler library called directly: the byte transform for every block and tail size,
// streaming in blocks of any size, the argument checks, and how the file is put back.

#include "FileScrambler.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace fs = std::filesystem;

namespace {

// Runs the scrambler singleton on real files, with a fresh scratch folder for each test, and
// compares the results with scrambledBytes, which applies the format one byte at a time. The plain
// bytes stay in memory because scrambleFile replaces the content on disk, so expected values are
// computed from that copy. The helpers readXor and scramble take the key as a vector; the refusal
// tests call the library directly, since they need null pointers and counts that don't match the
// key.
struct KeyCase
{
    const char* name;
    // Only the low 8 bits of an entry reach the data: 0x1A5 acts as 0xA5, -2 as 0xFE and -129 as
    // 0x7F.
    std::vector<std::int32_t> key;
};

// Three entries as the tool uses, with values above 255 and below 0; and other counts, which
// exercise the word-at-a-time path with other periods and the byte path alone.
const KeyCase kKeys[] = {
    {"three entries", {0x1A5, -2, 0x7FFFFF3C}},
    {"one entry", {0x33}},
    {"five entries", {1, 0x80, 0x1FF, 0x40, -129}},
    {"seventeen entries", {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61}},
};

// 24 is the first length divisible by both 3 and 8, and 40 by both 5 and 8; their neighbours end
// one byte short of or past such a boundary.
const std::size_t kSizes[] = {0, 1, 2, 3, 4, 7, 8, 23, 24, 25, 39, 40, 41, 47, 48, 49, 1000, 65539};

// Takes ownership of the returned array and frees it with delete[]. A refused read gives an empty
// pointer, which callers must check before using the buffer.
std::unique_ptr<unsigned char[]> readXor(const fs::path& path, std::size_t* length,
                                         const std::vector<std::int32_t>& key)
{
    return std::unique_ptr<unsigned char[]>(FileScrambler::getInstance().readXorFile(
        path.c_str(), length, key.data(), key.size()));
}

TEST(FileScrambler, ReadXorFileCombinesEveryByteWithItsKeyEntry)
{
    ScratchFolder folder;
    const fs::path file = folder.path() / "data";
    for (const KeyCase& key : kKeys) {
        for (const std::size_t size : kSizes) {
            SCOPED_TRACE(std::string(key.name) + ", " + std::to_string(size) + " bytes");
            const std::string plain = patternBytes(size, static_cast<std::uint32_t>(size));
            writeBytes(file, plain);
            // A value that matches no size in the table, so even the empty file shows that the
            // call stored a length.
            std::size_t length = 12345;
            const auto buffer = readXor(file, &length, key.key);
            ASSERT_NE(buffer, nullptr);
            // Stops the test on a wrong length, since the next lines read that many bytes and one
            // more from the buffer.
            ASSERT_EQ(length, size);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), length),
                      scrambledBytes(plain, key.key.data(), key.key.size()));
            // For an empty file this is buffer[0], so a successful read needs a real allocation
            // even with no content.
            EXPECT_EQ(buffer[length], 0) << "the byte after the content";
        }
    }
}

TEST(FileScrambler, ReadXorFileRefusesWhatItCannotRead)
{
    ScratchFolder folder;
    const fs::path file = folder.path() / "data";
    writeBytes(file, "abc");
    fs::create_directory(folder.path() / "folder");
    const std::vector<std::int32_t> key = {1, 2, 3};
    FileScrambler& scrambler = FileScrambler::getInstance();

    std::size_t length = 99;
    EXPECT_EQ(scrambler.readXorFile(nullptr, &length, key.data(), key.size()), nullptr);
    EXPECT_EQ(scrambler.readXorFile(file.c_str(), nullptr, key.data(), key.size()), nullptr);

    struct Case
    {
        const char* name;
        fs::path path;
        // Pointer and count are separate fields so that a case can pair a null key with a count of
        // 3.
        const std::int32_t* keys;
        std::size_t keyCount;
    };
    const Case cases[] = {
        {"missing file", folder.path() / "missing", key.data(), key.size()},
        {"folder", folder.path() / "folder", key.data(), key.size()},
        {"no key entries", file, key.data(), 0},
        {"null key", file, nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case: the previous one left 0, which would hide a call that never
        // touches the length.
        length = 99;
        EXPECT_EQ(scrambler.readXorFile(c.path.c_str(), &length, c.keys, c.keyCount), nullptr);
        EXPECT_EQ(length, 0u);
    }
}

FileScrambler::Outcome scramble(const fs::path& path, const std::vector<std::int32_t>& key,
                                std::string* error, std::size_t blockSize = 0)
{
    return FileScrambler::getInstance().scrambleFile(path.c_str(), key.data(), key.size(), error, blockSize);
}

// Block sizes that split the file anywhere in a key period and in a word, and the default.
TEST(FileScrambler, ScrambleFileGivesTheWholeFileTransformWhateverTheBlockSize)
{
    ScratchFolder folder;
    const fs::path file = folder.path() / "data";
    // The key position must carry over between blocks: with three entries and blocks of 7, the
    // second block starts at entry 7 % 3 = 1. The final 0 selects the default size.
    const std::size_t blockSizes[] = {1, 2, 5, 7, 8, 24, 41, 4096, 0};
    const std::size_t sizes[] = {0, 1, 23, 24, 25, 100, 65539};
    for (const KeyCase& key : kKeys) {
        for (const std::size_t blockSize : blockSizes) {
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(std::string(key.name) + ", blocks of " + std::to_string(blockSize) + ", " +
                             std::to_string(size) + " bytes");
                const std::string plain = patternBytes(size, static_cast<std::uint32_t>(size + blockSize));
                // Writes plain content again, as the previous round left the file scrambled.
                writeBytes(file, plain);
                std::string error;
                ASSERT_EQ(scramble(file, key.key, &error, blockSize), FileScrambler::Outcome::Scrambled) << error;
                // Compared inside EXPECT_TRUE so that a mismatch doesn't print up to 65539 raw
                // bytes.
                EXPECT_TRUE(readBytes(file) == scrambledBytes(plain, key.key.data(), key.key.size()));
            }
        }
    }
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"data"});
}

TEST(FileScrambler, ScrambleFileStreamsFilesLargerThanOneBlock)
{
    ScratchFolder folder;
    const fs::path file = folder.path() / "data";
    // Two whole default blocks and a tail; the default block is no multiple of the period.
    const std::string plain = patternBytes(2 * FileScrambler::kBlockSize + 1001, 11);
    writeBytes(file, plain);
    const std::vector<std::int32_t> key = {0x1A5, -2, 0x7FFFFF3C};
    std::string error;
    ASSERT_EQ(scramble(file, key, &error), FileScrambler::Outcome::Scrambled) << error;
    EXPECT_TRUE(readBytes(file) == scrambledBytes(plain, key.data(), key.size()));
    // XOR with the same key cancels itself, so this run must start from the first run's output,
    // with no rewrite between them.
    ASSERT_EQ(scramble(file, key, &error), FileScrambler::Outcome::Scrambled) << error;
    EXPECT_TRUE(readBytes(file) == plain) << "twice gives back the original";
}

TEST(FileScrambler, ScrambleFileKeepsPermissionBits)
{
    ScratchFolder folder;
    const fs::path file = folder.path() / "data";
    const std::vector<std::int32_t> key = {1, 2, 3};
    // Each mode lets the owner read and write, so the next round can open the same file again.
    for (const mode_t mode : {0600, 0640, 0755, 0604}) {
        // The trace shows the mode in decimal: 0640 appears as 416.
        SCOPED_TRACE("mode " + std::to_string(mode));
        writeBytes(file, "old content");
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        std::string error;
        ASSERT_EQ(scramble(file, key, &error), FileScrambler::Outcome::Scrambled) << error;
        EXPECT_EQ(readBytes(file), scrambledBytes("old content", key.data(), key.size()));
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"data"});
    }
}

TEST(FileScrambler, ScrambleFileThroughALinkReplacesTheFileItNames)
{
    ScratchFolder folder;
    fs::create_directory(folder.path() / "real");
    const fs::path target = folder.path() / "real" / "data";
    const fs::path link = folder.path() / "link";
    writeBytes(target, "old");
    // The relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("real/data", link);
    const std::vector<std::int32_t> key = {7, 8, 9};

    std::string error;
    ASSERT_EQ(scramble(link, key, &error), FileScrambler::Outcome::Scrambled) << error;
    // Fails if the result was put in place of the link, leaving the real file with its old
    // content.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(target), scrambledBytes("old", key.data(), key.size()));
    EXPECT_EQ(folderEntries(folder.path() / "real"), std::vector<std::string>{"data"});
}

TEST(FileScrambler, ScrambleFileRefusesWhatItCannotRead)
{
    ScratchFolder folder;
    fs::create_directory(folder.path() / "folder");
    const fs::path file = folder.path() / "data";
    writeBytes(file, "abc");
    const std::vector<std::int32_t> key = {1, 2, 3};
    FileScrambler& scrambler = FileScrambler::getInstance();
    struct Case
    {
        const char* name;
        // A plain pointer, unlike the path in the read test's table, so that null can be a case.
        const char* path;
        const std::int32_t* keys;
        std::size_t keyCount;
    };
    // Named strings keep the c_str() pointers in the table valid; temporaries would be gone before
    // the loop runs.
    const std::string missing = (folder.path() / "missing").string();
    const std::string inner = (folder.path() / "folder").string();
    const Case cases[] = {
        {"null path", nullptr, key.data(), key.size()},
        {"missing file", missing.c_str(), key.data(), key.size()},
        {"folder", inner.c_str(), key.data(), key.size()},
        {"no key entries", file.c_str(), key.data(), 0},
        {"null key", file.c_str(), nullptr, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new string per case, so a message left by an earlier case can't satisfy the check.
        std::string error;
        EXPECT_EQ(scrambler.scrambleFile(c.path, c.keys, c.keyCount, &error), FileScrambler::Outcome::ReadFailed);
        EXPECT_FALSE(error.empty());
    }
    // The two key cases name this readable file, so a refusal must come before any change to it.
    EXPECT_EQ(readBytes(file), "abc");
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"data", "folder"}));
    EXPECT_TRUE(fs::is_empty(folder.path() / "folder"));
}

} // namespace
