// The game-package manager: the install link, the ignore list, the package download and the
// update check against a loopback store.
#include <algorithm>
#include <string>
#include <vector>

#include <quellan/BuildSettings.h>

#include "DeliveryFixture.h"
#include "DeliveryServer.h"
#include "StorePackets.h"
#include "PlainHttpSwitch.h"
#include "ZKGameIpaManager.h"
#include "ZKStaticNetService.h"
#include "ZKStringUtil.h"
#include "platform/ui/Application.h"
#include "platform/base/Log.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/PropertyList.h"
#include "platform/base/UrlEscape.h"

namespace {

using qtest::DeliveryServer;

// Makes a new record on each call, so a test can change one field without touching another's.
// Names under .invalid never resolve; a test that really downloads must first set an address of
// the loopback server.
ZKGameInfoRef sampleRecord() {
    auto info = std::make_shared<ZKGameInfoDM>();
    info->setIpaUrl(std::string("https://dl.store.invalid/game/q.ipa"));
    info->setIconUrl(std::string("https://dl.store.invalid/game/icon.png"));
    info->setBigIconUrl(std::string("https://dl.store.invalid/game/icon-big.png"));
    info->setBundleId(std::string("com.quellan.game"));
    info->setAppVersion(std::string("2.1.0"));
    return info;
}

// The escaped query carried by an install link.
std::string queryOfLink(const std::string& link) {
    // The link is this head, the encoded query and ".plist", whose six characters are the 6 below.
    // The size test comes before the subtractions, which would wrap around on a shorter link. A
    // bad link comes back as a marked text, so the failed expectation prints it.
    const std::string head = std::string("itms-services://?action=download-manifest&url=") + QUELLAN_INSTALL_MANIFEST_HOST + "/c/";
    if (link.compare(0, head.size(), head) != 0 || link.size() < head.size() + 6 ||
        link.compare(link.size() - 6, 6, ".plist") != 0)
        return "<bad link " + link + ">";
    // Undoes the Base64 step alone. The percent escapes are still in the result, and the tests
    // below look at exactly those.
    auto decoded = ZKStringUtil::decodeBase64URLFormatToString(link.substr(head.size(), link.size() - head.size() - 6));
    return decoded.value_or("<undecodable>");
}

struct IpaEvent {
    std::string name;
    ZKGameInfoRef info;
    bool onMain;
};

class RecordingIpaDelegate : public XQGameIpaManagerDelegate {
public:
    void xqGameIpaManagerDidCheckUpdate(ZKGameIpaManager&, const ZKGameInfoRef& info) override { add("checked", info); }
    void xqGameIpaManagerDidFailedCheckUpdate(ZKGameIpaManager&) override { add("check failed", nullptr); }
    void xqGameIpaManagerDidDownloadling(ZKGameIpaManager&, const ZKGameInfoRef& info, const ZKDownloadTaskRef& task) override {
        lastTask = task;
        add("downloading", info);
    }
    void xqGameIpaManagerDidDownloadlingFailed(ZKGameIpaManager&, const ZKGameInfoRef& info) override { add("failed", info); }
    void xqGameIpaManagerDidDownloadlingSuccess(ZKGameIpaManager&, const ZKGameInfoRef& info) override { add("success", info); }

    std::vector<IpaEvent> events;
    ZKDownloadTaskRef lastTask;
    bool has(const std::string& name) const {
        return std::any_of(events.begin(), events.end(), [&](const IpaEvent& e) { return e.name == name; });
    }

private:
    // The thread is noted during the callback, because it cannot be found out once the test looks
    // at the events.
    void add(const std::string& name, ZKGameInfoRef info) { events.push_back({name, std::move(info), plat::RunLoop::isMainThread()}); }
};

class GameIpaManagerTest : public DeliveryTest {
protected:
    // The base class goes first, so the sandbox exists before the manager is made. The endpoint
    // belongs to a shared service, which makes it outlive the test; TearDown has to put it back.
    void SetUp() override {
        DeliveryTest::SetUp();
        ZKStaticNetService::share().setEndpoint(server.base());
        ZKStaticNetService::share().setTimeoutInterval(10);
        manager = std::make_unique<ZKGameIpaManager>();
        manager->setDelegate(delegate);
    }
    void TearDown() override {
        // The manager goes before the base class runs the remaining background work and removes
        // the sandbox, so nothing left over can report to it or find its folder missing.
        manager.reset();
        DeliveryTest::TearDown();
        ZKStaticNetService::share().setEndpoint(QUELLAN_STORE_ENDPOINT);
    }

    // The loopback server speaks plain HTTP, which the network policy can refuse, as a case of
    // PackageDownloadFailures shows.
    qtest::PlainHttpSwitch plainHttp{true};

    DeliveryServer server;
    std::shared_ptr<RecordingIpaDelegate> delegate = std::make_shared<RecordingIpaDelegate>();
    std::unique_ptr<ZKGameIpaManager> manager;
};

TEST_F(GameIpaManagerTest, InstallLinkForAFixedRecord) {
    EXPECT_EQ(ZKGameIpaManager::createServerPlistURL(*sampleRecord()),
              std::string("itms-services://?action=download-manifest&url=") + QUELLAN_INSTALL_MANIFEST_HOST +
                  "/c/aXRlbTAtdXJsPWh0dHBzOi8vZGwuc3RvcmUuaW52YWxpZC9nYW1lL3EuaXBhJml0ZW0xLXVybD1odHRwczovL2RsLnN0b3JlLmlu"
                  "dmFsaWQvZ2FtZS9pY29uLnBuZyZpdGVtMi11cmw9aHR0cHM6Ly9kbC5zdG9yZS5pbnZhbGlkL2dhbWUvaWNvbi1iaWcucG5nJm1ldGFk"
                  "YXRhLWJ1bmRsZS1pZGVudGlmaWVyPWNvbS5xdWVsbGFuLmdhbWUmbWV0YWRhdGEtYnVuZGxlLXZlcnNpb249Mi4xLjAmbWV0YWRhdGEt"
                  "a2luZD1zb2Z0d2FyZSZtZXRhZGF0YS10aXRsZT1RdWVsbGFuJm1ldGFkYXRhLXN1YnRpdGxlPVF1ZWxsYW4-.plist");
    std::string query = ZKGameIpaManager::installQuery(*sampleRecord());
    // Eight fields are joined by seven ampersands. The escaping test counts the same numbers to
    // show that no value has added or cut a field.
    EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 7);
    EXPECT_EQ(std::string(QUELLAN_INSTALL_MANIFEST_HOST).rfind("https://", 0), 0u);
}

TEST(AddressEscaping, WholeTextKeepsWhatMayStandInAnAddress) {
    struct Case {
        std::string in, out;
    };
    // Characters with a role in an address stay, the percent sign does not: "100%" becomes
    // "100%25", so escaping a text twice changes it twice. Text beyond ASCII is escaped byte by
    // byte in UTF-8. The last input needs its length of 4, or it would end at the zero byte.
    const Case cases[] = {
        {"azAZ09-_.!~*'();/?:@&=+$,#", "azAZ09-_.!~*'();/?:@&=+$,#"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"<>\"[]{}|\\^`", "%3C%3E%22%5B%5D%7B%7D%7C%5C%5E%60"},
        {"游", "%E6%B8%B8"},
        {std::string("a\0b\x7f", 4), "a%00b%7F"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::addingPercentEscapes(c.in), c.out) << c.in;
    // The second function works the other way round and escapes just the characters it is given,
    // so the space stays here.
    EXPECT_EQ(plat::percentEscapeCharacters("a&b=c#d%e+f g", "%&=#+"), "a%26b%3Dc%23d%25e%2Bf g");
}

TEST_F(GameIpaManagerTest, ValuesCannotAddOrCutFieldsOfTheQuery) {
    struct Case {
        const char* what;
        ZKText bundleId;
        const char* displayName;
        std::string expectedEscapedQueryPart;  // found in the escaped query
        const char* ipaUrl = nullptr;          // the package address, when not the sample's
    };
    // The expected texts follow from two steps. Separators inside a value are escaped first, then
    // the whole query is: & becomes %26 and then %2526. A percent sign is left alone by the first
    // step, so "b%c" ends as "b%25c", and %20 in an address ends as %2520. Undoing the outer step
    // therefore gives back the address as it was. Spaces and Chinese are escaped by the second
    // step alone.
    const Case cases[] = {
        {"ampersand and equals", std::string("a&metadata-kind=evil"), "Quellan",
         "metadata-bundle-identifier=a%2526metadata-kind%253Devil&"},
        {"hash, percent and plus", std::string("a#b%c+d"), "Quellan", "metadata-bundle-identifier=a%2523b%25c%252Bd&"},
        {"null field", std::nullopt, "Quellan", "metadata-bundle-identifier=&metadata-bundle-version"},
        {"spaces and Chinese in the name", std::string("com.q"), "我的 游戏",
         "metadata-title=%E6%88%91%E7%9A%84%20%E6%B8%B8%E6%88%8F&metadata-subtitle=%E6%88%91%E7%9A%84%20%E6%B8%B8%E6%88%8F"},
        {"ampersand in the name", std::string("com.q"), "A&B", "metadata-title=A%2526B&metadata-subtitle=A%2526B"},
        {"address already escaped", std::string("com.q"), "Quellan",
         "item0-url=https://dl.store.invalid/game/q%2520v2.ipa&", "https://dl.store.invalid/game/q%20v2.ipa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old sandbox is removed first. Assigning straight away would build the new one while
        // the old still stood, and run the old one's destructor afterwards.
        box.reset();
        box = std::make_unique<Sandbox>(plat::Dictionary{{"CFBundleDisplayName", plat::Value(c.displayName)}});
        auto record = sampleRecord();
        record->setBundleId(c.bundleId);
        if (c.ipaUrl) record->setIpaUrl(std::string(c.ipaUrl));
        const std::string escaped = queryOfLink(ZKGameIpaManager::createServerPlistURL(*record));
        EXPECT_NE(escaped.find(c.expectedEscapedQueryPart), std::string::npos) << escaped;
        // The counts hold for the null field too: its key and equals sign stay, with nothing
        // behind them.
        EXPECT_EQ(std::count(escaped.begin(), escaped.end(), '&'), 7) << escaped;
        EXPECT_EQ(std::count(escaped.begin(), escaped.end(), '='), 8) << escaped;
    }
}

TEST_F(GameIpaManagerTest, InstallOpensTheLink) {
    plat::Application::resetForTesting();
    manager->installGameUpdateIpa(*sampleRecord());
    ASSERT_EQ(plat::Application::shared().openedURLs().size(), 1u);
    EXPECT_EQ(plat::Application::shared().openedURLs()[0], ZKGameIpaManager::createServerPlistURL(*sampleRecord()));
    plat::Application::resetForTesting();
}

TEST_F(GameIpaManagerTest, IgnoreList) {
    // The two records differ in the version alone, so the list must go by that.
    auto v12 = sampleRecord(), v13 = sampleRecord();
    v12->setAppVersion(std::string("1.2"));
    v13->setAppVersion(std::string("1.3"));
    EXPECT_FALSE(manager->isGameUpdateIgnored(*v12));
    EXPECT_FALSE(manager->isGameUpdateIgnored(*v13));
    manager->ignoreGameUpdate(*v12);
    EXPECT_TRUE(manager->isGameUpdateIgnored(*v12));
    EXPECT_FALSE(manager->isGameUpdateIgnored(*v13));
    manager->ignoreGameUpdate(*v12);  // duplicates are kept
    auto list = plat::readPropertyList(documents() + "/updateIgnore.plist");
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->asArray());
    EXPECT_EQ(*list->asArray(), (plat::Array{plat::Value("1.2"), plat::Value("1.2")}));
    // It persists for a new manager.
    EXPECT_TRUE(ZKGameIpaManager().isGameUpdateIgnored(*v12));

    // An unreadable list counts as empty and is replaced by a good one.
    ASSERT_TRUE(plat::fs::writeFileAtomic(documents() + "/updateIgnore.plist", "<plist><array><string>1."));
    // The file was cut off inside its first entry, so even the version ignored earlier counts as
    // not ignored.
    EXPECT_FALSE(manager->isGameUpdateIgnored(*v12));
    manager->ignoreGameUpdate(*v13);
    EXPECT_TRUE(manager->isGameUpdateIgnored(*v13));
    // The new list started empty, so 1.3 is its one entry and the old 1.2 entries are gone for
    // good.
    EXPECT_FALSE(manager->isGameUpdateIgnored(*v12));
}

TEST_F(GameIpaManagerTest, DownloadTaskNamesAndTag) {
    auto record = sampleRecord();
    auto task = ZKGameIpaManager::taskForGameInfo(record);
    // The file name depends on the address alone, so a later download of the same address finds
    // the same two files. MD5 written in hex has 32 characters.
    const std::string md5 = ZKStringUtil::md5("https://dl.store.invalid/game/q.ipa");
    EXPECT_EQ(md5.size(), 32u);
    EXPECT_EQ(task->urlStr(), "https://dl.store.invalid/game/q.ipa");
    EXPECT_EQ(task->destinationPath(), documents() + "/" + md5);
    EXPECT_EQ(task->cachePath(), documents() + "/" + md5 + "_tmp");
    EXPECT_EQ(task->tag(), 11);
    auto info = task->info();
    // The count is checked first because operator[] would add an empty entry for a missing key.
    // any_cast needs the exact type that was stored and throws for any other.
    ASSERT_EQ(info.count("game"), 1u);
    EXPECT_EQ(std::any_cast<ZKGameInfoRef>(info["game"]), record);
    EXPECT_EQ(manager->downloadManager().maxTaskCount(), 1);
    EXPECT_EQ(manager->downloadManager().retryCount(), 1);
    EXPECT_EQ(manager->downloadManager().connectTimeout(), 60);
}

TEST_F(GameIpaManagerTest, PackageDownloadReportsProgressAndSuccess) {
    const std::string body(300 * 1024, 'p');
    server.putFile("q.ipa", body);
    auto record = sampleRecord();
    record->setIpaUrl(server.url("/files/q.ipa"));
    manager->downloadGameIpa(record);
    // Waiting for either ending lets a failed download stop the test at once instead of after the
    // full time limit.
    ASSERT_TRUE(waitFor([&] { return delegate->has("success") || delegate->has("failed"); }));
    ASSERT_TRUE(delegate->has("success"));
    EXPECT_TRUE(delegate->has("downloading"));
    for (const auto& e : delegate->events) {
        // Compares pointers: the delegate must get the very record that was passed in, not an
        // equal one.
        EXPECT_EQ(e.info, record) << e.name;
        EXPECT_TRUE(e.onMain) << e.name;
    }
    auto stored = plat::fs::readFile(documents() + "/" + ZKStringUtil::md5(*record->ipaUrl()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), body.size());
}

TEST_F(GameIpaManagerTest, PackageDownloadFailures) {
    struct Case {
        const char* what;
        bool plainHttpAllowed;
        std::string path;
    };
    const Case cases[] = {
        {"404", true, "/files/missing.ipa"},
        {"plain http refused", false, "/files/q.ipa"},
    };
    server.putFile("q.ipa", "package");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A "failed" left from the case before would end the wait below at once.
        delegate->events.clear();
        plat::net::setPlainHttpAllowedForTesting(c.plainHttpAllowed);
        auto record = sampleRecord();
        // The first path was never registered, so the server answers 404. The second file does
        // exist, which leaves the policy as the reason for its failure.
        record->setIpaUrl(server.url(c.path));
        manager->downloadGameIpa(record);
        ASSERT_TRUE(waitFor([&] { return delegate->has("success") || delegate->has("failed"); }));
        ASSERT_TRUE(delegate->has("failed"));
        EXPECT_EQ(delegate->events.back().info, record);
        EXPECT_FALSE(plat::fs::exists(documents() + "/" + ZKStringUtil::md5(*record->ipaUrl())));
    }
}

TEST_F(GameIpaManagerTest, SecondDownloadOfTheSameAddressIsIgnoredWhileTheFirstRuns) {
    const std::string body(200 * 1024, 'p');
    server.putFile("q.ipa", body);
    // The reply stops after 102400 of its 204800 bytes, so the first download is certain to be
    // running when the second is asked for, however fast the machine is.
    server.stallNextAt(body.size() / 2);
    auto record = sampleRecord();
    record->setIpaUrl(server.url("/files/q.ipa"));
    manager->downloadGameIpa(record);
    ASSERT_TRUE(server.waitUntilStalled());
    manager->downloadGameIpa(record);
    EXPECT_EQ(manager->downloadManager().taskArray().size(), 1u);
    // Cancelling keeps both files and nothing more is heard of the download.
    manager->cancelDownload(record);
    EXPECT_TRUE(manager->downloadManager().taskArray().empty());
    // Ends the server's wait, and settle() then runs what is left. A cancelled download that still
    // reported would be seen here.
    server.release();
    settle();
    EXPECT_FALSE(delegate->has("success"));
    EXPECT_FALSE(delegate->has("failed"));
    // One request in total: the second call was dropped before it reached the network, not queued
    // for later.
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(GameIpaManagerTest, CheckDeliversTheRecordOrTheFailureOnTheMainThread) {
    using namespace qtest;
    server.answerStore(store::statusReply(store::kGamePackageCheck, 1));
    manager->checkGameUpdate();
    ASSERT_TRUE(waitFor([&] { return !delegate->events.empty(); }));
    ASSERT_EQ(delegate->events.size(), 1u);
    EXPECT_EQ(delegate->events[0].name, "checked");
    ASSERT_TRUE(delegate->events[0].info);
    EXPECT_EQ(delegate->events[0].info->updateStatus(), 1);
    EXPECT_TRUE(delegate->events[0].onMain);
    ASSERT_EQ(server.packets().size(), 1u);
    // The first four bytes are the packet's length and the next four its command, which must be
    // the one for the game package.
    EXPECT_EQ(server.packets()[0].substr(4, 4), kAppCheck);

    delegate->events.clear();
    // The server still answers with status 200, so the failure has to come from reading the packet
    // and not from HTTP.
    server.answerStore("not a packet");
    manager->checkGameUpdate();
    ASSERT_TRUE(waitFor([&] { return !delegate->events.empty(); }));
    EXPECT_EQ(delegate->events[0].name, "check failed");
    EXPECT_TRUE(delegate->events[0].onMain);
}

TEST_F(GameIpaManagerTest, NothingArrivesAfterTheManagerIsGone) {
    using namespace qtest;
    // Started before the request, since the line that marks the request's end is looked for in
    // this capture.
    plat::LogCapture log;
    server.answerStore(store::statusReply(store::kGamePackageCheck, 1));
    manager->checkGameUpdate();
    manager.reset();
    // The request ends (its operation goes) after its completion was handed to the main queue.
    ASSERT_TRUE(waitFor([&] { return log.contains("-[ZKHttpRequestOperation dealloc]"); }));
    // The completion is waiting in the main queue by now, and running it must find the manager
    // gone. Without the wait above, an empty event list could simply mean that the answer had not
    // come yet.
    settle();
    EXPECT_TRUE(delegate->events.empty());
}

}  // namespace
