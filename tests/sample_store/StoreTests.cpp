// The sample store: its replies read by the kit's own parsers, its answers file, and the
// store as a process over https, trusted through the certificates file and refused without it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "SampleStore.h"
#include "SampleStoreProcess.h"
#include "StoreFacts.h"
#include "StorePackets.h"
#include "TempFolder.h"
#include "ZKDylibInfo.h"
#include "ZKGameInfoDM.h"
#include "ZKStaticNetService.h"
#include "platform/files/Crypto.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/FileSystem.h"
#include "platform/net/NetPolicy.h"

namespace {

plat::Data bytes(const std::string& s) { return plat::Data(s.begin(), s.end()); }

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(StorePackets, TheKitReadsTheStoresComponentOffers)
{
    const ZKStaticNetService service;
    for (const bool forced : {true, false}) {
        store::ComponentOffer offer{forced, "1.7.0", "96.5KB", "https://127.0.0.1:9/files/component.zip",
                                    "0123456789abcdef0123456789abcdef"};
        const std::optional<std::string> packet = store::componentOfferReply(offer);
        ASSERT_TRUE(packet);
        std::optional<NetError> error;
        auto info = service.parseCheckDylibUpdateData(bytes(*packet), error, ZKStaticNetService::kCheckDylibUpdateFlag);
        ASSERT_FALSE(error) << error->description();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->isForced(), forced);
        EXPECT_EQ(info->version(), offer.version);
        EXPECT_EQ(info->filesize(), offer.size);
        EXPECT_EQ(info->downloadUrl(), offer.url);
        EXPECT_EQ(info->md5Code(), offer.md5);
    }
    EXPECT_FALSE(store::componentOfferReply({true, std::string("1\0" "7", 3), "1B", "u", "m"}));
}

TEST(StorePackets, TheKitReadsTheStoresStatusReplies)
{
    const ZKStaticNetService service;
    struct Case {
        std::int16_t status;
        bool record;
        std::int64_t code;  // 0: no error
    };
    for (const Case c : {Case{1, false, 0}, Case{7, false, 7}, Case{3, false, 3}}) {
        std::optional<NetError> error;
        auto info = service.parseCheckDylibUpdateData(bytes(store::statusReply(store::kComponentCheck, c.status)), error,
                                                      ZKStaticNetService::kCheckDylibUpdateFlag);
        EXPECT_EQ(info != nullptr, c.record) << c.status;
        EXPECT_EQ(error ? error->code : 0, c.code) << c.status;
    }
    for (const std::int16_t status : {1, 3, -2, 1001}) {
        std::optional<NetError> error;
        auto game = service.parseCheckAppUpdateData(bytes(store::statusReply(store::kGamePackageCheck, status)), error,
                                                    ZKStaticNetService::kCheckAppUpdateFlag);
        ASSERT_TRUE(game) << status;
        EXPECT_EQ(game->updateStatus(), status);
    }
}

TEST(StorePackets, ReadsTheCommandOfTheKitsRequests)
{
    const ZKStaticNetService service;
    auto app = service.checkAppUpdatePacket(qtest::fixedStoreFacts());
    auto dylib = service.checkDylibUpdatePacket(qtest::fixedStoreFacts(), std::string("1.6.0"), std::string("1.6.0"), true);
    ASSERT_TRUE(app && dylib);
    EXPECT_EQ(store::requestCommand(std::string(app->begin(), app->end())), store::kGamePackageCheck);
    EXPECT_EQ(store::requestCommand(std::string(dylib->begin(), dylib->end())), store::kComponentCheck);
    std::string cut(dylib->begin(), dylib->end());
    cut.pop_back();
    for (const std::string& bad : {std::string(), std::string("\x08\x00\x00\x00", 4), cut}) {
        EXPECT_FALSE(store::requestCommand(bad)) << bad.size();
    }
}

TEST(StoreAnswers, ParsesTheFileAndNamesTheBadLine)
{
    std::string error;
    auto answers = store::parseAnswers("# comment\n game_status = 5 \ncomponent_status=0\ncomponent_version = 1.7.0 # newer\n"
                                       "component_forced = 0\ncomponent_archive = c-2.zip\nbroken_replies = 2\n"
                                       "files_rate_kib = 64\nfailed_downloads = 1\n",
                                       &error);
    ASSERT_TRUE(answers) << error;
    EXPECT_EQ(answers->gameStatus, 5);
    EXPECT_EQ(answers->componentStatus, 0);
    EXPECT_EQ(answers->componentVersion, "1.7.0");
    EXPECT_FALSE(answers->componentForced);
    EXPECT_EQ(answers->componentArchive, "c-2.zip");
    EXPECT_EQ(answers->brokenReplies, 2u);
    EXPECT_EQ(answers->filesRateKiB, 64u);
    EXPECT_EQ(answers->failedDownloads, 1u);

    struct Bad {
        const char* text;
        const char* error;
    };
    for (const Bad& bad : {
             Bad{"colour = red\n", "line 1: unknown key \"colour\""},
             Bad{"\ngame_status\n", "line 2: no '=' in \"game_status\""},
             Bad{"game_status = 0\n", "line 1: game_status is a 16-bit status other than 0"},
             Bad{"game_status = 40000\n", "line 1: game_status is a 16-bit status other than 0"},
             Bad{"component_status = x\n", "line 1: component_status is a number from 0 to 65535"},
             Bad{"component_forced = 2\n", "line 1: component_forced is 0 or 1"},
             Bad{"component_archive = ../secret\n", "line 1: component_archive is a file name of the files folder"},
             Bad{"component_archive = .hidden\n", "line 1: component_archive is a file name of the files folder"},
             Bad{"component_status = 0\n", "component_status 0 offers a component: component_version is needed"},
         }) {
        error.clear();
        EXPECT_FALSE(store::parseAnswers(bad.text, &error)) << bad.text;
        EXPECT_EQ(error, bad.error) << bad.text;
    }
}

class SampleStoreAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::fs::createDirectories(folder.path() + "/files"));
        writeFile(folder.path() + "/files/component.zip", archive);
    }
    std::string packet(std::uint32_t command) const
    {
        return store::PacketWriter().int32(command).finish();
    }
    std::string replyCode(const std::string& reply) const
    {
        std::optional<NetError> error;
        auto info = service.parseCheckDylibUpdateData(bytes(reply), error, ZKStaticNetService::kCheckDylibUpdateFlag);
        if (error) return "error " + std::to_string(error->code);
        return info ? "offer " + *info->version() : "none";
    }

    TempFolder folder{"sample-store"};
    const std::string answersFile = folder.path() + "/answers.conf";
    const std::string archive = "PK archive bytes";
    store::SampleStore store{answersFile, folder.path() + "/files", "https://127.0.0.1:4433"};
    const ZKStaticNetService service;
};

TEST_F(SampleStoreAnswers, BrokenRepliesComeFirstThenTheOfferOfTheArchive)
{
    writeFile(answersFile, "component_status = 0\ncomponent_version = 1.7.0\ncomponent_forced = 1\nbroken_replies = 2\n"
                           "failed_downloads = 1\n");
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const store::SampleStore::Reply reply = store.answer(packet(store::kComponentCheck));
        EXPECT_EQ(reply.httpStatus, 200);
        seen.push_back(replyCode(reply.body));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"error 999", "error 999", "offer 1.7.0"}));
    EXPECT_TRUE(store.failThisDownload()) << "the first download fails";
    EXPECT_FALSE(store.failThisDownload());

    const store::SampleStore::Reply reply = store.answer(packet(store::kComponentCheck));
    std::optional<NetError> error;
    auto info = service.parseCheckDylibUpdateData(bytes(reply.body), error, ZKStaticNetService::kCheckDylibUpdateFlag);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isForced());
    EXPECT_EQ(info->downloadUrl(), std::string("https://127.0.0.1:4433/files/component.zip"));
    EXPECT_EQ(info->md5Code(), plat::crypto::toHex(plat::crypto::md5(archive)));
    EXPECT_EQ(info->filesize(), std::string("16B"));
    EXPECT_EQ(reply.logLine, "component check 4: offers 1.7.0 (forced) https://127.0.0.1:4433/files/component.zip md5 " +
                                 *info->md5Code());
}

TEST_F(SampleStoreAnswers, FollowsTheFileAsItChangesAndRefusesWhatItCannotAnswer)
{
    writeFile(answersFile, "game_status = 3\ncomponent_status = 1\n");
    EXPECT_EQ(store.answer(packet(store::kGamePackageCheck)).body, store::statusReply(store::kGamePackageCheck, 3));
    EXPECT_EQ(replyCode(store.answer(packet(store::kComponentCheck)).body), "none");

    writeFile(answersFile, "component_status = 0\ncomponent_version = 2.0\ncomponent_archive = missing.zip\n");
    EXPECT_EQ(store.answer(packet(store::kComponentCheck)).httpStatus, 500);
    writeFile(answersFile, "component_status = zero\n");
    const store::SampleStore::Reply bad = store.answer(packet(store::kComponentCheck));
    EXPECT_EQ(bad.httpStatus, 500);
    EXPECT_EQ(bad.logLine, answersFile + ": line 1: component_status is a number from 0 to 65535: 500");

    EXPECT_EQ(store.answer("not a packet").httpStatus, 400);
    EXPECT_EQ(store.answer(packet(0xFEC00113u)).logLine, "unknown command 0xFEC00113: 400");
}

TEST(SampleStoreNames, ServesPlainNamesOnly)
{
    for (const char* name : {"component.zip", "res-1_2.zip"}) EXPECT_TRUE(store::isServedName(name)) << name;
    for (const char* name : {"", ".", "..", "../x", "a/b", ".hidden", "a b", "a%2fb"}) {
        EXPECT_FALSE(store::isServedName(name)) << name;
    }
}

// The kit's client against the store as a process over https.
class StoreOverHttps : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(answersFile, "component_status = 0\ncomponent_version = 1.7.0\ncomponent_forced = 0\n");
        service.setRequestFactsSource([] { return qtest::fixedStoreFacts(); });
        service.setTimeoutInterval(10);
    }
    void TearDown() override
    {
        plat::net::setTrustedCertificatesFile("");
        plat::waitGlobalIdle();
    }
    struct Outcome {
        std::shared_ptr<ZKDylibInfo> info;
        std::int64_t code = 0;
    };
    Outcome check()
    {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Outcome> outcome;
        auto done = [&](Outcome o) {
            std::lock_guard<std::mutex> lock(m);
            outcome = std::move(o);
            cv.notify_all();
        };
        service.checkDylibUpdateWithVersion(std::string("1.6.0"), std::string("1.6.0"), true, nullptr,
                                            [&](std::shared_ptr<ZKStaticBaseDataModel> r, const plat::Dictionary&) {
                                                done({std::dynamic_pointer_cast<ZKDylibInfo>(r), 0});
                                            },
                                            [&](std::int64_t code, const std::optional<std::string>&, const plat::Dictionary&) {
                                                done({nullptr, code});
                                            });
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return outcome.has_value(); }));
        return outcome.value_or(Outcome{nullptr, 12345});
    }

    TempFolder folder{"sample-store-https"};
    const std::string answersFile = folder.path() + "/answers.conf";
    ZKStaticNetService service;
};

TEST_F(StoreOverHttps, TheKitTrustsTheStoreThroughTheCertificatesFileOnly)
{
    qtest::SampleStoreProcess process(SAMPLE_STORE_EXE, STORE_DIR, answersFile);
    service.setEndpoint(process.base());

    const Outcome refused = check();  // the store's certificate is nobody's: the check fails
    EXPECT_FALSE(refused.info);
    EXPECT_LT(refused.code, 0);

    plat::net::setTrustedCertificatesFile(std::string(STORE_DIR) + "/store-cert.pem");
    const Outcome offered = check();
    ASSERT_TRUE(offered.info) << offered.code << "\n" << process.joinedLog();
    EXPECT_EQ(offered.info->version(), std::string("1.7.0"));
    EXPECT_FALSE(offered.info->isForced());
    EXPECT_EQ(offered.info->downloadUrl(), process.base() + "/files/component.zip");
    EXPECT_EQ(offered.info->md5Code(), store::fileMd5(std::string(STORE_DIR) + "/files/component.zip"));

    // By the name "localhost" too: the certificate names both.
    service.setEndpoint("https://localhost:" + process.base().substr(process.base().rfind(':') + 1));
    EXPECT_TRUE(check().info);
    EXPECT_TRUE(process.waitForLine([](const std::string& l) { return l.rfind("sample store: component check 2: offers 1.7.0", 0) == 0; }))
        << process.joinedLog();
}

// The store's own command line: --help answers the usage; a bad option, a files folder or an
// answers file that is not there (or does not read), a port file that cannot be written and a
// port another store holds are refused with a line, before it says it listens.
TEST_F(StoreOverHttps, TheCommandLineAndABusyPortAreChecked)
{
    qtest::SampleStoreProcess first(SAMPLE_STORE_EXE, STORE_DIR, answersFile);
    const std::string port = first.base().substr(first.base().rfind(':') + 1);
    const std::string dir = STORE_DIR;
    const std::string keys = " --cert " + dir + "/store-cert.pem --key " + dir + "/store-key.pem";
    const std::string answers = " --answers " + qtest::shellQuoted(answersFile);
    const std::string files = keys + answers + " --files ";
    const std::string good = files + dir + "/files";
    writeFile(folder.path() + "/bad.conf", "colour = red\n");
    const std::string usage =
        "usage: sample_store --cert FILE --key FILE --answers FILE --files DIR [--port N] [--port-file FILE]";
    const std::string portRange = "sample_store: --port is a number from 0 to 65535 (0: a free one): ";
    struct Case {
        std::string args;
        int status;
        std::string line;  // the first line
    };
    const Case cases[] = {
        {"--help", 0, usage},
        {files + qtest::shellQuoted(folder.path() + "/none"), 1, "sample_store: no files folder at " + folder.path() + "/none"},
        // Another store listens there: sharing the port would answer half the requests.
        {good + " --port " + port, 1, "sample_store: cannot listen on 127.0.0.1:" + port},
        // Each once listened on a port of its own choosing, or started without its answers.
        {good + " --port abc", 2, portRange + "abc"},
        {good + " --port 70000", 2, portRange + "70000"},
        {good + " --port ' 1'", 2, portRange + " 1"},
        {good + " --port 1 --port 2", 2, "sample_store: --port given twice"},
        {good + " --files " + dir + "/files", 2, "sample_store: --files given twice"},
        {good + " --port", 2, "sample_store: --port needs a value"},
        {good + " --sideways 1", 2, "sample_store: unknown argument: --sideways"},
        {keys + " --files " + dir + "/files", 2, "sample_store: --answers is needed"},
        {keys + " --answers " + qtest::shellQuoted(folder.path() + "/none.conf") + " --files " + dir + "/files", 1,
         "sample_store: cannot read " + folder.path() + "/none.conf"},
        {keys + " --answers " + qtest::shellQuoted(folder.path() + "/bad.conf") + " --files " + dir + "/files", 1,
         "sample_store: " + folder.path() + "/bad.conf: line 1: unknown key \"colour\""},
        {good + " --port-file " + qtest::shellQuoted(folder.path() + "/none/port"), 1,
         "sample_store: cannot write " + folder.path() + "/none/port"},
    };
    for (const Case& c : cases) {
        // Bounded: a store that starts runs until it is stopped.
        const qtest::CommandRun run = qtest::runCommand(std::string(SAMPLE_STORE_EXE) + " " + c.args, 10);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.all();
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_EQ(run.lines.front(), c.line) << c.args << "\n" << run.all();
        for (const std::string& line : run.lines) {
            EXPECT_EQ(line.rfind("sample store: listening", 0), std::string::npos) << c.args;
        }
        if (c.status == 2) {
            EXPECT_TRUE(run.has(usage)) << c.args << "\n" << run.all();
        }
    }
    EXPECT_FALSE(first.waitForLine([](const std::string& l) { return l.rfind("sample store: stopped", 0) == 0; }, nullptr,
                                   std::chrono::seconds(0)))
        << first.joinedLog();
}

}  // namespace
