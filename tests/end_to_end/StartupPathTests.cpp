// quellan on the sample game against the sample store, one run per start-up path: the log's
// order of events, how the run ends, and the component copy left in Documents.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandRun.h"
#include "SampleStoreProcess.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PropertyList.h"

namespace {

using qtest::CommandRun;
using qtest::shellQuoted;

constexpr char kComponent[] = "XQAppPlatformKitDylib.framework";

class StartupPath : public ::testing::Test {
protected:
    // Starts the store with these answers and runs quellan against it for `seconds`.
    CommandRun run(const std::string& answers, double seconds, const std::string& events = "")
    {
        writeAnswers(answers);
        qtest::SampleStoreProcess store(SAMPLE_STORE_EXE, STORE_DIR, answersFile);
        CommandRun result = qtest::runCommand(std::string(QUELLAN_EXE) + " --bundle " + shellQuoted(SAMPLE_BUNDLE_DIR) +
                                                  " --home " + shellQuoted(home) + " --store " + store.base() +
                                                  " --ca-file " + shellQuoted(std::string(STORE_DIR) + "/store-cert.pem") +
                                                  " --seconds " + std::to_string(seconds) + " " + events,
                                              120);
        store.stop();
        storeLog = store.log();
        return result;
    }

    // The answers the next store started reads.
    void writeAnswers(const std::string& answers) const
    {
        std::ofstream out(answersFile);
        out << answers;
    }

    // A game of one start-up script in the test's folder, in place of the sample; its folder.
    std::string oneScriptGame(const std::string& mainLua) const
    {
        const std::string game = folder.path() + "/game";
        EXPECT_TRUE(plat::fs::createDirectories(game + "/scripts"));
        EXPECT_TRUE(plat::fs::writeFileAtomic(game + "/scripts/main.lua", std::string_view(mainLua)));
        return game;
    }

    // The version text of the component copy under Documents + `folder`; "" when none.
    std::string copyVersion(const std::string& folder) const
    {
        auto info = plat::readPropertyList(home + "/Documents/" + folder + "/XQSource.bundle/sdk_dylib_Info.plist");
        const std::string* version = info ? info->textAt("SDK_Dylib_Version") : nullptr;
        return version ? *version : "";
    }

    TempFolder folder{"startup-path"};
    const std::string home = folder.path() + "/home";
    const std::string answersFile = folder.path() + "/answers.conf";
    std::vector<std::string> storeLog;
};

// Each expected text begins a line, after the line the previous one began.
::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
        if (at == lines.size()) return ::testing::AssertionFailure() << "no \"" << want << "\" in order";
        ++at;
    }
    return ::testing::AssertionSuccess();
}

bool anyBegins(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

const std::vector<std::string> kChecks = {
    "-[XQAppPlatformService checkGameUpdate]",
    "-[XQAppPlatformService xqGameIpaManager:didCheckUpdate:]",
    "[module:ALL level:DEBUG] -[ZKDylibManager checkDylibUpdate]",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the game does once the component is loaded: the login and the payment.
const std::vector<std::string> kLoadedAndPlaying = {
    "XQAppPlatformKitDylib entry",
    "sample: logging in through SdkManager",
    "XQAppPlatformKitDylib login: token issued",
    "sample: logged in (a token of",
    "XQAppPlatformKitDylib exchangeGoods: 6 sample-bill-1 60 gems hero-1 1 -> 0",
    "购买成功回调",
    "发放道具吧",
};

TEST_F(StartupPath, NoUpdateLoadsTheBundlesCopy)
{
    const CommandRun result = run("game_status = 1\ncomponent_status = 1\n", 6);
    ASSERT_EQ(result.status, 0) << result.all();
    EXPECT_TRUE(inOrder(result.lines, concat(kChecks, kLoadedAndPlaying))) << result.all();
    EXPECT_FALSE(anyBegins(result.lines, "ZKDownloadManager addTask")) << result.all();
    EXPECT_EQ(copyVersion(kComponent), "1.6.0");
    EXPECT_TRUE(anyBegins(result.lines, "quellan: store component version 1.6.0 loaded from " + home + "/Documents/"))
        << result.all();
    // The game asks for its login only once the component is there: the kit never refuses it.
    EXPECT_FALSE(anyBegins(result.lines, "[module:ALL level:ERROR] 动态库调用失败")) << result.all();
}

TEST_F(StartupPath, BackgroundUpdateLoadsAtOnceAndLeavesTheNewCopyForTheNextLaunch)
{
    const CommandRun result =
        run("game_status = 1\ncomponent_status = 0\ncomponent_version = 1.7.0\ncomponent_forced = 0\n", 6);
    ASSERT_EQ(result.status, 0) << result.all();
    EXPECT_TRUE(inOrder(result.lines, concat(kChecks, kLoadedAndPlaying))) << result.all();
    EXPECT_TRUE(anyBegins(result.lines, "ZKDownloadManager addTask: https://127.0.0.1:")) << result.all();
    EXPECT_EQ(copyVersion(kComponent), "1.6.0");  // the loaded copy stays until the next launch
    EXPECT_EQ(copyVersion(std::string("tmp/") + kComponent), "1.7.0") << result.all();
}

TEST_F(StartupPath, BlockingUpdateReplacesTheCopyBeforeItLoads)
{
    const CommandRun result =
        run("game_status = 1\ncomponent_status = 0\ncomponent_version = 1.7.0\ncomponent_forced = 1\n", 6);
    ASSERT_EQ(result.status, 0) << result.all();
    // The runner tells the version that loaded; the game waits for it.
    EXPECT_TRUE(inOrder(result.lines, concat(concat(kChecks, {"ZKDownloadManager addTask: https://127.0.0.1:",
                                                              "quellan: store component version 1.7.0 loaded from "}),
                                             kLoadedAndPlaying)))
        << result.all();
    EXPECT_FALSE(anyBegins(result.lines, "[module:ALL level:ERROR] 动态库调用失败")) << result.all();
    EXPECT_EQ(copyVersion(kComponent), "1.7.0");
    EXPECT_TRUE(inOrder(storeLog, {"sample store: component check 1: offers 1.7.0 (forced)", "sample store: sending component.zip",
                                   "sample store: sent 100% of component.zip"}));
}

// The first download fails: the update's alert offers "退出" and "重试"; the pressed "重试"
// downloads again and the new copy loads.
TEST_F(StartupPath, FailedUpdateRetriedByThePressedButton)
{
    const CommandRun result = run(
        "game_status = 1\ncomponent_status = 0\ncomponent_version = 1.7.0\ncomponent_forced = 1\nfailed_downloads = 1\n", 8,
        "--event press=1@4.5");
    ASSERT_EQ(result.status, 0) << result.all();
    EXPECT_TRUE(inOrder(result.lines, concat(concat(kChecks, {"ZKDownloadManager addTask: https://127.0.0.1:",
                                                              "quellan: alert \"更新失败\": 资源加载失败,是否重试! [0] 退出 [1] 重试",
                                                              "quellan: press=1 presses [1] 重试",
                                                              "ZKDownloadManager addTask: https://127.0.0.1:"}),
                                             kLoadedAndPlaying)))
        << result.all();
    EXPECT_TRUE(inOrder(result.lines, {"quellan: press=1 presses [1] 重试", "quellan: alert gone"})) << result.all();
    EXPECT_EQ(copyVersion(kComponent), "1.7.0");
    EXPECT_TRUE(inOrder(storeLog, {"sample store: failing the download of component.zip: 503", "sample store: sending component.zip"}));
}

// A game-package status the store uses for a missing configuration: the fatal alert, whose
// one button ends the process with exit code 0 long before the run's end.
TEST_F(StartupPath, GamePackageStatusEndsInTheFatalAlert)
{
    const CommandRun result = run("game_status = 3\ncomponent_status = 1\n", 60, "--event press=0@4");
    EXPECT_EQ(result.status, 0) << result.all();
    EXPECT_TRUE(inOrder(result.lines, {"-[XQAppPlatformService checkGameUpdate]",
                                       "-[XQAppPlatformService xqGameIpaManager:didCheckUpdate:]",
                                       "quellan: alert \"温馨提示\": 后台配置不存在此App，请联系运营 [0] 确定",
                                       "quellan: press=0 presses [0] 确定",
                                       "Application: the process ends now with status 0"}))
        << result.all();
    EXPECT_EQ(result.lines.back(), "Application: the process ends now with status 0") << result.all();
    EXPECT_FALSE(anyBegins(result.lines, "[module:ALL level:DEBUG] -[ZKDylibManager checkDylibUpdate]")) << result.all();
    EXPECT_FALSE(anyBegins(result.lines, "XQAppPlatformKitDylib entry")) << result.all();
}

// SIGTERM or SIGINT a quarter into a slow blocking component download ends the run with exit
// status 0, and the transfer thread never reads what the exit has freed (the sanitizer build
// writes any such read into the output). Repeated, as such a fault is a race at the exit.
TEST_F(StartupPath, SignalDuringTheComponentDownloadEndsTheRunCleanly)
{
    writeAnswers("game_status = 1\ncomponent_status = 0\ncomponent_version = 1.7.0\ncomponent_forced = 1\nfiles_rate_kib = 100\n");
    for (int sig : {SIGTERM, SIGINT, SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        plat::fs::removeTree(home);
        qtest::SampleStoreProcess store(SAMPLE_STORE_EXE, STORE_DIR, answersFile);
        qtest::ChildProcess quellan(QUELLAN_EXE, {"--bundle", SAMPLE_BUNDLE_DIR, "--home", home, "--store", store.base(),
                                                  "--ca-file", std::string(STORE_DIR) + "/store-cert.pem", "--seconds", "60"});
        const bool downloading = store.waitForLine(
            [](const std::string& l) { return l.rfind("sample store: sent 25% of component.zip", 0) == 0; });
        quellan.signal(sig);
        const int status = quellan.wait(std::chrono::seconds(60));
        ASSERT_TRUE(downloading) << store.joinedLog() << quellan.joinedLog();
        EXPECT_EQ(status, 0) << quellan.joinedLog();
        EXPECT_EQ(quellan.joinedLog().find("AddressSanitizer"), std::string::npos) << quellan.joinedLog();
        EXPECT_EQ(quellan.joinedLog().find("runtime error"), std::string::npos) << quellan.joinedLog();
        EXPECT_EQ(copyVersion(kComponent), "1.6.0");  // the update never finished
    }
}

// The run ends while the kit's network thread is at work: against a store whose certificate is
// not trusted the kit's checks fail at once and are retried at once, so that thread is nearly
// always setting up a TLS connection when the process exits. The exit's clean-up of the TLS
// library must wait for that thread (it crashed the process in most runs). Repeated, with
// several ends, as such a fault is a race at the exit.
TEST_F(StartupPath, TheRunEndsCleanlyWhileTheKitsRequestsAreUnderWay)
{
    writeAnswers("game_status = 1\ncomponent_status = 1\n");
    qtest::SampleStoreProcess store(SAMPLE_STORE_EXE, STORE_DIR, answersFile);
    const std::string game = oneScriptGame("print('running')\n");
    for (const char* seconds : {"1", "1.2", "1.4", "1.6", "1.8", "2", "1", "1.5"}) {
        SCOPED_TRACE(seconds);
        const CommandRun result = qtest::runCommand(std::string(QUELLAN_EXE) + " --bundle " + shellQuoted(game) + " --home " +
                                                        shellQuoted(home) + " --store " + store.base() + " --seconds " + seconds,
                                                    60);
        EXPECT_EQ(result.status, 0) << result.all();
        EXPECT_TRUE(anyBegins(result.lines, "-[XQAppPlatformService checkGameUpdate]")) << result.all();
        EXPECT_EQ(result.all().find("AddressSanitizer"), std::string::npos) << result.all();
        EXPECT_EQ(result.all().find("runtime error"), std::string::npos) << result.all();
    }
}

// Without --ca-file the sample store's certificate is nobody's: the kit's checks and the
// game's own download are refused (the log said only "responseInfo: 0"), and one line names
// the store and how to trust it, however many transfers it refused. The run ends once the kit
// has given up and shows its alert.
TEST_F(StartupPath, AnUntrustedStoreIsNamedWithHowToTrustIt)
{
    writeAnswers("game_status = 1\ncomponent_status = 1\n");
    qtest::SampleStoreProcess store(SAMPLE_STORE_EXE, STORE_DIR, answersFile);
    const std::string game = oneScriptGame("print('download=' .. tostring(LuaAssetsUtil:sharedLuaAsstsUtil():syncDownload('" +
                                           store.base() + "/files/res-update.zip', 'update.zip')))\n");
    qtest::ChildProcess quellan(QUELLAN_EXE, {"--bundle", game, "--home", home, "--store", store.base(), "--seconds", "60"});
    const bool alert = quellan.waitForLine([](const std::string& l) { return l.rfind("quellan: alert ", 0) == 0; });
    quellan.signal(SIGTERM);
    EXPECT_EQ(quellan.wait(std::chrono::seconds(30)), 0) << quellan.joinedLog();
    ASSERT_TRUE(alert) << quellan.joinedLog();
    const std::vector<std::string> lines = quellan.log();
    const std::string host = store.base().substr(std::string("https://").size());
    const std::string line = "quellan: the certificate of " + host +
                             " is not trusted, so downloads and requests to it are refused: --ca-file FILE.pem trusts "
                             "the certificates in FILE.pem (the sample store's is build/samples/store/store-cert.pem)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << quellan.joinedLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "download=false"), 1) << quellan.joinedLog();
    EXPECT_TRUE(inOrder(lines, {"-[XQAppPlatformService checkGameUpdate]", "-[XQAppPlatformService checkGameUpdate]"}))
        << quellan.joinedLog();
}

}  // namespace
