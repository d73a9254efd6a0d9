// The component update: the check against a loopback store, the download of a real archive
// from a loopback server, the MD5 comparison, the unpacking into Documents/"tmp" and the
// verification of what was unpacked; bad archives of every kind; pause and resume.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <quellan/BuildSettings.h>

#include "DeliveryFixture.h"
#include "DeliveryServer.h"
#include "FileSizeLimit.h"
#include "StorePackets.h"
#include "PlainHttpSwitch.h"
#include "StoreFacts.h"
#include "TempFolder.h"
#include "ComponentArchive.h"
#include "ZipBuilder.h"
#include "ZKDylibManager.h"
#include "ZKGlobalConfig.h"
#include "ZKStaticNetService.h"
#include "platform/files/Crypto.h"
#include "platform/base/Log.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/PropertyList.h"
#include "platform/services/UserDefaults.h"

namespace {

using namespace qtest;
using qtest::ComponentCode;
using qtest::ComponentSpec;

// The archive's root folder must have exactly this name, letter case included: the bad-archive
// cases below end in a failed update for "Other.framework" and for the same name in lower case.
constexpr char kRoot[] = "XQAppPlatformKitDylib.framework";

// Writes an archive holding a component copy under `root`, plus any extra entries.
void writeComponentArchive(const std::string& path, const ComponentSpec& component, const std::string& root = kRoot,
                           const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    // The builder is a local, so it is gone before a caller reads the finished file.
    qtest::ZipBuilder zip(path);
    qtest::addComponentEntries(zip, component, root);
    // Extra names go in exactly as given, without the root folder in front, which is how a test
    // can add an entry such as "../escape" or an absolute path.
    for (const auto& [name, bytes] : extra) zip.add(name, bytes);
}

// The update compares this text letter by letter: the same digest in upper case is refused in the
// bad-archive cases.
std::string md5Hex(const std::string& bytes) { return plat::crypto::toHex(plat::crypto::md5(bytes)); }

// Every path under `root`, relative, except those under `skip` (relative too).
std::set<std::string> treeOf(const std::string& root, const std::string& skip) {
    // With the error code overloads a missing root gives an empty set, and an error on the way
    // ends the walk instead of throwing.
    std::set<std::string> out;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        // The slash keeps the match to whole path parts. With skip "Documents/tmp",
        // "Documents/tmp/a" is left out, but "Documents/tmp.unpacking" is listed and so shows up
        // in a comparison.
        if (rel == skip || rel.rfind(skip + "/", 0) == 0) continue;
        out.insert(rel);
    }
    return out;
}

// Turns each manager callback into a named event, together with whether it came on the main
// thread, and keeps the latest arguments. The tests wait on the event list and then compare the
// folded sequence.
class RecordingDylibDelegate : public ZKDylibManagerDelegate {
public:
    struct Event {
        std::string name;
        bool onMain;
    };
    void dylibManagerDidCheckUpdateSuccess(ZKDylibManager&, bool hasUpdate, const std::shared_ptr<ZKDylibInfo>& info) override {
        // Arguments are stored before the event is added, so whoever sees the event in the list
        // finds the values that belong to it.
        checkedHasUpdate = hasUpdate;
        // Null when there is no update; it overwrites an earlier record, so a test that needs the
        // earlier one keeps its own pointer.
        checkedInfo = info;
        add("checked");
    }
    void dylibManagerDidCheckUpdateFailed(ZKDylibManager&, std::int64_t code) override {
        failedCode = code;
        add("check failed");
    }
    void dylibManagerDownloading(ZKDylibManager&, const std::shared_ptr<ZKDylibInfo>& info, const ZKDownloadTaskRef& task) override {
        downloadingInfo = info;
        // Kept so that a test can follow the received size during a download and read the address
        // and paths afterwards.
        lastTask = task;
        add("downloading");
    }
    void dylibManagerWillReplaceDylib(ZKDylibManager&) override { add("will replace"); }
    void dylibManagerDidUpdateSuccess(ZKDylibManager&) override { add("updated"); }
    void dylibManagerDidUpdateFailed(ZKDylibManager&) override { add("update failed"); }

    // The event names with runs of "downloading" folded into one.
    std::vector<std::string> sequence() const {
        // The number of progress callbacks depends on how the bytes arrive, so it can't be
        // compared. Only neighbours fold: checked, downloading, downloading, will replace becomes
        // checked, downloading, will replace, while a "downloading" after another event is kept.
        std::vector<std::string> out;
        for (const auto& e : events)
            if (!(e.name == "downloading" && !out.empty() && out.back() == "downloading")) out.push_back(e.name);
        return out;
    }
    bool has(const std::string& name) const {
        return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.name == name; });
    }
    // Stays true until the events are cleared. A test that runs a second update after a finished
    // one must clear them first, or its wait returns at once on the old ending. A failed check is
    // not an ending.
    bool ended() const { return has("updated") || has("update failed"); }
    // Also true for an empty list, so it says something only beside a check that events came.
    bool allOnMain() const {
        return std::all_of(events.begin(), events.end(), [](const Event& e) { return e.onMain; });
    }

    // Clearing this list starts a new run for has(), ended() and sequence(); the fields below keep
    // their last values.
    std::vector<Event> events;
    bool checkedHasUpdate = false;
    std::shared_ptr<ZKDylibInfo> checkedInfo, downloadingInfo;
    std::int64_t failedCode = 0;
    ZKDownloadTaskRef lastTask;

private:
    // The thread is asked here, inside the callback, because later the test could only learn about
    // its own thread.
    void add(const std::string& name) { events.push_back({name, plat::RunLoop::isMainThread()}); }
};

// Joins a manager, a recording delegate and a loopback server that plays both the store and the
// file host. The net service is shared by the whole process, so its endpoint and facts source are
// set for each test and put back afterwards.
class ComponentUpdate : public DeliveryTest {
protected:
    void SetUp() override {
        DeliveryTest::SetUp();
        auto& service = ZKStaticNetService::share();
        service.setEndpoint(server.base());
        service.setTimeoutInterval(10);
        // Fixed facts make the request packets repeatable, so a test can compare them byte for
        // byte.
        service.setRequestFactsSource([] { return qtest::fixedStoreFacts(); });
        manager = std::make_shared<ZKDylibManager>();
        manager->setDelegate(delegate);
    }
    void TearDown() override {
        // A test may end while the server still holds back half a reply, for instance after a
        // failed ASSERT. Letting it go first keeps the rest of the clean-up from meeting a stalled
        // connection.
        server.release();
        manager.reset();
        DeliveryTest::TearDown();
        auto& service = ZKStaticNetService::share();
        service.setEndpoint(QUELLAN_STORE_ENDPOINT);
        // With an empty source the service builds its facts from the settings object again, as the
        // call report test below relies on.
        service.setRequestFactsSource({});
    }

    // The loopback server speaks plain http, which the network policy can refuse;
    // FailedDownloadIsReported turns the permission off to show that.
    qtest::PlainHttpSwitch plainHttp{true};

    // The store offers the archive served under `name` with this announced MD5.
    void offer(const std::string& name, const std::string& md5, const std::string& version = "2.0") {
        // This only changes what the store will answer. The manager learns of the offer at the
        // next check.
        server.answerStore(*store::componentOfferReply({false, version, "1MB", server.url("/files/" + name), md5}));
    }
    // Checks and waits for the answer.
    void check() {
        // Waiting for a longer list, not for a certain name, lets a repeated check wait for its
        // own answer and lets a failed check end the wait too.
        const std::size_t before = delegate->events.size();
        manager->checkDylibUpdate();
        ASSERT_TRUE(waitFor([&] { return delegate->events.size() > before; }));
    }
    // Serves the archive file at `archive`, offers it and runs check + update to the end.
    void updateWith(const std::string& archive, std::string md5 = {}) {
        const std::string bytes = qtest::fileText(archive);
        // An empty MD5 stands for the right one; a test passes its own to announce something else.
        if (md5.empty()) md5 = md5Hex(bytes);
        server.putFile("c.zip", bytes);
        offer("c.zip", md5);
        check();
        ASSERT_EQ(delegate->sequence().back(), "checked");
        // No archive is named here: the manager downloads the record that the check just before
        // has left in lastVersionDylib().
        manager->updateLastVersionDylib();
        ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
        // The final callback ends the wait above; this lets queued work finish before the caller
        // looks at the disk.
        settle();
    }
    // Offers `bytes`, checks and starts the download, which the server stops half-way; returns
    // once part of it has arrived.
    void downloadUntilStalledHalfWay(const std::string& bytes) {
        server.putFile("c.zip", bytes);
        offer("c.zip", md5Hex(bytes));
        check();
        // Set only after the check, so that the next reply, the one that stalls, is the archive
        // and not the store's answer. 262144 bytes stall at 131072.
        server.stallNextAt(bytes.size() / 2);
        manager->updateLastVersionDylib();
        ASSERT_TRUE(server.waitUntilStalled());
        // The server having sent half does not mean the client has taken any of it, so the task's
        // own count is awaited too. The ASSERTs leave only this helper, which is why callers wrap
        // it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitFor([&] { return delegate->lastTask && delegate->lastTask->curSize() > 0; }));
    }
    // The finished archive and the partial file below have fixed names whatever the offer's
    // address is. DownloadsUnpacksAndVerifiesTheUpdate holds the manager's task to both paths.
    std::string archivePath() const { return documents() + "/XQAppPlatformKitDylib.framework.zip"; }
    std::string cachePath() const { return documents() + "/update.cache"; }

    DeliveryServer server;
    std::shared_ptr<RecordingDylibDelegate> delegate = std::make_shared<RecordingDylibDelegate>();
    std::shared_ptr<ZKDylibManager> manager;
    // Lies outside the sandbox home, so the archives built here do not appear in the trees
    // compared before and after an update.
    TempFolder work{"delivery-archives"};
};

// Each case lays out the copies and the switch file, runs one check and compares the packet sent
// with one built from the expected values. The packet builder is the service's own, so this tests
// which values are chosen, not the byte layout.
TEST_F(ComponentUpdate, CheckSendsTheCopiesVersionsAndTheChannel) {
    struct Case {
        const char* what;
        std::optional<std::string> doc, bundle;
        // Without the file the channel is release. Once the file exists, release needs a
        // "Dylib_Release" that reads as true.
        std::optional<plat::Value> checkList;  // "sdk_dylib_check.plist" in Documents
        // A missing Documents copy is sent as an empty text, but a missing bundle copy as no value
        // at all, hence the two different types.
        std::string sentDoc;
        std::optional<std::string> sentBundle;
        bool release;
    };
    // The switch rows cover the value's type: true, 1 and "YES" mean release, while false, 0,
    // "no", a missing key and an array in place of the dictionary mean test.
    const Case cases[] = {
        {"no copies, no switch", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, true},
        {"both copies", std::string("1.2"), std::string("1.0"), std::nullopt, "1.2", std::string("1.0"), true},
        {"switch to release", std::nullopt, std::string("1.0"),
         plat::Value(plat::Dictionary{{"Dylib_Release", plat::Value(true)}}), "", std::string("1.0"), true},
        {"switch to test", std::nullopt, std::nullopt, plat::Value(plat::Dictionary{{"Dylib_Release", plat::Value(false)}}), "",
         std::nullopt, false},
        {"switch without its key", std::nullopt, std::nullopt, plat::Value(plat::Dictionary{}), "", std::nullopt, false},
        {"switch as integer 1", std::nullopt, std::nullopt,
         plat::Value(plat::Dictionary{{"Dylib_Release", plat::Value(1)}}), "", std::nullopt, true},
        {"switch as integer 0", std::nullopt, std::nullopt,
         plat::Value(plat::Dictionary{{"Dylib_Release", plat::Value(0)}}), "", std::nullopt, false},
        {"switch as the text YES", std::nullopt, std::nullopt,
         plat::Value(plat::Dictionary{{"Dylib_Release", plat::Value("YES")}}), "", std::nullopt, true},
        {"switch as the text no", std::nullopt, std::nullopt,
         plat::Value(plat::Dictionary{{"Dylib_Release", plat::Value("no")}}), "", std::nullopt, false},
        {"switch that is not a dictionary", std::nullopt, std::nullopt, plat::Value(plat::Array{plat::Value(true)}), "",
         std::nullopt, false},
    };
    // Status 1 means no update. One answer serves all cases, since only the request is looked at.
    server.answerStore(store::statusReply(store::kComponentCheck, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one sandbox, so what the previous case laid out must go first, or a case
        // without copies would send old versions.
        plat::fs::removeTree(docFolder());
        plat::fs::removeTree(bundleFolder());
        plat::fs::removeFile(documents() + "/sdk_dylib_check.plist");
        if (c.doc) qtest::writeComponentFolder(docFolder(), {c.doc});
        if (c.bundle) qtest::writeComponentFolder(bundleFolder(), {c.bundle});
        if (c.checkList) {
            ASSERT_TRUE(plat::writePropertyList(documents() + "/sdk_dylib_check.plist", *c.checkList));
        }
        EXPECT_EQ(manager->dylibTypeToCheckFromConfig(), c.release);
        // Counted before the check so that the test below proves exactly one packet was sent, and
        // that back() is that one.
        const std::size_t sent = server.packets().size();
        check();
        ASSERT_EQ(server.packets().size(), sent + 1);
        auto expected = ZKStaticNetService::share().checkDylibUpdatePacket(qtest::fixedStoreFacts(), c.sentDoc, c.sentBundle, c.release);
        ASSERT_TRUE(expected);
        EXPECT_EQ(server.packets().back(), std::string(expected->begin(), expected->end()));
    }
}

// The component call report as the store receives it: built from what the settings object
// holds when it is sent and from this device's key, against bytes written by hand. Whatever the
// answer, the manager tells its delegate nothing.
TEST_F(ComponentUpdate, CallReportCarriesTheSettingsObjectsFactsAndItsAnswerIsNotActedOn) {
    auto config = ZKGlobalConfig::share();
    ASSERT_TRUE(config);
    // The game's settings for this test; the process's own come back afterwards.
    struct Restore {
        // Run from a destructor, so the settings also come back when an ASSERT leaves the test
        // early. The captures copy the old values here, before the setters below change them.
        std::function<void()> put;
        ~Restore() { put(); }
    } restore{[config, appId = config->appId(), bundleId = config->bundleId(), gameVersion = config->gameVersion(),
               channel = config->channelCode(), jailBreak = config->jailBreak(), doc = config->docDylibVersion(),
               bundle = config->bundleDylibVersion()] {
        config->setAppId(appId);
        config->setBundleId(bundleId);
        config->setGameVersion(gameVersion);
        config->setChannelCode(channel);
        config->setJailBreak(jailBreak);
        config->setDocDylibVersion(doc);
        config->setBundleDylibVersion(bundle);
        plat::UserDefaults::standard().removeObjectForKey("serialNumber");
    }};
    config->setAppId(42);
    config->setBundleId(std::string("com.quellan.game"));
    config->setGameVersion(std::string("2.1"));
    config->setChannelCode(13);
    config->setJailBreak(false);
    config->setDocDylibVersion(std::string("1.7.0"));
    config->setBundleDylibVersion(std::string("1.6.0"));
    // The serial number goes into the device key, so the test fixes it to be able to write the key
    // by hand.
    plat::UserDefaults::standard().setObject("serialNumber", plat::Value("C39PQ"));
    // The fixture's fixed facts would hide the settings object; without a source the report has to
    // read the values set above.
    ZKStaticNetService::share().setRequestFactsSource({});

    // "C39PQ" in hex is 43 33 39 50 51, and 22 zeros fill it up to 32 digits. The second half is 8
    // digits and 24 zeros, so the whole key is 64 digits long.
    const std::string deviceKey = "4333395051" + std::string(22, '0') + "01000000" + std::string(24, '0');
    const std::string expected = reply({
        le32(0xFEC00113u),           // command
        le32(0),                     // flags
        le32(42),                    // appId
        text("com.quellan.game"),    // bundleId
        text("2.1"),                 // gameVersion
        text("1.5.5"),               // staticLibVersion, as the settings object makes it
        text("1.7.0"),               // the Documents copy's version before the bundle copy's
        le32(13),                    // channelCode
        std::string(1, '\0'),        // not jail-broken
        text("login"),               // the method
        text(deviceKey),             // this device's key
        text("from the component"),  // the remark
    });
    // Runs with a success status and with another one, since neither may reach the delegate.
    for (std::int16_t status : {0, 1}) {
        SCOPED_TRACE(status);
        server.answerStore(store::statusReply(0xFEC00113u, status));
        const std::size_t sent = server.packets().size();
        manager->reportDylibCallWithMethod(std::string("login"), std::string("from the component"), nullptr);
        ASSERT_TRUE(waitFor([&] { return server.packets().size() > sent; }));
        EXPECT_EQ(server.packets().back(), expected);
    }
    // Gives a wrongly sent callback time to arrive; without this the empty list would prove
    // nothing.
    settle();
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(ComponentUpdate, CheckAnswers) {
    plat::LogCapture log;
    // Before any check found an update there is nothing to download: a log line, no callback.
    manager->updateLastVersionDylib();
    settle();
    EXPECT_TRUE(log.contains("[module:UNKNOWN level:DEBUG] 没有可下载的动态库版本"));
    EXPECT_TRUE(delegate->events.empty());

    // The MD5 is made up, as nothing is downloaded in this test.
    offer("c.zip", "00112233445566778899aabbccddeeff", "3.1");
    check();
    EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"checked"}));
    EXPECT_TRUE(delegate->checkedHasUpdate);
    ASSERT_TRUE(delegate->checkedInfo);
    EXPECT_EQ(delegate->checkedInfo->version(), ZKText("3.1"));
    EXPECT_EQ(manager->lastVersionDylib(), delegate->checkedInfo);
    // Kept here because the next answer sets the delegate's own pointer to null.
    auto found = delegate->checkedInfo;

    // No update: NO and null; the earlier record stays.
    server.answerStore(store::statusReply(store::kComponentCheck, 1));
    check();
    EXPECT_FALSE(delegate->checkedHasUpdate);
    EXPECT_FALSE(delegate->checkedInfo);
    // The same object, not merely an equal one: a "no update" answer does not withdraw an offer
    // found earlier, so it could still be downloaded.
    EXPECT_EQ(manager->lastVersionDylib(), found);

    struct Failure {
        const char* what;
        std::string packet;
        std::int64_t code;
    };
    // A status other than 0 and 1 reaches the delegate unchanged, here 7, while a reply that can't
    // be read is reported as 999.
    const Failure failures[] = {
        {"server status", store::statusReply(store::kComponentCheck, 7), 7},
        {"malformed reply", le32(100) + kDylibCheck + le16(1), 999},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        server.answerStore(f.packet);
        check();
        EXPECT_EQ(delegate->events.back().name, "check failed");
        EXPECT_EQ(delegate->failedCode, f.code);
    }
    EXPECT_TRUE(delegate->allOnMain());
    EXPECT_TRUE(log.contains("[module:ALL level:DEBUG] -[ZKDylibManager checkDylibUpdate]"));
}

TEST_F(ComponentUpdate, ReleasedManagerHearsNoFailedCheck) {
    // Must start before the request, or the line that marks its end could be missed.
    plat::LogCapture log;
    server.answerStore(store::statusReply(store::kComponentCheck, 7));
    manager->checkDylibUpdate();
    // The fixture still holds the delegate, so if no event comes it is because the manager is gone
    // and not because nobody was left to listen.
    manager.reset();
    // The log line shows that the request has run its course. Only then does an empty event list
    // mean that the failure was dropped and not just late.
    ASSERT_TRUE(waitFor([&] { return log.contains("-[ZKHttpRequestOperation dealloc]"); }));
    settle();
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(ComponentUpdate, DownloadsUnpacksAndVerifiesTheUpdate) {
    const std::string zip = work / "good.zip";
    writeComponentArchive(zip, {std::string("2.0")});
    qtest::writeComponentFolder(docFolder(), {std::string("1.0")});
    // Files of an earlier failed attempt never join the new copy.
    ASSERT_TRUE(plat::fs::createDirectories(tmpFolder() + "/XQSource.bundle"));
    ASSERT_TRUE(plat::fs::writeFileAtomic(tmpFolder() + "/XQSource.bundle/stale.png", "old"));
    plat::LogCapture log;

    updateWith(zip);

    EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"checked", "downloading", "will replace", "updated"}));
    EXPECT_TRUE(delegate->allOnMain());
    // The very record found by the check travels through the download, not a copy of it.
    EXPECT_EQ(delegate->downloadingInfo, manager->lastVersionDylib());
    ASSERT_TRUE(delegate->lastTask);
    EXPECT_EQ(delegate->lastTask->urlStr(), server.url("/files/c.zip"));
    EXPECT_EQ(delegate->lastTask->destinationPath(), archivePath());
    EXPECT_EQ(delegate->lastTask->cachePath(), cachePath());
    EXPECT_EQ(delegate->lastTask->tag(), 0);
    EXPECT_FALSE(plat::fs::exists(archivePath()));
    // The new copy replaces the old Tmp folder and is not merged into it.
    EXPECT_FALSE(plat::fs::exists(tmpFolder() + "/XQSource.bundle/stale.png"));
    EXPECT_TRUE(manager->vedifyTmpDylib());
    EXPECT_EQ(manager->getTmpDylibVersion(), std::optional<std::string>("2.0"));
    EXPECT_TRUE(log.contains("download 3333!!"));

    // The next set-up moves the Tmp copy into Documents.
    bool result = false;
    // Documents holds 1.0, Tmp holds 2.0 and there is no bundle copy, so the set-up takes the Tmp
    // copy.
    manager->setupDylibWithCompleteBlock([&](bool ok) { result = ok; });
    settle();
    EXPECT_TRUE(result);
    EXPECT_EQ(manager->getDocDylibVersion(), std::optional<std::string>("2.0"));
    // The whole "tmp" folder goes, not just the component folder inside it.
    EXPECT_FALSE(plat::fs::exists(tmpRoot()));
}

TEST_F(ComponentUpdate, BadArchivesFailAndWriteNothingOutsideTmp) {
    // Outside the home, where the tree comparison cannot see it, so it gets its own check at the
    // end of each case.
    const std::string absolute = work / "absolute-target";
    struct Case {
        const char* what;
        std::function<void(const std::string& zip)> build;
        // The two lines say that opening the archive failed and that unpacking failed. Empty means
        // neither is expected: the MD5 did not match, or the unpacked copy did not verify.
        const char* logLine;  // the console line of the failure, or ""
        bool upperCaseMd5 = false;
    };
    const ComponentSpec good{std::string("2.0")};
    // The rows fail at different stages: the MD5 comparison, opening the archive, unpacking an
    // entry, and verifying the result. A backslash counts as a path separator, so "..\x" is
    // refused like "../escape".
    const std::vector<Case> cases = {
        {"MD5 in upper case", [&](const std::string& z) { writeComponentArchive(z, good); }, "", true},
        {"wrong root folder", [&](const std::string& z) { writeComponentArchive(z, good, "Other.framework"); }, ""},
        {"root folder in another case", [&](const std::string& z) { writeComponentArchive(z, good, "xqappplatformkitdylib.framework"); }, ""},
        {"executable not matching its code",
         [&](const std::string& z) { writeComponentArchive(z, {std::string("2.0"), ComponentCode::Broken}); }, ""},
        {"no hash code", [&](const std::string& z) { writeComponentArchive(z, {std::string("2.0"), ComponentCode::Missing}); }, ""},
        {"corrupt zip", [&](const std::string& z) { ASSERT_TRUE(plat::fs::writeFileAtomic(z, "PK\x03\x04 not really a zip")); }, "打开压缩文件失败"},
        {"../escape", [&](const std::string& z) { writeComponentArchive(z, good, kRoot, {{"../escape", "x"}}); }, "解压失败"},
        {"/abs", [&](const std::string& z) { writeComponentArchive(z, good, kRoot, {{absolute, "x"}}); }, "解压失败"},
        {"a/../../x", [&](const std::string& z) { writeComponentArchive(z, good, kRoot, {{"a/../../x", "x"}}); }, "解压失败"},
        {"..\\x", [&](const std::string& z) { writeComponentArchive(z, good, kRoot, {{"..\\x", "x"}}); }, "解压失败"},
        {"bomb over the bound",
         [&](const std::string& z) {
             qtest::ZipBuilder zip(z);
             // Holds 4 bytes but declares one more than the limit, so the declared size alone has
             // to be enough for refusal.
             zip.addDeclaring(std::string(kRoot) + "/XQSource.bundle/huge.bin", "tiny", QUELLAN_COMPONENT_UNPACK_LIMIT + 1);
             zip.add(std::string(kRoot) + "/XQAppPlatformKitDylib.xq", qtest::executableOf(good));
         },
         "解压失败"},
    };
    qtest::writeComponentFolder(docFolder(), {std::string("1.0")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->events.clear();
        const std::string zip = work / "bad.zip";
        plat::fs::removeFile(zip);
        c.build(zip);
        // Taken after the archive is built and before the update. "Documents/tmp" is left out
        // because some cases do unpack there before they fail; anything else new, changed in name
        // or missing shows.
        const auto before = treeOf(box->home(), "Documents/tmp");
        const std::string bytes = qtest::fileText(zip);
        std::string md5 = md5Hex(bytes);
        if (c.upperCaseMd5) std::transform(md5.begin(), md5.end(), md5.begin(), ::toupper);
        plat::LogCapture log;

        updateWith(zip, md5);

        // Both lines are tested in each case, so the expected one must appear and the other must
        // not.
        for (const char* line : {"打开压缩文件失败", "解压失败"})
            EXPECT_EQ(log.contains(line), std::string(c.logLine) == line) << line;
        // "will replace" comes even when the MD5 is wrong. It tells that the download has ended,
        // not that the archive is good.
        EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"checked", "downloading", "will replace", "update failed"}));
        EXPECT_TRUE(delegate->allOnMain());
        EXPECT_FALSE(plat::fs::exists(archivePath()));
        EXPECT_FALSE(manager->vedifyTmpDylib());
        EXPECT_FALSE(plat::fs::exists(absolute));
        EXPECT_EQ(treeOf(box->home(), "Documents/tmp"), before);
        EXPECT_EQ(manager->getDocDylibVersion(), std::optional<std::string>("1.0"));
    }
}

// ---- a cut-short unpack never leaves a copy that a later set-up could use -----------------

// The skins of the copies below: ten files beside the executable and the property list.
void addSkins(qtest::ZipBuilder& zip, const std::string& version) {
    // The version is part of each file's bytes. The names are the same in 1.6.0 and 1.8.0, so only
    // the bytes can reveal a folder mixed from both.
    for (int i = 0; i < 10; ++i)
        zip.add(std::string(kRoot) + "/XQSource.bundle/skin" + std::to_string(i) + ".png", "skin " + std::to_string(i) + " of " + version);
}

// Every file under `root` with its bytes, by relative path.
std::map<std::string, std::string> filesUnder(const std::string& root) {
    // Folders are not listed and a missing root gives an empty map, so tests ask separately
    // whether a folder exists.
    std::map<std::string, std::string> out;
    namespace sfs = std::filesystem;
    std::error_code ec;
    for (auto it = sfs::recursive_directory_iterator(root, ec); it != sfs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out[sfs::relative(it->path(), root).string()] = qtest::fileText(it->path().string());
    return out;
}

// Starts from a complete 1.6.0 copy and breaks the unpacking of 1.8.0 in several ways. After each
// one, a plain start must still find the old copy byte for byte, and a good archive must still get
// through.
class InterruptedUnpack : public ComponentUpdate {
protected:
    void SetUp() override {
        ComponentUpdate::SetUp();
        // The player's 1.6.0 copy: 12 files.
        qtest::writeComponentFolder(docFolder(), {std::string("1.6.0")});
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(plat::fs::writeFileAtomic(docFolder() + "/XQSource.bundle/skin" + std::to_string(i) + ".png",
                                                  "skin " + std::to_string(i) + " of 1.6.0"));
        seeded = filesUnder(docFolder());
        // Ten skins, the executable and the property list. A wrong count would mean that later
        // comparisons start from a faulty copy.
        ASSERT_EQ(seeded.size(), 12u);
    }
    // An archive of 1.8.0 whose version file and executable come first, then `rest`.
    std::string brokenArchive(const std::function<void(qtest::ZipBuilder&)>& rest) {
        const std::string zip = work / "broken-1.8.0.zip";
        plat::fs::removeFile(zip);
        {
            qtest::ZipBuilder builder(zip);
            // With these entries first, what verification needs is already unpacked when the bad
            // entry is reached. A half-filled folder would then pass as a valid 1.8.0 with skins
            // missing, which is the danger these tests are about.
            qtest::addComponentEntries(builder, {std::string("1.8.0")});
            rest(builder);
        }
        return zip;
    }
    // A start without an offer: the set-up alone.
    void startWithoutOffer() {
        manager->setupDylibWithCompleteBlock([](bool) {});
        settle();
    }
    void expectOnlyTheSeededCopy() {
        EXPECT_EQ(filesUnder(docFolder()), seeded);
        EXPECT_FALSE(plat::fs::exists(tmpRoot()));
        // Neither the "tmp" folder nor the one used while unpacking may remain, or a later start
        // might find part of a copy.
        EXPECT_FALSE(plat::fs::exists(documents() + "/tmp.unpacking"));
    }
    // A whole 1.8.0 is offered, downloaded and promoted by the next start: 12 files.
    void expectACompleteUpdateIsPromoted() {
        // Needed because ended() would still see the failed attempt before this one.
        delegate->events.clear();
        const std::string zip = work / "good-1.8.0.zip";
        plat::fs::removeFile(zip);
        {
            qtest::ZipBuilder builder(zip);
            qtest::addComponentEntries(builder, {std::string("1.8.0")});
            addSkins(builder, "1.8.0");
        }
        updateWith(zip);
        EXPECT_TRUE(delegate->has("updated"));
        startWithoutOffer();
        EXPECT_EQ(manager->getDocDylibVersion(), std::optional<std::string>("1.8.0"));
        // The old copy also has 12 files, so the count alone can't tell the two apart; the bytes
        // of the last skin do.
        EXPECT_EQ(filesUnder(docFolder()).size(), 12u);
        EXPECT_EQ(qtest::fileText(docFolder() + "/XQSource.bundle/skin9.png"), "skin 9 of 1.8.0");
        EXPECT_FALSE(plat::fs::exists(tmpRoot()));
    }

    std::map<std::string, std::string> seeded;
};

TEST_F(InterruptedUnpack, FailedUnpackLeavesNoCopyForTheNextStart) {
    // The text must be found again in the finished archive, where the test alters it.
    const std::string badCrcBytes = "these bytes will not match their CRC";
    struct Case {
        const char* what;
        std::function<void(qtest::ZipBuilder&)> rest;
        std::uint64_t fileSizeLimit;  // 0: none
    };
    // The 4 MiB of zeros pack small enough for the download to pass under the 1 MiB limit, so only
    // the unpacked file runs into it.
    const Case cases[] = {
        {"an entry with a bad CRC", [&](qtest::ZipBuilder& z) { z.add(std::string(kRoot) + "/XQSource.bundle/bad.png", badCrcBytes, true); }, 0},
        {"an entry that holds more than it declares",
         [](qtest::ZipBuilder& z) { z.addDeclaring(std::string(kRoot) + "/XQSource.bundle/liar.png", std::string(4096, 'L'), 16); }, 0},
        {"a home that fills up",
         [](qtest::ZipBuilder& z) { z.add(std::string(kRoot) + "/XQSource.bundle/big.png", std::string(4 << 20, '\0')); }, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->events.clear();
        std::string zip = brokenArchive(c.rest);
        std::string bytes = qtest::fileText(zip);
        if (c.rest && std::string(c.what) == "an entry with a bad CRC") {
            const std::size_t at = bytes.find(badCrcBytes);
            ASSERT_NE(at, std::string::npos);
            // Flips one bit, turning the first "t" (0x74) into "T" (0x54). The length stays the
            // same but the recorded CRC no longer fits. updateWith takes the MD5 from the
            // rewritten file, so that comparison passes and the CRC is what fails.
            bytes[at] ^= 0x20;
            ASSERT_TRUE(plat::fs::writeFileAtomic(zip, bytes));
        }
        plat::LogCapture log;
        {
            // Built only for the case that needs it and ended with this block, so that the checks
            // and the next start run without the limit.
            std::optional<qtest::FileSizeLimit> limit;
            if (c.fileSizeLimit) limit.emplace(c.fileSizeLimit);
            updateWith(zip);
        }
        EXPECT_TRUE(log.contains("解压失败"));
        EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"checked", "downloading", "will replace", "update failed"}));
        expectOnlyTheSeededCopy();

        // The failure itself left nothing behind; this start proves that the set-up does not pick
        // anything up either.
        startWithoutOffer();
        expectOnlyTheSeededCopy();
    }
    expectACompleteUpdateIsPromoted();
}

// A failed unpack leaves an earlier complete Tmp copy as it was.
TEST_F(InterruptedUnpack, FailedUnpackKeepsAnEarlierTmpCopy) {
    qtest::writeComponentFolder(tmpFolder(), {std::string("1.7.0")});
    // Taken from the whole "tmp" folder, so a stray file beside the component folder would also
    // count as a change.
    const auto earlier = filesUnder(tmpRoot());
    updateWith(brokenArchive([](qtest::ZipBuilder& z) {
        z.addDeclaring(std::string(kRoot) + "/XQSource.bundle/liar.png", std::string(4096, 'L'), 16);
    }));
    EXPECT_TRUE(delegate->has("update failed"));
    EXPECT_EQ(filesUnder(tmpRoot()), earlier);
    EXPECT_FALSE(plat::fs::exists(documents() + "/tmp.unpacking"));
}

// A process killed in the middle of the unpack (here by SIGXFSZ, as it writes past its file
// size limit) leaves nothing that the restarted process uses.
TEST_F(InterruptedUnpack, ProcessKilledDuringTheUnpackRestartsWithItsOldCopy) {
    // The skins come before the big entry, so the process dies when the copy is nearly complete
    // and would pass verification.
    const std::string zip = brokenArchive([](qtest::ZipBuilder& z) {
        addSkins(z, "1.8.0");
        z.add(std::string(kRoot) + "/XQSource.bundle/zz-big.png", std::string(4 << 20, '\0'));
    });
    // Only the forking thread lives on in the child. A lock held by a busy background thread at
    // that moment would stay locked there for good.
    settle();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Reading the limits first keeps the hard limit; only the soft one is lowered, to 1 MiB.
        // The default action for SIGXFSZ ends the process, whereas with the signal ignored the
        // write would merely fail and the child would live on.
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 1 << 20;
        ::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Called directly, without a manager, because the child has no background threads to run
        // queued work.
        ZKDylibManager::unpackAndVerify(zip, QUELLAN_COMPONENT_UNPACK_LIMIT);
        ::_exit(0);  // not reached: the big entry ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that got through the unpack would exit normally with 0 and fail here, so a kill that
    // never happened can't pass unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    // The parent plays the restarted process on the same folders. What the child left
    // half-unpacked must be gone after this set-up.
    startWithoutOffer();
    expectOnlyTheSeededCopy();
    expectACompleteUpdateIsPromoted();
}

// A FIFO, a link to a file outside the home or a folder at the partial file's or the archive's
// path: the download neither waits on it nor fails because of it, nothing outside changes, and
// the update completes.
TEST_F(ComponentUpdate, PlantedEntriesAtTheDownloadsPathsAreReplaced) {
    const std::string zip = work / "good.zip";
    writeComponentArchive(zip, {std::string("2.0")});
    const std::string outside = work / "outside.txt";
    struct Planted {
        const char* what;
        std::function<void(const std::string& path)> plant;
    };
    const Planted planted[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a file outside the home", [&](const std::string& p) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); }},
        {"a folder",
         [](const std::string& p) {
             // A folder with something in it can't be removed by a plain unlink or rmdir, so this
             // asks for the whole tree to go.
             ASSERT_TRUE(plat::fs::createDirectories(p + "/inside"));
             ASSERT_TRUE(plat::fs::writeFileAtomic(p + "/inside/kept.txt", "x"));
         }},
    };
    // Two places and three kinds of entry make six full updates. Opening a FIFO could block until
    // another process opens its other end, so a download that used it would hang.
    for (const std::string& place : {cachePath(), archivePath()}) {
        for (const Planted& p : planted) {
            SCOPED_TRACE(std::string(p.what) + " at " + place);
            delegate->events.clear();
            // Removes the copy unpacked by the previous round; otherwise vedifyTmpDylib() could
            // pass without this round having worked.
            plat::fs::removeTree(tmpRoot());
            ASSERT_TRUE(plat::fs::writeFileAtomic(outside, "outside the home"));
            p.plant(place);

            updateWith(zip);

            EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"checked", "downloading", "will replace", "updated"}));
            EXPECT_TRUE(manager->vedifyTmpDylib());
            EXPECT_EQ(qtest::fileText(outside), "outside the home");
            EXPECT_FALSE(plat::fs::exists(place));
        }
    }
}

TEST_F(ComponentUpdate, PausedDownloadResumesWithARange) {
    const std::string zip = work / "big.zip";
    std::string filler(512 * 1024, '\0');
    // Bytes that hardly compress keep the archive large enough to stop half-way, and they are the
    // same on each run. For i = 1, 2654435761 >> 13 is 324027, whose low byte is 187.
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeComponentArchive(zip, {std::string("2.0")}, kRoot, {{std::string(kRoot) + "/XQSource.bundle/skin.png", filler}});
    const std::string bytes = qtest::fileText(zip);
    ASSERT_NO_FATAL_FAILURE(downloadUntilStalledHalfWay(bytes));

    manager->pauseUpdateDylib();
    EXPECT_FALSE(manager->dylibDownloader().dylibInfo());
    // Only after the pause, so the stalled reply ends when the manager has already given it up and
    // is not taken for a failed download.
    server.release();
    settle();
    EXPECT_TRUE(plat::fs::exists(cachePath()));
    // A pause is no ending: the delegate hears neither success nor failure. That also lets the
    // wait below work without clearing the events.
    EXPECT_FALSE(delegate->ended());

    // No new check is needed, since the record of the earlier one is still there.
    manager->updateLastVersionDylib();
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    settle();
    EXPECT_TRUE(delegate->has("updated"));
    auto seen = server.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().path, "/files/c.zip");
    EXPECT_EQ(seen.back().range.rfind("bytes=", 0), 0u) << seen.back().range;
    // "bytes=0-" would fetch the whole file again. The exact offset is left open here, while the
    // next test, where the server makes the cut, pins it.
    EXPECT_NE(seen.back().range, "bytes=0-");
    EXPECT_TRUE(manager->vedifyTmpDylib());
}

// A store that gives no validator cuts the download half-way (the body shorter than its
// Content-Length): what arrived stays in "update.cache", the next attempt asks for the rest
// only, and the finished archive is whole (its MD5 passes and it unpacks).
TEST_F(ComponentUpdate, CutDownloadResumesWithARangeWithoutAValidator) {
    // Without an ETag the client has nothing to prove that the file is still the same; the MD5 of
    // the joined archive has to show that the halves fit.
    server.sendETags(false);
    const std::string zip = work / "big.zip";
    std::string filler(512 * 1024, '\0');
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>((i * 2654435761u) >> 13);
    writeComponentArchive(zip, {std::string("2.0")}, kRoot, {{std::string(kRoot) + "/XQSource.bundle/skin.png", filler}});
    const std::string bytes = qtest::fileText(zip);
    const std::size_t half = bytes.size() / 2;
    ASSERT_NO_FATAL_FAILURE(downloadUntilStalledHalfWay(bytes));
    server.release();  // the reply ends there: the connection closes
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    settle();
    EXPECT_TRUE(delegate->has("update failed"));
    // Exactly the first half, with nothing lost or added, because the next request continues from
    // this length.
    EXPECT_EQ(qtest::fileText(cachePath()), bytes.substr(0, half));

    delegate->events.clear();
    manager->updateLastVersionDylib();
    ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
    settle();
    // No "checked" this time: the second attempt uses the record from the first check.
    EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"downloading", "will replace", "updated"}));
    auto seen = server.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().path, "/files/c.zip");
    // Byte positions count from zero, so with the bytes 0 to half - 1 on disk the first one
    // missing is at half.
    EXPECT_EQ(seen.back().range, "bytes=" + std::to_string(half) + "-");
    EXPECT_TRUE(manager->vedifyTmpDylib());
    EXPECT_EQ(qtest::fileText(tmpFolder() + "/XQSource.bundle/skin.png"), filler);
    EXPECT_FALSE(plat::fs::exists(cachePath()));
    EXPECT_FALSE(plat::fs::exists(cachePath() + ".resume"));
}

TEST_F(ComponentUpdate, CancelDeletesBothFiles) {
    // Not a real archive, which does not matter because the download never finishes.
    const std::string bytes(256 * 1024, 'z');
    ASSERT_NO_FATAL_FAILURE(downloadUntilStalledHalfWay(bytes));
    // Makes sure the file was there, so that its absence after the cancel means it was deleted.
    ASSERT_TRUE(plat::fs::exists(cachePath() + ".resume"));
    manager->cancelUpdateDylib();
    server.release();
    settle();
    EXPECT_FALSE(plat::fs::exists(cachePath()));
    EXPECT_FALSE(plat::fs::exists(cachePath() + ".resume"));
    EXPECT_FALSE(plat::fs::exists(archivePath()));
    EXPECT_FALSE(manager->dylibDownloader().dylibInfo());
}

TEST_F(ComponentUpdate, FailedDownloadIsReported) {
    struct Case {
        const char* what;
        const char* file;
        bool plainHttpAllowed;
    };
    const Case cases[] = {
        {"404", "missing.zip", true},
        {"plain http address refused by the network policy", "c.zip", false},
    };
    server.putFile("c.zip", "archive");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->events.clear();
        // The MD5 plays no part, as both cases fail before there is an archive to compare.
        offer(c.file, md5Hex("archive"));
        check();
        // Switched off only after the check, because the request to the store uses plain http as
        // well, and back on before the next case checks.
        plat::net::setPlainHttpAllowedForTesting(c.plainHttpAllowed);
        plat::LogCapture log;
        manager->updateLastVersionDylib();
        ASSERT_TRUE(waitFor([&] { return delegate->ended(); }));
        plat::net::setPlainHttpAllowedForTesting(true);
        // Neither "downloading" nor "will replace" appears: when no archive bytes arrive, the
        // failure is the only thing reported after the check.
        EXPECT_EQ(delegate->sequence(), (std::vector<std::string>{"checked", "update failed"}));
        EXPECT_TRUE(log.contains("download Error!!"));
        EXPECT_FALSE(plat::fs::exists(archivePath()));
    }
}

}  // namespace
