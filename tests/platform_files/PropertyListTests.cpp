/*
 * Checks that property lists in XML and binary form turn into Value trees and back, and that bad
 * input ends in an error text instead of a crash or a hang. Fixed lists in both forms, and one
 * built by libplist, are parsed and looked into by key and type. A sample tree goes through a file
 * and has to come back equal. The remaining tests feed in unwritable values, damaged bytes, and
 * lists nested or shared so deeply that plain recursion would fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <plist/plist.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NestedPropertyLists.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PropertyList.h"

using plat::Value;

namespace {

const char kXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>SDK_ChannelCode</key>
	<string>13</string>
	<key>SDK_Dylib_Digit_Version</key>
	<integer>120</integer>
	<key>Negative</key>
	<integer>-7</integer>
	<key>Dylib_Release</key>
	<true/>
	<key>Ratio</key>
	<real>0.25</real>
	<key>Blob</key>
	<data>AAH/</data>
	<key>Items</key>
	<array>
		<string>a &amp; b</string>
		<dict/>
	</array>
</dict>
</plist>
)";

// A binary list written byte for byte:
// {"SDK_Dylib_Version": "1.2.3", "list": [1, 2.5, <00ff>], "n": -5, "ok": true}
const unsigned char kBinary[] = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd4, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0a,
    0x0b, 0x5f, 0x10, 0x11, 0x53, 0x44, 0x4b, 0x5f, 0x44, 0x79, 0x6c, 0x69, 0x62, 0x5f, 0x56, 0x65,
    0x72, 0x73, 0x69, 0x6f, 0x6e, 0x54, 0x6c, 0x69, 0x73, 0x74, 0x51, 0x6e, 0x52, 0x6f, 0x6b, 0x55,
    0x31, 0x2e, 0x32, 0x2e, 0x33, 0xa3, 0x07, 0x08, 0x09, 0x10, 0x01, 0x23, 0x40, 0x04, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0xff, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfb,
    0x09, 0x08, 0x11, 0x25, 0x2a, 0x2c, 0x2f, 0x35, 0x39, 0x3b, 0x44, 0x47, 0x50, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51};

// The length is given because the bytes contain zeros, at which a view made from the pointer alone
// would end. The array is static, so the view stays valid.
std::string_view binaryFixture() {
    return {reinterpret_cast<const char*>(kBinary), sizeof kBinary};
}

// Values at the edges of what a round trip can lose. The negative integer is -(2^53 + 1), which a
// double cannot hold, so a detour through floating point would change it; "big" is the largest
// signed 64-bit integer. The text needs both UTF-8 and XML escaping, and empty data, arrays and
// dictionaries must not vanish.
Value sample() {
    return Value(plat::Dictionary{
        {"text", Value("héllo <&> \"q\"")},
        {"int", Value(std::int64_t{-9007199254740993})},
        {"big", Value(std::int64_t{9223372036854775807})},
        {"real", Value(1.5)},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"data", Value(plat::Data{0, 1, 2, 255})},
        {"empty", Value(plat::Data{})},
        {"list", Value(plat::Array{Value(1), Value("two"), Value(plat::Array{}), Value(plat::Dictionary{})})},
    });
}

}  // namespace

TEST(PropertyList, ReadsXml) {
    auto v = plat::parsePropertyList(kXml);
    ASSERT_TRUE(v) << v.error();
    ASSERT_NE(v->textAt("SDK_ChannelCode"), nullptr);
    EXPECT_EQ(*v->textAt("SDK_ChannelCode"), "13");
    EXPECT_EQ(v->integerAt("SDK_Dylib_Digit_Version"), 120);
    EXPECT_EQ(v->integerAt("Negative"), -7);
    EXPECT_EQ(v->find("Dylib_Release")->asBool(), true);
    EXPECT_EQ(v->find("Ratio")->asReal(), 0.25);
    // The base64 text of the XML arrives as raw bytes, a zero among them.
    EXPECT_EQ(*v->find("Blob")->asData(), (plat::Data{0x00, 0x01, 0xff}));
    const plat::Array* items = v->find("Items")->asArray();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 2u);
    // The entity &amp; has to be resolved to a single character.
    EXPECT_EQ(*(*items)[0].asText(), "a & b");
    EXPECT_TRUE((*items)[1].asDictionary()->empty());

    // Wrong types read as missing, never converted.
    EXPECT_EQ(v->integerAt("SDK_ChannelCode"), std::nullopt);
    // textAt gives a null pointer and the number readers an empty optional, so a caller sees a
    // wrong type just as it sees an absent key. Even true is not read as 1, nor the text "13" as
    // 13.
    EXPECT_EQ(v->textAt("SDK_Dylib_Digit_Version"), nullptr);
    EXPECT_EQ(v->find("Dylib_Release")->asInteger(), std::nullopt);
    EXPECT_EQ(v->find("Ratio")->asInteger(), std::nullopt);
}

TEST(PropertyList, ReadsBinaryWrittenByteForByte) {
    auto v = plat::parsePropertyList(binaryFixture());
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v->textAt("SDK_Dylib_Version"), "1.2.3");
    EXPECT_EQ(v->integerAt("n"), -5);
    EXPECT_EQ(v->find("ok")->asBool(), true);
    // One list mixes an integer, a real and data, so each element has to keep its own type.
    const plat::Array& list = *v->find("list")->asArray();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].asInteger(), 1);
    EXPECT_EQ(list[1].asReal(), 2.5);
    EXPECT_EQ(*list[2].asData(), (plat::Data{0x00, 0xff}));
}

TEST(PropertyList, ReadsBinaryMadeByLibplist) {
    plist_t dict = plist_new_dict();
    // The dictionary takes ownership of the new node, so the one plist_free below releases the
    // children too.
    plist_dict_set_item(dict, "version", plist_new_string("2.0"));
    plist_dict_set_item(dict, "count", plist_new_uint(3));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    // The encoded bytes are a separate buffer and outlive the tree; they are copied with their
    // length, since they may contain zeros, and then released with libplist's own function.
    plist_free(dict);
    ASSERT_NE(bin, nullptr);
    std::string bytes(bin, length);
    plist_to_bin_free(bin);

    TempFolder tmp;
    ASSERT_TRUE(plat::fs::writeFileAtomic(tmp / "info.plist", bytes));
    // The reader is not told which form the file has; it has to recognise the binary one from its
    // content.
    auto v = plat::readPropertyList(tmp / "info.plist");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v->textAt("version"), "2.0");
    EXPECT_EQ(v->integerAt("count"), 3);
}

TEST(PropertyList, WriteReadRoundTripThroughAFile) {
    TempFolder tmp;
    const std::string path = tmp / "round.plist";
    // sample() is built anew for the comparison below, so nothing but the file links the written
    // and the read tree.
    ASSERT_TRUE(plat::writePropertyList(path, sample()));
    auto back = plat::readPropertyList(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == sample());
    // Replacing keeps only the new list and leaves no temporary file.
    ASSERT_TRUE(plat::writePropertyList(path, Value(plat::Dictionary{{"k", Value("v")}})));
    EXPECT_EQ(*plat::readPropertyList(path)->textAt("k"), "v");
    EXPECT_EQ(plat::fs::list(tmp.path()).value(), std::vector<std::string>{"round.plist"});
    // The XML text is a real XML property list.
    auto xml = plat::toXmlPropertyList(Value(plat::Dictionary{{"k", Value("v")}}));
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<key>k</key>"), std::string::npos);
    EXPECT_NE(xml->find("<string>v</string>"), std::string::npos);
}

TEST(PropertyList, UnwritableValuesFailAndKeepTheOldFile) {
    TempFolder tmp;
    const std::string path = tmp / "keep.plist";
    ASSERT_TRUE(plat::writePropertyList(path, Value(plat::Dictionary{{"old", Value(1)}})));
    // An empty Value has no counterpart in a property list, so the whole write fails instead of
    // dropping the key.
    EXPECT_FALSE(plat::writePropertyList(path, Value(plat::Dictionary{{"null", Value()}})));
    // The explicit length 3 keeps the NUL inside the string; without it the text would end after
    // "a" and be writable.
    EXPECT_FALSE(plat::writePropertyList(path, Value(plat::Array{Value(std::string("a\0b", 3))})));
    // Both failures have to come before the file is replaced: it still reads as the list with
    // "old" = 1.
    EXPECT_EQ(plat::readPropertyList(path)->integerAt("old"), 1);
    // Missing parent folders are not created; the write fails.
    EXPECT_FALSE(plat::writePropertyList(tmp / "no/folder/x.plist", Value(1)));
}

TEST(PropertyList, CorruptOrMissingInputIsAnErrorResult) {
    // Each row fails at another point: no bytes, no list, a key without a value in an unclosed
    // dictionary, a binary list without its end, and one whose end is garbage. A binary list is
    // read from the 32-byte trailer at its end. Cutting the 125 bytes to 60 loses it, and in the
    // last row it consists of 0xff bytes, so its sizes and offsets are absurd.
    const std::string corrupt[] = {
        "",
        "not a plist at all",
        "<plist><dict><key>a</key></plist>",
        std::string(binaryFixture().substr(0, 60)),        // binary, cut short
        "bplist00" + std::string(40, '\xff'),             // binary magic, garbage after
    };
    for (const std::string& bytes : corrupt) {
        auto v = plat::parsePropertyList(bytes);
        EXPECT_FALSE(v) << "accepted: " << bytes;
        if (!v) {
            EXPECT_FALSE(v.error().empty());
        }
    }

    TempFolder tmp;
    auto missing = plat::readPropertyList(tmp / "absent.plist");
    ASSERT_FALSE(missing);
    // The parser knows only bytes, so the file reader has to put the path into the message, for an
    // absent file as for a damaged one further down.
    EXPECT_NE(missing.error().find("absent.plist"), std::string::npos) << missing.error();

    // A FIFO (say as a bundle's Info.plist) is refused at once, never waited on for a writer.
    ASSERT_EQ(::mkfifo((tmp / "Info.plist").c_str(), 0600), 0);
    auto fifo = plat::readPropertyList(tmp / "Info.plist");
    ASSERT_FALSE(fifo);
    EXPECT_NE(fifo.error().find("not a regular file"), std::string::npos) << fifo.error();

    // A readable file with unclosed XML: here the parsing fails, not the opening.
    ASSERT_TRUE(plat::fs::writeFileAtomic(tmp / "bad.plist", "<plist><array><integer>1</integer>"));
    auto bad = plat::readPropertyList(tmp / "bad.plist");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("bad.plist"), std::string::npos) << bad.error();
}

TEST(PropertyList, KeyWithANulCharacterIsRefusedNotACrash) {
    // {"\u00e9\0y": "a"} with the key stored as UTF-16: libplist alone aborts on it.
    const unsigned char bytes[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x63, 0x00, 0xe9,
        0x00, 0x00, 0x00, 0x79, 0x51, 0x61, 0x08, 0x0b, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14};
    // An abort inside libplist would end the whole test program, so the key has to be found before
    // libplist gets the bytes.
    auto v = plat::parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    EXPECT_FALSE(v);
}

// libplist reads binary lists and frees every list by recursion, a stack frame per level: a
// list nested deeper than the values hold is refused before it can exhaust the stack, in
// either form, however deep (the last rows crashed the process).
TEST(PropertyList, DeepNestingIsRefusedNotACrash) {
    // The full text is compared, so a list refused for another reason does not pass as a depth
    // check.
    const std::string deep = "not a property list: nested too deeply";
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;  // "" when it reads
    };
    // The limit lies between 257 and 258 levels, and it has to be the same for XML and binary,
    // arrays and dictionaries. In the loop row, object 0 is an array whose one element refers to
    // object 0 again; it has no finite depth, so the depth check has to end on it and leave the
    // refusal to libplist.
    const Case cases[] = {
        {"257 arrays in XML", qtest::nestedXmlList(257), ""},
        {"258 arrays in XML", qtest::nestedXmlList(258), deep},
        {"257 arrays in binary", qtest::nestedBinaryList(257), ""},
        {"258 arrays in binary", qtest::nestedBinaryList(258), deep},
        {"257 dictionaries in binary", qtest::nestedBinaryList(257, true), ""},
        {"258 dictionaries in binary", qtest::nestedBinaryList(258, true), deep},
        // libplist's own refusal of a loop.
        {"an array holding itself", qtest::binaryList({"\xa1" + qtest::objectRef(0)}),
         "not a property list: cannot be parsed"},
        {"200000 arrays in XML", qtest::nestedXmlList(200000), deep},
        {"200000 dictionaries in XML", qtest::nestedXmlList(200000, true), deep},
        {"200000 arrays in binary", qtest::nestedBinaryList(200000), deep},
        {"200000 dictionaries in binary", qtest::nestedBinaryList(200000, true), deep},
    };
    for (const Case& c : cases) {
        auto v = plat::parsePropertyList(c.bytes);
        // A list that reads counts as an empty error text, so one comparison covers both kinds of
        // row.
        EXPECT_EQ(v ? "" : v.error(), c.error) << c.what;
    }
}

// A binary list may hold one object in many places. Here the top array holds a chain of 200
// arrays, each holding the next one twice (2^200 paths), and a chain of 100 arrays that leads
// to the first one again: 301 levels deep along that path, refused at once.
TEST(PropertyList, SharedObjectsAreMeasuredOnce) {
    using qtest::objectRef;
    // A reference is an object's position in this vector, so the order of the pushes matters. The
    // marker byte a2 is an array of two, a1 of one, a0 of none. The top array, object 0, points to
    // both chains: 1 to 200 and 201 to 300.
    std::vector<std::string> objects{"\xa2" + objectRef(1) + objectRef(201)};
    for (std::uint32_t i = 1; i < 200; ++i) objects.push_back("\xa2" + objectRef(i + 1) + objectRef(i + 1));
    objects.push_back("\xa0");
    // Object 300 leads back to object 1. By way of object 1 directly the depth is 1 + 200 = 201,
    // which is allowed; by way of object 201 it is 1 + 100 + 200 = 301. A check that skips objects
    // already seen would miss the second figure, and one that walks each path would not end in
    // reasonable time, so the measured depth of an object has to be remembered and added.
    for (std::uint32_t i = 201; i <= 300; ++i) objects.push_back("\xa1" + objectRef(i < 300 ? i + 1 : 1));
    auto v = plat::parsePropertyList(qtest::binaryList(objects));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "not a property list: nested too deeply");
}
