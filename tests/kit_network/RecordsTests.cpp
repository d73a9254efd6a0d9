// The records: archive keys and copied fields.
#include <gtest/gtest.h>

#include "ZKDylibInfo.h"
#include "ZKGameInfoDM.h"

namespace {

// Sets seven fields to non-default values, so that each one the archive or the copy leaves out
// shows up as a change. The archive test counts six keys from this record; the download address is
// the seventh field.
std::shared_ptr<ZKSDKInfoDM> sdkInfo()
{
    auto s = std::make_shared<ZKSDKInfoDM>();
    s->setChannelCode(13);
    s->setSDKVersion("1.5.5");
    s->setSourceCode(2);
    s->setSubSource("sub");
    s->setJailBreakCode(1);
    s->setDylibVersion("2.0");
    s->setDylibDownloadUrl("https://cdn.invalid/d.zip");
    return s;
}

// Each value here differs from what the tests expect of a field that was not carried over (0,
// false, nullopt or an empty list). A new field needs such a value too, or its loss would go
// unnoticed.
std::shared_ptr<ZKGameInfoDM> fullGameInfo()
{
    auto g = std::make_shared<ZKGameInfoDM>();
    g->setAppId(5);
    g->setBundleId("com.quellan.game");
    g->setAppkey("key");
    g->setAppVersion("1.2");
    g->setUCST("ucst");
    g->setSDKInfo(sdkInfo());
    g->setUpdateStatus(3);
    g->setIsUpdateForce(true);
    g->setFilesize("12MB");
    g->setIpaUrl("https://x.invalid/a.ipa");
    g->setIconUrl("https://x.invalid/i.png");
    g->setBigIconUrl("https://x.invalid/b.png");
    g->setUpdateDesc("desc");
    auto v = std::make_shared<ZKGameVersionDM>();
    v->setHistoryVerson("1.1");
    g->setHistoryVersions({v});
    return g;
}

TEST(Records, GameInfoArchiveKeepsOnlyItsKeyedFields)
{
    plat::Dictionary coder;
    fullGameInfo()->encodeWithCoder(coder);
    std::vector<std::string> keys;
    for (auto& [k, v] : coder) keys.push_back(k);
    // The comparison is exact, so an added key fails as well as a missing one. The expected list
    // follows byte order, with capitals before small letters: "SDKInfo" comes first, and
    // "appVersion" precedes "appkey" because V sorts before k.
    EXPECT_EQ(keys, (std::vector<std::string>{"SDKInfo", "UCST", "appId", "appVersion", "appkey", "bundleId", "filesize"}));

    auto back = ZKGameInfoDM::initWithCoder(coder);
    EXPECT_EQ(back->appId(), 5);
    EXPECT_EQ(back->bundleId(), ZKText("com.quellan.game"));
    EXPECT_EQ(back->UCST(), ZKText("ucst"));
    EXPECT_EQ(back->appkey(), ZKText("key"));
    EXPECT_EQ(back->appVersion(), ZKText("1.2"));
    EXPECT_EQ(back->filesize(), ZKText("12MB"));
    ASSERT_TRUE(back->SDKInfo());
    EXPECT_EQ(back->SDKInfo()->JailBreakCode(), 1);
    // The remaining fields were set before encoding but have no key, so decoding leaves them at
    // their defaults: status 3 comes back as 0 and the force flag as false.
    EXPECT_EQ(back->updateStatus(), 0);
    EXPECT_FALSE(back->isUpdateForce());
    EXPECT_EQ(back->ipaUrl(), std::nullopt);
    EXPECT_EQ(back->iconUrl(), std::nullopt);
    EXPECT_EQ(back->bigIconUrl(), std::nullopt);
    EXPECT_EQ(back->updateDesc(), std::nullopt);
    EXPECT_TRUE(back->historyVersions().empty());
}

TEST(Records, SDKInfoArchivesJailBreakUnderItsArchiveKeyAndNoAddress)
{
    plat::Dictionary coder;
    sdkInfo()->encodeWithCoder(coder);
    // The archive key lacks the "l" of the accessor's name. The spelling is part of the archive
    // format, so both spellings are checked and a renamed key fails here.
    EXPECT_EQ(coder.count("JaiBreakCode"), 1u);
    EXPECT_EQ(coder.count("JailBreakCode"), 0u);
    EXPECT_EQ(coder.count("dylibDownloadUrl"), 0u);
    EXPECT_EQ(coder.size(), 6u);
    auto back = ZKSDKInfoDM::initWithCoder(coder);
    EXPECT_EQ(back->channelCode(), 13);
    EXPECT_EQ(back->sourceCode(), 2);
    EXPECT_EQ(back->subSource(), ZKText("sub"));
    EXPECT_EQ(back->dylibDownloadUrl(), std::nullopt);
}

TEST(Records, CopiesCarryOnlyTheCopiedFields)
{
    auto original = fullGameInfo();
    // The copy comes back through a base type; the cast also proves that its class was kept.
    auto copy = std::dynamic_pointer_cast<ZKGameInfoDM>(original->copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->updateStatus(), 0);
    EXPECT_FALSE(copy->isUpdateForce());
    EXPECT_EQ(copy->ipaUrl(), std::nullopt);
    EXPECT_TRUE(copy->historyVersions().empty());
    EXPECT_EQ(copy->appId(), 5);
    EXPECT_EQ(copy->appkey(), ZKText("key"));
    EXPECT_EQ(copy->filesize(), ZKText("12MB"));
    ASSERT_TRUE(copy->SDKInfo());
    EXPECT_NE(copy->SDKInfo(), original->SDKInfo());  // a copy, not the same record
    EXPECT_EQ(copy->SDKInfo()->SDKVersion(), ZKText("1.5.5"));
    EXPECT_EQ(copy->SDKInfo()->dylibDownloadUrl(), std::nullopt);

    ZKDylibInfo d;
    EXPECT_FALSE(d.isRelease());
    d.setVersion("2.0");
    d.setIsForced(true);
    auto dylibCopy = std::dynamic_pointer_cast<ZKDylibInfo>(d.copyWithZone());
    ASSERT_TRUE(dylibCopy);  // same class, nothing copied
    EXPECT_EQ(dylibCopy->version(), std::nullopt);
    EXPECT_FALSE(dylibCopy->isForced());
}

TEST(Records, RecordsWithoutKeysDecodeAsEmptyRecordsOfTheirOwnClass)
{
    // Whatever the coder holds, these records read nothing back, but keep their class.
    const plat::Dictionary coder{{"version", plat::Value("2.0")}, {"historyVerson", plat::Value("1.1")}};
    // Holding the result through the base type makes the cast below a real check of the class
    // created at run time.
    std::shared_ptr<ZKStaticBaseDataModel> dylib = ZKDylibInfo::initWithCoder(coder);
    auto asDylib = std::dynamic_pointer_cast<ZKDylibInfo>(dylib);
    ASSERT_TRUE(asDylib);
    EXPECT_EQ(asDylib->version(), std::nullopt);
    std::shared_ptr<ZKStaticBaseDataModel> version = ZKGameVersionDM::initWithCoder(coder);
    auto asVersion = std::dynamic_pointer_cast<ZKGameVersionDM>(version);
    ASSERT_TRUE(asVersion);
    EXPECT_EQ(asVersion->historyVerson(), std::nullopt);
}

}  // namespace
