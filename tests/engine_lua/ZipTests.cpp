// The in-memory zip reader on good and damaged archives.
#include <gtest/gtest.h>

#include <cstring>

#include "ChunkPack.h"
#include "ZipMemoryReader.h"

using cocos2d::ZipMemoryReader;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes textBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::vector<std::pair<std::string, std::string>> readAll(const Bytes& zip, std::vector<std::string>* errors,
                                                          bool* complete)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto reader = ZipMemoryReader::open(zip.data(), zip.size());
    if (!reader) {
        *complete = false;
        return out;
    }
    *complete = reader->forEachFile(
        [&](ZipMemoryReader::Entry& e) {
            out.emplace_back(e.name, std::string(reinterpret_cast<char*>(e.bytes.get()), e.size));
            return true;
        },
        [&](const std::string& name, const char* why) { errors->push_back(name + ": " + why); });
    return out;
}

TEST(ZipMemoryReader, ReadsEntriesInOrderAndSkipsFolders)
{
    const std::string big(100000, 'z');
    auto zip = chunkpack::makeZip({{"a", textBytes("first")}, {"dir/", {}}, {"dir/b", textBytes(big)}, {"empty", {}}});
    ASSERT_TRUE(zip);
    std::vector<std::string> errors;
    bool complete = false;
    auto entries = readAll(*zip, &errors, &complete);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"a", "first"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"dir/b", big}));
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"empty", ""}));
}

TEST(ZipMemoryReader, RefusesGarbageAndTruncation)
{
    EXPECT_EQ(ZipMemoryReader::open(nullptr, 0), nullptr);
    const Bytes junk = textBytes("PK\x05\x06 not really");
    EXPECT_EQ(ZipMemoryReader::open(junk.data(), junk.size()), nullptr);
    auto zip = chunkpack::makeZip({{"a", textBytes("first")}});
    ASSERT_TRUE(zip);
    // Whatever a truncated archive yields is either nothing or the intact entry.
    for (std::size_t cut = 1; cut < zip->size(); ++cut) {
        Bytes cutZip(zip->begin(), zip->end() - cut);
        std::vector<std::string> errors;
        bool complete = true;
        auto entries = readAll(cutZip, &errors, &complete);
        EXPECT_TRUE(entries.empty() || entries == (std::vector<std::pair<std::string, std::string>>{{"a", "first"}}))
            << cut;
        if (cut >= 22) EXPECT_TRUE(entries.empty()) << cut;  // the end record is gone
    }
}

// Sizes in the headers are the archive's word: a claimed size that the data cannot back is an
// error for that entry, never an allocation of the claimed size.
TEST(ZipMemoryReader, EntryWithLyingSizesIsSkipped)
{
    const std::string content(64, 'q');
    auto zip = chunkpack::makeZip({{"liar", textBytes(content)}, {"honest", textBytes("ok")}});
    ASSERT_TRUE(zip);
    Bytes bytes = *zip;
    // Central directory record of the first entry: signature PK\1\2, uncompressed size at +24.
    const std::uint8_t sig[] = {'P', 'K', 1, 2};
    auto it = std::search(bytes.begin(), bytes.end(), std::begin(sig), std::end(sig));
    ASSERT_NE(it, bytes.end());
    const std::uint32_t huge = 0x7fffffff;
    std::memcpy(&*(it + 24), &huge, 4);
    std::vector<std::string> errors;
    bool complete = false;
    auto entries = readAll(bytes, &errors, &complete);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "liar: uncompressed size not possible for its compressed size");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "honest");

    // A smaller lie passes the ratio check and is caught by the read.
    const std::uint32_t small = 65;
    std::memcpy(&*(it + 24), &small, 4);
    errors.clear();
    entries = readAll(bytes, &errors, &complete);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("liar: ", 0), 0u);
    ASSERT_EQ(entries.size(), 1u);
}

}  // namespace
