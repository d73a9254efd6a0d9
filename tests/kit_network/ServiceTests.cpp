// The request protocol: packets against hand-written bytes, reply parsing, and the check
// flows against a loopback store server that speaks the packet format.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "LoopbackServer.h"
#include "PlainHttpSwitch.h"
#include "TestSupport.h"
#include "ZKGlobalConfig.h"
#include "ZKHttpOperationManager.h"
#include "ZKStaticNetService.h"
#include "ZKUtil.h"
#include "platform/runtime/Dispatch.h"
#include "platform/net/NetPolicy.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using qtest::Collector;
using qtest::Gate;
using qtest::LoopbackServer;

// Hand-built packet pieces (independent of the writer under test).
Bytes le16(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
// Low byte first: le32(13) gives 0D 00 00 00, the channel field of the packets below.
Bytes le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
// The closing zero byte is what ends a text in a packet, so text("") is one zero byte and not
// nothing.
Bytes text(const std::string& s) { Bytes b(s.begin(), s.end()); b.push_back(0); return b; }
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A reply: the length field (computed over the whole packet) then the parts.
Bytes reply(std::initializer_list<Bytes> parts)
{
    // The length field counts itself, hence the 4 added to the body. A reply of a command and a
    // status has a body of 6 bytes and a length of 10.
    Bytes body = cat(parts);
    return cat({le32(static_cast<std::uint32_t>(body.size() + 4)), body});
}
// The commands are kept in wire order, so 0xFEC00111 starts with 0x11. The two differ in that byte
// alone, which is what the wrong-command cases rely on.
const Bytes kAppCmd = {0x11, 0x01, 0xC0, 0xFE};
const Bytes kDylibCmd = {0x12, 0x01, 0xC0, 0xFE};

// The golden packets are built from these values, so a change here must be made in their bytes and
// lengths too. The two component versions stay unset; tests that need them set them on their own
// copy.
StoreRequestFacts sampleFacts()
{
    StoreRequestFacts f;
    f.appId = 5;
    f.bundleId = "com.a";
    f.baseBundleId = "";
    f.gameVersion = "1.0";
    f.appKey = "k";
    f.channelCode = 13;
    f.jailBreak = true;
    f.staticLibVersion = "1.5.5";
    f.staticLibSignIdentifier = "S";
    f.packedSystemVersion = 0x08040000;  // 8.4
    return f;
}

// The length adds up as four 4-byte fields, then 6 + 4 for the texts, 4 for the channel, 1 for the
// jail-break byte, 2 for the key, 1 for the empty text and 4 for the system: 38, or 0x26.
const Bytes kAppCheckGolden = {
    0x26, 0x00, 0x00, 0x00,              // length 38
    0x11, 0x01, 0xC0, 0xFE,              // 0xFEC00111
    0x07, 0x00, 0x00, 0x00,              // flags 3 | 4
    0x05, 0x00, 0x00, 0x00,              // appId
    0x63, 0x6F, 0x6D, 0x2E, 0x61, 0x00,  // "com.a"
    0x31, 0x2E, 0x30, 0x00,              // "1.0"
    0x0D, 0x00, 0x00, 0x00,              // channel 13
    0x01,                                // jail-broken
    0x6B, 0x00,                          // "k"
    0x00,                                // empty base bundle id
    0x00, 0x00, 0x04, 0x08,              // system 8.4
};

// Four 4-byte fields, texts of 6, 4, 6, 4, 1 and 2 bytes, one byte for the component kind and 4
// for the system make 44, or 0x2C.
const Bytes kDylibCheckGolden = {
    0x2C, 0x00, 0x00, 0x00,              // length 44
    0x12, 0x01, 0xC0, 0xFE,              // 0xFEC00112
    0x01, 0x00, 0x00, 0x00,              // flags 0 | 1
    0x05, 0x00, 0x00, 0x00,              // appId
    0x63, 0x6F, 0x6D, 0x2E, 0x61, 0x00,  // "com.a"
    0x31, 0x2E, 0x30, 0x00,              // "1.0"
    0x31, 0x2E, 0x35, 0x2E, 0x35, 0x00,  // kit version "1.5.5"
    0x32, 0x2E, 0x30, 0x00,              // fixed version "2.0"
    0x00,                                // no Documents copy
    0x53, 0x00,                          // sign identifier "S"
    0x02,                                // not the release component
    0x00, 0x01, 0x03, 0x0A,              // system 10.3.1
};

// The component call report of "login" with the remark "r", the Documents copy absent and the
// bundle copy at "2.0", no device key.
const Bytes kReportGolden = {
    0x32, 0x00, 0x00, 0x00,              // length 50
    0x13, 0x01, 0xC0, 0xFE,              // 0xFEC00113
    0x00, 0x00, 0x00, 0x00,              // flags 0
    0x05, 0x00, 0x00, 0x00,              // appId
    0x63, 0x6F, 0x6D, 0x2E, 0x61, 0x00,  // "com.a"
    0x31, 0x2E, 0x30, 0x00,              // "1.0"
    0x31, 0x2E, 0x35, 0x2E, 0x35, 0x00,  // kit version "1.5.5"
    0x32, 0x2E, 0x30, 0x00,              // component version "2.0" (the bundle copy's)
    0x0D, 0x00, 0x00, 0x00,              // channel 13
    0x01,                                // jail-broken
    0x6C, 0x6F, 0x67, 0x69, 0x6E, 0x00,  // method "login"
    0x00,                                // no device key
    0x72, 0x00,                          // remark "r"
};
// Built from pieces of 6, 26, 8 and 24 digits, 64 in all. The report test counts on that length.
const std::string kSampleDeviceKey = "433339" + std::string(26, '0') + "01000000" + std::string(24, '0');

// The Documents version is an empty text here and not nullopt, so the golden report also shows
// that an empty version counts as no copy and the bundle's "2.0" is written instead.
StoreRequestFacts reportFacts()
{
    StoreRequestFacts f = sampleFacts();
    f.docDylibVersion = "";
    f.bundleDylibVersion = "2.0";
    return f;
}

TEST(StorePackets, GamePackageCheckMatchesHandWrittenBytes)
{
    ZKStaticNetService service;
    auto p = service.checkAppUpdatePacket(sampleFacts());
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, kAppCheckGolden);
}

TEST(StorePackets, ComponentCheckMatchesHandWrittenBytes)
{
    ZKStaticNetService service;
    StoreRequestFacts f = sampleFacts();
    f.packedSystemVersion = 0x0A030100;  // 10.3.1
    // The absent Documents version still takes its place in the packet as a single zero byte;
    // leaving it out would shift each field after it.
    auto p = service.checkDylibUpdatePacket(f, std::nullopt, std::string("2.0"), false);
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, kDylibCheckGolden);
    auto release = service.checkDylibUpdatePacket(f, std::string(""), std::string("2.0"), true);
    ASSERT_TRUE(release);
    // The component kind sits just before the 4-byte system version, so it is the fifth byte from
    // the end whatever the texts before it measure. It is 0x01 for the release component and 0x02
    // in the golden packet.
    EXPECT_EQ((*release)[release->size() - 5], 0x01);
}

TEST(StorePackets, ComponentCallReportMatchesHandWrittenBytes)
{
    // The report of reportFacts() field by field, with the jail-break byte and the device key.
    auto handWritten = [](std::uint8_t jailBroken, const std::string& key) {
        // The fields stand in wire order, without the length, which is worked out from their sum
        // on the next line. That way the case with a device key gets a matching length without a
        // second table of bytes.
        const Bytes fields = cat({{0x13, 0x01, 0xC0, 0xFE}, le32(0), le32(5), text("com.a"), text("1.0"), text("1.5.5"),
                                  text("2.0"), le32(13), {jailBroken}, text("login"), text(key), text("r")});
        return cat({le32(static_cast<std::uint32_t>(fields.size() + 4)), fields});
    };
    // Checks the helper against the literal bytes before its output is used as the expected value.
    // ASSERT stops the test here, since the cases after it would mean nothing with a wrong helper.
    ASSERT_EQ(handWritten(0x01, ""), kReportGolden);
    struct Case {
        const char* what;
        bool jailBreak;
        std::string deviceKey;
        Bytes expected;
    };
    const Case cases[] = {
        {"jail-broken, no device key", true, "", kReportGolden},
        {"not jail-broken", false, "", handWritten(0x00, "")},
        // The key's 64 digits and zero in place of the empty text; 64 bytes longer.
        {"with a device key", true, kSampleDeviceKey, handWritten(0x01, kSampleDeviceKey)},
    };
    ZKStaticNetService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRequestFacts f = reportFacts();
        f.jailBreak = c.jailBreak;
        // The packet is compared whole, so the device key case also checks the length field: 50
        // bytes without the key become 114 with its 64 digits.
        auto p = service.reportDylibCallPacket(f, std::string("login"), c.deviceKey, std::string("r"));
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, c.expected);
    }
}

TEST(StorePackets, ComponentCallReportNamesTheCopyInUse)
{
    struct Case {
        const char* what;
        std::optional<std::string> doc, bundle;
        Bytes field;  // field 8 as written
    };
    // The order of choice is the Documents version if it is set and not empty, then the bundle's,
    // then an empty text. The second row sets an empty Documents version to tell "empty" from
    // "unset".
    const Case cases[] = {
        {"Documents copy first", std::string("3.1"), std::string("2.0"), text("3.1")},
        {"empty Documents version: the bundle's", std::string(""), std::string("2.0"), text("2.0")},
        {"only the Documents copy", std::string("3.1"), std::nullopt, text("3.1")},
        {"no copy at all", std::nullopt, std::nullopt, text("")},
    };
    ZKStaticNetService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRequestFacts f = sampleFacts();
        f.docDylibVersion = c.doc;
        f.bundleDylibVersion = c.bundle;
        auto p = service.reportDylibCallPacket(f, std::nullopt, "", std::nullopt);
        ASSERT_TRUE(p);
        const Bytes head = {0x13, 0x01, 0xC0, 0xFE, 0, 0, 0, 0, 5, 0, 0, 0};
        // The sum is the length field (4), the 12 bytes of head, "com.a" (6), "1.0" (4), "1.5.5"
        // (6), the version under test, the channel (4), the jail-break byte (1) and three empty
        // texts (3). For "3.1" that is 44, and for no copy at all 41.
        const Bytes expected = cat({le32(static_cast<std::uint32_t>(4 + head.size() + 6 + 4 + 6 + c.field.size() + 4 + 1 + 3)),
                                    head, text("com.a"), text("1.0"), text("1.5.5"), c.field, le32(13), {1}, text(""),
                                    text(""), text("")});
        EXPECT_EQ(*p, expected);
    }
}

TEST(StorePackets, SettingWithZeroByteOrTooLongIsNotSent)
{
    ZKStaticNetService service;
    StoreRequestFacts f = sampleFacts();
    // The explicit size of 10 keeps the zero byte and what follows it; a plain literal would end
    // at "k". On the wire the zero would end the key early and the rest would be read as the next
    // fields, so no packet may be built.
    f.appKey = std::string("k\0injected", 10);
    EXPECT_FALSE(service.checkAppUpdatePacket(f));
    f = sampleFacts();
    // The other ground for refusal is sheer length. The component check is used here so that both
    // packet kinds are seen to refuse a bad setting.
    f.bundleId = std::string(20000, 'b');
    EXPECT_FALSE(service.checkDylibUpdatePacket(f, std::nullopt, std::nullopt, true));
}

// ---- parsers

TEST(StoreReplies, GamePackageReplies)
{
    ZKStaticNetService service;
    // After status 0 come the force flag, app id, bundle id, version, file size, three addresses
    // and the description, then a history count of 2 followed by that many pairs of version and
    // text.
    const Bytes offer = reply({kAppCmd, le16(0), {1}, le32(77), text("com.b"), text("2.0"), text("12MB"),
                               text("https://x.invalid/a.ipa"), text("https://x.invalid/i.png"),
                               text("https://x.invalid/b.png"), text("新版本"), le32(2), text("1.0"), text("first"),
                               text("1.1"), text("second")});
    std::optional<NetError> err;
    // The last argument is the request flag, which tells the parser what was asked for. With 3 the
    // reply holds a bundle id; with 2, as in a later test, it does not.
    auto info = service.parseCheckAppUpdateData(offer, err, 3);
    ASSERT_TRUE(info);
    EXPECT_FALSE(err);
    EXPECT_EQ(info->updateStatus(), 0);
    EXPECT_TRUE(info->isUpdateForce());
    EXPECT_EQ(info->appId(), 77);
    EXPECT_EQ(info->bundleId(), ZKText("com.b"));
    EXPECT_EQ(info->appVersion(), ZKText("2.0"));
    EXPECT_EQ(info->filesize(), ZKText("12MB"));
    EXPECT_EQ(info->ipaUrl(), ZKText("https://x.invalid/a.ipa"));
    EXPECT_EQ(info->bigIconUrl(), ZKText("https://x.invalid/b.png"));
    EXPECT_EQ(info->updateDesc(), ZKText("新版本"));
    ASSERT_EQ(info->historyVersions().size(), 2u);
    // Checking the second entry and not the first shows that the reader stays in step from one
    // pair to the next.
    EXPECT_EQ(info->historyVersions()[1]->historyVerson(), ZKText("1.1"));
    EXPECT_EQ(info->historyVersions()[1]->gameDescription(), ZKText("second"));

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::int64_t> status;  // record with this status, or nullopt for an error
        std::int64_t code = 0;
        bool withText = true;
    };
    // The count 0xFFFFFFFF is -1 as a signed number. It is taken as no history, not as an error,
    // so the record is still returned with an empty list.
    const Bytes offerNoHistory = reply({kAppCmd, le16(0), {0}, le32(1), text("b"), text("v"), text(""), text(""),
                                        text(""), text(""), text(""), le32(0xFFFFFFFF)});
    // The length cases start from a packet of 10 bytes: 9 and 11 miss it by one, and 0xFFFFFFF6 is
    // -10, so a reader that dropped the sign would accept it. "Four bytes" has a matching length
    // but no room for a command. The count 0x7FFFFFFF must end in an error once the data runs out.
    const std::vector<Case> cases = {
        {"status 3 only", reply({kAppCmd, le16(3)}), 3},
        {"status -2 widened with sign", reply({kAppCmd, le16(0xFFFE)}), -2},
        {"status 1001", reply({kAppCmd, le16(1001)}), 1001},
        {"negative history count", offerNoHistory, 0},
        {"four bytes", {4, 0, 0, 0}, std::nullopt, -1},
        {"empty", {}, std::nullopt, -1},
        {"length one short", cat({le32(9), kAppCmd, le16(1)}), std::nullopt, -1},
        {"length one long", cat({le32(11), kAppCmd, le16(1)}), std::nullopt, -1},
        {"negative length", cat({le32(0xFFFFFFF6), kAppCmd, le16(1)}), std::nullopt, -1},
        {"other command", reply({kDylibCmd, le16(0)}), std::nullopt, -1, false},
        {"status cut", reply({kAppCmd, {0}}), std::nullopt, -1},
        {"payload cut in a text", reply({kAppCmd, le16(0), {0}, le32(1), {'a', 'b'}}), std::nullopt, -1},
        {"history count past the end", reply({kAppCmd, le16(0), {0}, le32(1), text("b"), text("v"), text(""), text(""),
                                              text(""), text(""), text(""), le32(0x7FFFFFFF), text("1")}),
         std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NetError> e;
        auto r = service.parseCheckAppUpdateData(c.bytes, e, 3);
        if (c.status) {
            ASSERT_TRUE(r);
            EXPECT_FALSE(e);
            EXPECT_EQ(r->updateStatus(), *c.status);
            // A status other than 0 carries no payload, yet it still gives a record and not an
            // error: the caller learns the status from the record, whose other fields stay unset.
            if (*c.status != 0) {
                EXPECT_EQ(r->bundleId(), std::nullopt);
                EXPECT_EQ(r->appVersion(), std::nullopt);
            } else {
                EXPECT_TRUE(r->historyVersions().empty());
            }
        } else {
            EXPECT_FALSE(r);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, c.code);
            // The two kinds of failure differ in their text: a reply with the wrong command has
            // the code -1 alone, while a malformed one also has a message.
            EXPECT_EQ(e->message.has_value(), c.withText);
            if (c.withText) { EXPECT_EQ(*e->message, "接口返回数据错误"); }
        }
    }
}

TEST(StoreReplies, GamePackageBundleIdFromSettingsWhenNotAsked)
{
    ZKStaticNetService service;
    // The parser needs the facts here because the reply leaves the bundle id out. It is filled in
    // from the settings, "com.a" in this case.
    service.setRequestFactsSource([] { return sampleFacts(); });
    // The first text after the app id is the version. A parser that expected a bundle id would
    // take "v" for it and shift each later text by one place, so the two checks below would both
    // fail.
    const Bytes offer = reply({kAppCmd, le16(0), {0}, le32(1), text("v"), text(""), text(""), text(""), text(""),
                               text(""), le32(0)});
    std::optional<NetError> e;
    auto r = service.parseCheckAppUpdateData(offer, e, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bundleId(), ZKText("com.a"));
    EXPECT_EQ(r->appVersion(), ZKText("v"));
}

TEST(StoreReplies, ComponentReplies)
{
    ZKStaticNetService service;
    std::optional<NetError> err;
    // The payload order is the force flag, version, file size, address and checksum text. The
    // release flag is not part of the reply and keeps its default of false.
    auto info = service.parseCheckDylibUpdateData(
        reply({kDylibCmd, le16(0), {1}, text("3.0"), text("1MB"), text("https://x.invalid/c.zip"), text("abc")}), err, 0);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isForced());
    EXPECT_FALSE(info->isRelease());
    EXPECT_EQ(info->version(), ZKText("3.0"));
    EXPECT_EQ(info->filesize(), ZKText("1MB"));
    EXPECT_EQ(info->downloadUrl(), ZKText("https://x.invalid/c.zip"));
    EXPECT_EQ(info->md5Code(), ZKText("abc"));

    // A text that is not UTF-8 is absent; the reply is still read.
    info = service.parseCheckDylibUpdateData(
        reply({kDylibCmd, le16(0), {0}, Bytes{0xC0, 0xAF, 0}, text("1"), text("u"), text("m")}), err, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version(), std::nullopt);
    // The last text is checked because it is read correctly only if the reader moved past the
    // whole unreadable one, including its closing zero.
    EXPECT_EQ(info->md5Code(), ZKText("m"));

    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t code;        // 0: no record and no error
        const char* message;
    };
    // Statuses are unsigned here, so 0xFFFF is 65535, whereas the game-package parser reads 0xFFFE
    // as -2. Malformed replies give 999 in place of -1. A status without a known text, such as 7,
    // still reports its number but leaves the message unset.
    const std::vector<Case> cases = {
        {"no update", reply({kDylibCmd, le16(1)}), 0, nullptr},
        {"status 2", reply({kDylibCmd, le16(2)}), 2, "bundleid不正确"},
        {"status 3", reply({kDylibCmd, le16(3)}), 3, "更新库不存在"},
        {"status 4", reply({kDylibCmd, le16(4)}), 4, "正版库不存在"},
        {"status 5", reply({kDylibCmd, le16(5)}), 5, "无效的数据"},
        {"status 6", reply({kDylibCmd, le16(6)}), 6, "渠道App不存在"},
        {"status 7", reply({kDylibCmd, le16(7)}), 7, nullptr},
        {"status 8", reply({kDylibCmd, le16(8)}), 8, "没有可用动态库"},
        {"status 0xFFFF read unsigned", reply({kDylibCmd, le16(0xFFFF)}), 65535, nullptr},
        {"four bytes", {4, 0, 0, 0}, 999, "接口返回数据错误"},
        {"length differs", cat({le32(100), kDylibCmd, le16(1)}), 999, "接口返回数据错误"},
        {"game-package command echoed", reply({kAppCmd, le16(0)}), 999, "接口调用错误"},
        {"payload cut", reply({kDylibCmd, le16(0), {0}, text("3.0")}), 999, "接口返回数据错误"},
        {"flag cut", reply({kDylibCmd, le16(0)}), 999, "接口返回数据错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NetError> e;
        auto r = service.parseCheckDylibUpdateData(c.bytes, e, 0);
        EXPECT_FALSE(r);
        // "No update" also returns a null record. A caller has to look at the error to tell it
        // from a failure, so the null alone decides nothing.
        if (c.code == 0) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(e->message.has_value(), c.message != nullptr);
        if (c.message && e->message) { EXPECT_EQ(*e->message, c.message); }
    }
}

TEST(StoreReplies, ComponentCallReportAnswers)
{
    const Bytes kReportCmd = {0x13, 0x01, 0xC0, 0xFE};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;  // nullptr: accepted
    };
    // Any status but 0 is a refusal with one and the same text; the number itself is not handed
    // on. An echoed command of another kind has its own text, so it can be told from a damaged
    // packet.
    const std::vector<Case> cases = {
        {"accepted", reply({kReportCmd, le16(0)}), nullptr},
        {"accepted, trailing bytes ignored", reply({kReportCmd, le16(0), {9, 9}}), nullptr},
        {"refused", reply({kReportCmd, le16(1)}), "提交调用日志失败"},
        {"refused with a negative status", reply({kReportCmd, le16(0xFFFF)}), "提交调用日志失败"},
        {"four bytes", {4, 0, 0, 0}, "接口返回数据错误"},
        {"empty", {}, "接口返回数据错误"},
        {"length differs", cat({le32(100), kReportCmd, le16(0)}), "接口返回数据错误"},
        {"status cut", reply({kReportCmd, {0}}), "接口返回数据错误"},
        {"component check echoed", reply({kDylibCmd, le16(0)}), "数据错误"},
        {"game-package check echoed", reply({kAppCmd, le16(0)}), "数据错误"},
    };
    ZKStaticNetService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NetError> e = NetError{};  // cleared by the parser
        service.parseReportDylibInvacationData(c.bytes, e);
        if (!c.message) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        // Refusals and malformed replies share the code -1, so the message is what tells them
        // apart.
        EXPECT_EQ(e->code, -1);
        EXPECT_EQ(e->message, std::optional<std::string>(c.message));
    }
}

TEST(StoreReplies, OversizedReplyIsRefusedUnread)
{
    ZKStaticNetService service;
    // One byte over the limit is the smallest size that must be refused.
    Bytes huge(ZKStaticNetService::kMaxReplyBytes + 1, 0);
    // The head states the true length and a valid "no update" status. Such a reply would otherwise
    // give no error at all, so the 999 below can come from the size limit alone.
    const Bytes head = cat({le32(static_cast<std::uint32_t>(huge.size())), kDylibCmd, le16(1)});
    std::copy(head.begin(), head.end(), huge.begin());
    std::optional<NetError> e;
    EXPECT_FALSE(service.parseCheckDylibUpdateData(huge, e, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 999);
}

TEST(StoreReplies, LengthCheckIsLogged)
{
    // The sink has to be in place before the parser runs, or the line is missed. Its destructor
    // puts the previous sink back.
    qtest::LogWatch log;
    ZKStaticNetService service;
    std::optional<NetError> e;
    // The packet states 100 but holds 4 + 4 + 2 = 10 bytes; the expected line shows both numbers,
    // the stated one first.
    service.parseCheckDylibUpdateData(cat({le32(100), kDylibCmd, le16(1)}), e, 0);
    EXPECT_TRUE(log.contains("[module:NET level:DEBUG] BuffLen:100 == dataLen:10"));
}

// ---- flows against a loopback store server

struct Result {
    // One record per callback, whichever of the two was called. On success the code stays 0; on
    // failure the record stays null.
    bool success = false;
    std::shared_ptr<ZKStaticBaseDataModel> record;
    std::int64_t code = 0;
    // Keeps just whether a message came, not its text. The test that compares texts uses its own
    // failure callback.
    bool hasMessage = false;
    plat::Dictionary userInfo;
};

// Runs the real request path: the service posts a packet to the loopback server, whose handler
// stores the body and sends back the bytes set by answerWith, and the service's callbacks put
// their arguments into `results`. Results pile up over a test, so later requests wait for a higher
// count.
class StoreFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        srv.server().Post("/i", [this](const httplib::Request& req, httplib::Response& res) {
            // The body is stored before any stall, so a request that times out is still counted as
            // sent.
            requests.add(Bytes(req.body.begin(), req.body.end()));
            // Waits before taking the lock. Holding it during a stall would block answerWith on
            // the test's thread.
            if (stall) gate.wait();
            std::lock_guard<std::mutex> l(m);
            res.status = httpStatus;
            res.set_content(std::string(answer.begin(), answer.end()), "application/octet-stream");
        });
        srv.start();
        service.setEndpoint(srv.base());
        // The service gets a plain pointer. The manager is declared before the service and so is
        // destroyed after it; keep that order.
        service.setOperationManager(&manager);
        // Fixed facts make the packets sent here comparable byte for byte with the golden ones.
        service.setRequestFactsSource([] { return sampleFacts(); });
        service.setTimeoutInterval(5);
    }
    void TearDown() override
    {
        // The order matters. The gate opens first so that a stalled handler can finish, then the
        // server stops, and last the queued work is drained, because the callbacks hold `this` and
        // would otherwise write into a fixture that is gone.
        gate.open();
        srv.stop();
        plat::waitGlobalIdle();
    }
    void answerWith(Bytes bytes, int status = 200)
    {
        // Body and status change under one lock, so a request cannot be answered with the new
        // bytes and the old status.
        std::lock_guard<std::mutex> l(m);
        answer = std::move(bytes);
        httpStatus = status;
    }
    ZKStaticNetService::SuccessBlock onSuccess()
    {
        return [this](std::shared_ptr<ZKStaticBaseDataModel> r, const plat::Dictionary& info) {
            results.add({true, std::move(r), 0, false, info});
        };
    }
    ZKStaticNetService::FailedBlock onFailure()
    {
        return [this](std::int64_t code, const std::optional<std::string>& message, const plat::Dictionary& info) {
            results.add({false, nullptr, code, message.has_value(), info});
        };
    }
    // Sends a component check and waits for its callback, the `index`-th of this test.
    Result checkDylib(std::size_t index = 0)
    {
        // Passes fixed versions and no user info; the statuses under test depend on the answer set
        // beforehand.
        service.checkDylibUpdateWithVersion(std::string("2.1"), std::string("2.0"), true, nullptr, onSuccess(), onFailure());
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // time-out the line below gives back a default Result, so that the index does not run past
        // the end.
        EXPECT_TRUE(results.waitFor(index + 1));
        auto all = results.items();
        return index < all.size() ? all[index] : Result{};
    }

    // The loopback endpoint is plain HTTP, so sending has to be allowed. As the first member it is
    // set up before the others and undone after them.
    qtest::PlainHttpSwitch plainHttp{true};
    LoopbackServer srv;
    ZKHttpOperationManager manager;
    ZKStaticNetService service;
    Collector<Bytes> requests;
    Collector<Result> results;
    Gate gate{qtest::kWait};
    // Atomic because the test's thread sets it while the handler reads it outside the lock.
    std::atomic<bool> stall{false};
    // Guards `answer` and `httpStatus`, which the test's thread writes and the server's handler
    // reads.
    std::mutex m;
    Bytes answer;
    int httpStatus = 200;
};

TEST_F(StoreFlow, GamePackageCheckSendsThePacketAndDeliversTheRecord)
{
    answerWith(reply({kAppCmd, le16(3)}), 500);  // the HTTP status is not looked at
    plat::Dictionary mine{{"caller", plat::Value("x")}};
    service.checkAppUpdateWithUserInfo(&mine, onSuccess(), onFailure());
    ASSERT_TRUE(results.waitFor(1));
    ASSERT_EQ(requests.items().size(), 1u);
    EXPECT_EQ(requests.items()[0], kAppCheckGolden);
    Result r = results.items()[0];
    ASSERT_TRUE(r.success);
    auto info = std::dynamic_pointer_cast<ZKGameInfoDM>(r.record);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->updateStatus(), 3);
    // The caller's entries come back together with an added "requestFlag". That is the 3 the
    // service asked with, not the 7 in the packet, which has a further bit set.
    EXPECT_EQ(r.userInfo.at("caller"), plat::Value("x"));
    EXPECT_EQ(r.userInfo.at("requestFlag").asInteger(), 3);
}

TEST_F(StoreFlow, GamePackageCheckFailuresCarryMinusOneOrTheTransportCode)
{
    // The first four bytes, "<htm", read as a length give 0x6D74683C, far from the 26 bytes that
    // arrived, so the length check turns the page down.
    answerWith(text("<html>not a packet</html>"));
    service.checkAppUpdateWithUserInfo(nullptr, onSuccess(), onFailure());
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_FALSE(results.items()[0].success);
    EXPECT_EQ(results.items()[0].code, -1);
    // The parser sets a text for a wrong length, but the check flow hands on the code alone.
    EXPECT_FALSE(results.items()[0].hasMessage);
    EXPECT_EQ(results.items()[0].userInfo.at("requestFlag").asInteger(), 3);
}

TEST_F(StoreFlow, ComponentCheckStatuses)
{
    struct Case { const char* name; Bytes answer; bool success; bool record; std::int64_t code; };
    // "No update" counts as a success with a null record, so a success callback must test the
    // record before using it.
    const std::vector<Case> cases = {
        {"offer", reply({kDylibCmd, le16(0), {0}, text("3.0"), text("1"), text("https://x.invalid/c.zip"), text("m")}), true, true, 0},
        {"no update", reply({kDylibCmd, le16(1)}), true, false, 0},
        {"status 7", reply({kDylibCmd, le16(7)}), false, false, 7},
        {"not a packet", text("Service Unavailable"), false, false, 999},
        {"empty body", {}, false, false, 999},
        {"wrong command", reply({kAppCmd, le16(1)}), false, false, 999},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        answerWith(c.answer);
        // The index picks the callback that belongs to this request, as earlier results are still
        // in the list.
        Result r = checkDylib(i);
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.record != nullptr, c.record);
        EXPECT_EQ(r.code, c.code);
        EXPECT_FALSE(r.hasMessage);
        // The flag is 0 for this check and is present even though the caller passed no user info.
        EXPECT_EQ(r.userInfo.at("requestFlag").asInteger(), 0);
    }
    // Work that is running may queue more work, so one wait might return before a second callback
    // has been made. Several rounds give a stray one the time to appear before the count is taken.
    for (int hop = 0; hop < 3; ++hop) plat::waitGlobalIdle();
    EXPECT_EQ(results.size(), cases.size());  // exactly one callback per request
}

TEST_F(StoreFlow, StallingServerTimesOut)
{
    stall = true;
    // Replaces the 5 seconds of SetUp. It has to stay well below the 10 seconds that checkDylib
    // waits for a callback, or the wait would end first.
    service.setTimeoutInterval(0.3);
    Result r = checkDylib();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, -1001);
}

TEST_F(StoreFlow, SettingThatCannotBeSentFailsWithoutARequest)
{
    service.setRequestFactsSource([] {
        StoreRequestFacts f = sampleFacts();
        // Four characters with a zero in second place, so the packet cannot be built. The failure
        // still has to arrive through the callback, and the server must see nothing.
        f.gameVersion = std::string("1\0.0", 4);
        return f;
    });
    Result r = checkDylib();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(requests.size(), 0u);
}

TEST_F(StoreFlow, DefaultFactsComeFromTheSettingsObjectAtSendTime)
{
    auto config = ZKGlobalConfig::share();
    ASSERT_TRUE(config);
    config->setAppId(4242);
    config->setAppKey(std::string("settings-key"));
    // Removing the fixed source that SetUp installed makes the service fall back to the settings
    // object, which was filled just above.
    service.setRequestFactsSource(nullptr);
    answerWith(reply({kAppCmd, le16(1)}));
    service.checkAppUpdateWithUserInfo(nullptr, onSuccess(), onFailure());
    ASSERT_TRUE(results.waitFor(1));
    ASSERT_EQ(requests.size(), 1u);
    // Each call of items() returns a new copy, so one is kept here; iterators from two calls would
    // belong to different vectors.
    const Bytes sent = requests.items()[0];
    ASSERT_GE(sent.size(), 20u);
    // The app id follows the length, the command and the flags, 4 bytes each, and so starts at
    // offset 12.
    EXPECT_EQ(Bytes(sent.begin() + 12, sent.begin() + 16), le32(4242));
    const Bytes key = text("settings-key");
    // The key is searched for because the texts before it vary in length with the settings. Its
    // closing zero is part of the search, so a longer key that merely starts the same does not
    // match.
    EXPECT_NE(std::search(sent.begin(), sent.end(), key.begin(), key.end()), sent.end());
    EXPECT_EQ(Bytes(sent.end() - 4, sent.end()), le32(ParseIOSVersion(ZKUtil::getSystemVersion().c_str())));
}

TEST_F(StoreFlow, ComponentCallReportAnswersReachTheCallbacks)
{
    const Bytes kReportCmd = {0x13, 0x01, 0xC0, 0xFE};
    struct Case {
        const char* name;
        Bytes answer;
        bool success;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"accepted", reply({kReportCmd, le16(0)}), true, std::nullopt},
        {"refused", reply({kReportCmd, le16(3)}), false, std::string("提交调用日志失败")},
        {"other command", reply({kDylibCmd, le16(0)}), false, std::string("数据错误")},
        {"not a packet", text("Service Unavailable"), false, std::string("接口返回数据错误")},
    };
    const plat::Dictionary mine{{"caller", plat::Value("x")}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        answerWith(c.answer);
        std::optional<std::string> message;
        service.reportDylibCallWithMethod(std::string("login"), std::string("r"), &mine, onSuccess(),
                                          [this, &message](std::int64_t code, const std::optional<std::string>& m,
                                                           const plat::Dictionary& info) {
                                              // Written before results.add, whose lock makes the
                                              // new value visible to the test's thread once
                                              // waitFor returns. The other way round, the text
                                              // could be read too early.
                                              message = m;
                                              results.add({false, nullptr, code, m.has_value(), info});
                                          });
        ASSERT_TRUE(results.waitFor(i + 1));
        const Result r = results.items()[i];
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.record, nullptr);
        EXPECT_EQ(r.code, c.success ? 0 : -1);
        // Unlike the two update checks, the report passes the parser's text on to the failure
        // callback.
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(r.userInfo, mine);  // passed on unchanged: no "requestFlag"
    }
    // What went out: the report's fields, with this device's key (none on this device).
    ASSERT_EQ(requests.size(), cases.size());
    const Bytes sent = requests.items()[0];
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(Bytes(sent.begin() + 4, sent.begin() + 8), kReportCmd);
    // The report ends with the method, the device key and the remark: 6 + 1 + 2 = 9 bytes, the
    // middle one being the empty key.
    EXPECT_EQ(Bytes(sent.end() - 9, sent.end()), cat({text("login"), text(""), text("r")}));
    for (int hop = 0; hop < 3; ++hop) plat::waitGlobalIdle();
    EXPECT_EQ(results.size(), cases.size());
}

TEST_F(StoreFlow, ComponentCallReportThatCannotBeSentFailsWithMinusOne)
{
    // An HTTP failure: the endpoint refuses plain HTTP.
    plat::net::setPlainHttpAllowedForTesting(false);
    service.reportDylibCallWithMethod(std::string("login"), std::nullopt, nullptr, onSuccess(), onFailure());
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_FALSE(results.items()[0].success);
    // The report turns a transport failure into -1, while the component check passes on the
    // transport's own code, -1002 for the same refusal.
    EXPECT_EQ(results.items()[0].code, -1);
    EXPECT_FALSE(results.items()[0].hasMessage);
    // No user info was given, so the dictionary is empty; the report adds no flag of its own.
    EXPECT_TRUE(results.items()[0].userInfo.empty());
    EXPECT_EQ(requests.size(), 0u);

    // A method that cannot go into a packet: no request either.
    plat::net::setPlainHttpAllowedForTesting(true);
    // The size of 6 keeps the zero inside the name. Plain HTTP is allowed again by now, so this
    // failure comes from the packet and not from the endpoint.
    service.reportDylibCallWithMethod(std::string("lo\0gin", 6), std::nullopt, nullptr, onSuccess(), onFailure());
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(results.items()[1].code, -1);
    EXPECT_EQ(requests.size(), 0u);
}

TEST_F(StoreFlow, PlainHttpEndpointRefusedUnlessAllowed)
{
    // Takes back what the fixture's switch allowed. The refusal comes before anything is sent,
    // which the empty request list confirms.
    plat::net::setPlainHttpAllowedForTesting(false);
    Result r = checkDylib();
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, -1002);
    EXPECT_EQ(requests.size(), 0u);
}

}  // namespace
