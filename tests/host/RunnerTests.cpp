// The quellan program on the sample game: a few frames, a trip to the background and back,
// its log and a screenshot.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "GameBundle.h"
#include "platform/files/FileSystem.h"
#include "TempFolder.h"
#include "platform/ui/GLSurface.h"
#include "RunnerOptions.h"

namespace {

using qtest::CommandRun;
using qtest::runCommand;

std::string quoted(const std::string& s) { return qtest::shellQuoted(s); }

bool has(const CommandRun& run, const std::string& line) { return run.has(line); }

// A TCP socket bound to 127.0.0.1 on a free port (not listening yet), or -1; `port` gets the port.
int boundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

class QuellanRunTest : public ::testing::Test {
protected:
    // The game "game" of one start-up script.
    std::string game(const std::string& mainLua) { return qtest::writeGame(dir + "/game", mainLua); }

    TempFolder folder{"quellan-run"};
    const std::string dir = folder.path();
};

TEST_F(QuellanRunTest, RunsTheSampleGameAndWritesAScreenshot)
{
    const std::string shot = dir + "/shot.png";
    const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(SAMPLE_BUNDLE_DIR) + " --home " +
                               quoted(dir + "/home") + " --frames 8 --screenshot " + quoted(shot) +
                               " --event background@0.1 --event foreground@0.2 --event open-url=xq7037://pay@0.3");
    std::string all;
    for (const std::string& l : run.lines) all += l + "\n";
    ASSERT_EQ(run.status, 0) << all;
    EXPECT_TRUE(has(run, "loadChunksFromZIP() - loaded chunks count: 3")) << all;
    EXPECT_TRUE(has(run, "framework: loaded 1.0")) << all;
    EXPECT_TRUE(has(run, "sample: start-up file " + std::string(SAMPLE_BUNDLE_DIR) +
                             "/scripts/51de066f3a8584bd8f49fa5beb5c3f80.lua"))
        << all;
    EXPECT_TRUE(has(run, "sample: config title=Quellan sample stars=3")) << all;
    EXPECT_TRUE(has(run, "View Did Appear....")) << all;
    EXPECT_TRUE(has(run, "sample: entered background")) << all;
    EXPECT_TRUE(has(run, "sample: back in the foreground")) << all;
    EXPECT_TRUE(has(run, "sample: first frame")) << all;
    EXPECT_EQ(all.find("[LUA ERROR]"), std::string::npos) << all;

    auto image = plat::readPNG(shot);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 1136);
    ASSERT_EQ(image->height, 640);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(5, 5), (std::vector<int>{40, 70, 150}));     // sky (the dimming layer is hidden again)
    EXPECT_EQ(pixel(5, 634), (std::vector<int>{60, 150, 70}));   // ground
}

// A home given by a relative path that does not exist yet still gives the game an absolute
// writable folder (search paths and folder tests need one).
TEST_F(QuellanRunTest, RelativeNewHomeGivesAnAbsoluteWritableFolder)
{
    ASSERT_FALSE(game("print('writable=' .. CCFileUtils:sharedFileUtils():getWritablePath())").empty());
    const CommandRun run = runCommand("env -C " + ::quoted(dir) + " " + std::string(QUELLAN_EXE) +
                                      " --bundle game --home new/home --seconds 0");
    std::string all;
    for (const std::string& l : run.lines) all += l + "\n";
    ASSERT_EQ(run.status, 0) << all;
    char* real = ::realpath(dir.c_str(), nullptr);  // the working folder as the program sees it
    ASSERT_NE(real, nullptr);
    const std::string physical(real);
    std::free(real);
    EXPECT_TRUE(has(run, "writable=" + physical + "/new/home/Documents/")) << all;
    EXPECT_TRUE(plat::fs::isDirectory(dir + "/new/home/Documents"));
}

// The game runs in its home's Documents: the relative names of its scripts land there, not in
// the caller's folder, while the command line's relative names are the caller's.
TEST_F(QuellanRunTest, RelativeNamesOfScriptsLandInTheHome)
{
    ASSERT_TRUE(plat::fs::createDirectories(dir + "/caller/pictures"));
    ASSERT_FALSE(game("local f = assert(io.open('save.txt', 'w'))\n"
                      "f:write('saved')\n"
                      "f:close()\n"
                      "local db = require('lsqlite3').open('save.db')\n"
                      "print('table', db:exec('CREATE TABLE t(x)'))\n"
                      "db:close()\n").empty());
    const CommandRun run = runCommand("env -C " + quoted(dir + "/caller") + " " + std::string(QUELLAN_EXE) +
                                      " --bundle ../game --home ../home --seconds 2 --screenshot pictures/end.png"
                                      " --event screenshot=pictures/mid.png@1.8");
    std::string all;
    for (const std::string& l : run.lines) all += l + "\n";
    ASSERT_EQ(run.status, 0) << all;
    EXPECT_TRUE(has(run, "table\t0")) << all;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + "/caller")) {
        left.push_back(entry.path().string().substr(dir.size() + 1));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"caller/pictures", "caller/pictures/end.png", "caller/pictures/mid.png"}));
    EXPECT_EQ(qtest::fileText(dir + "/home/Documents/save.txt"), "saved");
    EXPECT_TRUE(plat::fs::isRegularFile(dir + "/home/Documents/save.db"));
}

TEST_F(QuellanRunTest, BadCommandLinesAreRefused)
{
    for (const std::string args : {"", "--bundle", "--bundle x --frames 0", "--bundle x --seconds 1 --frames 2",
                                   "--bundle x --event sideways@1", "--bundle x --event background"}) {
        const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " " + args);
        EXPECT_EQ(run.status, 2) << args;
    }
    // Times the run loop's clock cannot hold are refused, not turned into "now".
    struct Case {
        const char* args;
        const char* message;
    };
    const Case tooLong[] = {
        {"--seconds 10000000000",
         "quellan: bad --seconds: 10000000000: more than the run loop's clock can time (at most 1000000000 seconds)"},
        {"--event background@1000000000.5",
         "quellan: bad event time: background@1000000000.5: more than the run loop's clock can time (at most 1000000000 "
         "seconds)"},
        {"--seconds nan", "quellan: bad --seconds: nan: not a plain decimal number of seconds (as 2 or 0.25)"},
        // An empty file name is no file: the picture would silently not be taken.
        {"--screenshot '' --seconds 1", "quellan: --screenshot needs a file"},
        {"--event screenshot=@1 --seconds 1", "quellan: the screenshot event needs a file: screenshot=@1"},
    };
    for (const Case& c : tooLong) {
        const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(SAMPLE_BUNDLE_DIR) + " --home " +
                                          quoted(dir + "/home") + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_EQ(run.lines.front(), c.message);
    }
    const CommandRun missing = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(dir + "/none") + " --seconds 0");
    EXPECT_EQ(missing.status, 1);
}

// The game sent to the background at once draws no frame; --frames still ends the run, by
// the clock, as the help says.
TEST_F(QuellanRunTest, FramesEndTheRunWhileTheGameDrawsNone)
{
    const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(SAMPLE_BUNDLE_DIR) + " --home " +
                                      quoted(dir + "/home") + " --frames 30 --event background@0");
    std::string all;
    for (const std::string& l : run.lines) all += l + "\n";
    EXPECT_EQ(run.status, 0) << all;
    EXPECT_TRUE(has(run, "sample: entered background")) << all;
}

// The run's end while a script waits in syncDownload (here on a server that accepts and never
// answers), by SIGTERM or by the end --seconds sets, ends the transfer at once: the old file
// stays and the run ends as usual, long before the transfer's 60 s limit.
TEST_F(QuellanRunTest, TheRunsEndAbortsABlockingDownload)
{
    int port = 0;
    const int listener = boundLoopbackSocket(port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/update.zip";
    struct Case {
        const char* name;
        std::string first;  // what the script does before it downloads
        std::string limit;
    };
    const Case cases[] = {
        {"SIGTERM", "os.execute('kill -TERM $PPID')\n", "--seconds 100"},
        {"--seconds", "", "--seconds 1"},
    };
    for (const Case& c : cases) {
        plat::fs::removeTree(dir + "/home");
        ASSERT_TRUE(plat::fs::createDirectories(dir + "/home/Documents"));
        ASSERT_TRUE(plat::fs::writeFileAtomic(dir + "/home/Documents/update.zip", std::string_view("old")));
        ASSERT_FALSE(game(c.first + "local ok = LuaAssetsUtil:sharedLuaAsstsUtil():syncDownload('" + url + "', 'update.zip')\n"
                                    "print('sync=' .. tostring(ok))\n")
                         .empty());
        const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(dir + "/game") + " --home " +
                                          quoted(dir + "/home") + " " + c.limit);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.all();
        EXPECT_TRUE(has(run, "sync=false")) << c.name << "\n" << run.all();
        auto kept = plat::fs::readFile(dir + "/home/Documents/update.zip");
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(std::string(kept->begin(), kept->end()), "old") << c.name;
        EXPECT_FALSE(plat::fs::exists(dir + "/home/Documents/update.zip.part")) << c.name;
    }
    ::close(listener);
}

// A web overlay that a script lays over the game: the screenshot draws it as a framed panel
// (here with the address only: nothing answers there, so the page never gets a title). The
// game carries the sample's store component, so that the store kit, which cannot reach its
// store here, loads that copy behind a small centred panel instead of raising its alert over
// the screen.
TEST_F(QuellanRunTest, ScreenshotDrawsTheWebOverlayOverTheGame)
{
    int port = 0;
    const int probe = boundLoopbackSocket(port);
    ASSERT_GE(probe, 0);
    ::close(probe);  // a port nobody listens on
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/notice";

    ASSERT_FALSE(game("local ok, ret = CCLuaObjcBridge.callStaticMethod('JRUIWebViewBridge', 'createWebView', {'" + url +
                      ",200,100,600,400'})\n"
                      "print('overlay=' .. tostring(ok) .. ',' .. tostring(ret))\n").empty());
    std::filesystem::copy(std::string(SAMPLE_BUNDLE_DIR) + "/XQAppPlatformKit.bundle",
                          dir + "/game/XQAppPlatformKit.bundle", std::filesystem::copy_options::recursive);
    const std::string shot = std::string(HOST_SHOT_DIR) + "/runner-web-overlay.png";  // where a person can look
    const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(dir + "/game") + " --home " +
                                      quoted(dir + "/home") + " --frames 4 --screenshot " + quoted(shot));
    std::string all;
    for (const std::string& l : run.lines) all += l + "\n";
    ASSERT_EQ(run.status, 0) << all;
    EXPECT_TRUE(has(run, "overlay=true,nil")) << all;

    auto image = plat::readPNG(shot);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 1136);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    auto grey = [&](int x, int y, int level) {
        for (int channel : pixel(x, y))
            if (std::abs(channel - level) > 2) return false;
        return true;
    };
    EXPECT_TRUE(grey(100, 50, 0));     // the game view (nothing drawn)
    EXPECT_TRUE(grey(500, 400, 247));  // the panel's page area
    EXPECT_TRUE(grey(200, 300, 89));   // its frame
}

}  // namespace

// A game that buys from the runner's local store: the product file's product is paid for and
// its transaction reaches the script's IOSIapManager, which then ends the run; a bad product
// file stops the runner.
TEST_F(QuellanRunTest, TheProductFileStocksTheStoreTheGameBuysFrom)
{
    ASSERT_FALSE(game("IOSIapManager = {}\n"
                      "function IOSIapManager:checkTransaction(product, transaction, receipt)\n"
                      "  print('checked ' .. product .. ' ' .. #transaction .. ' ' .. tostring(receipt:find(transaction, 1, true) ~= nil))\n"
                      "  os.execute('kill -TERM $PPID')\n"
                      "end\n"
                      "print('buy=' .. tostring(CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticBuyProduct', {'com.sample.gems'})))\n").empty());
    ASSERT_TRUE(plat::fs::writeFileAtomic(
        dir + "/products.plist",
        std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>products</key><array>"
                         "<dict><key>identifier</key><string>com.sample.gems</string></dict></array></dict></plist>")));
    const std::string game = std::string(QUELLAN_EXE) + " --bundle " + quoted(dir + "/game") + " --home " +
                             quoted(dir + "/home") + " --seconds 30 --products ";
    const CommandRun run = runCommand(game + quoted(dir + "/products.plist"));
    std::string all;
    for (const std::string& l : run.lines) all += l + "\n";
    EXPECT_EQ(run.status, 0) << all;
    EXPECT_TRUE(has(run, "buy=true")) << all;
    EXPECT_TRUE(has(run, "productIdentifier == com.sample.gems")) << all;
    EXPECT_TRUE(has(run, "bookid == gems")) << all;
    EXPECT_TRUE(has(run, "checked com.sample.gems 16 true")) << all;

    ASSERT_TRUE(plat::fs::writeFileAtomic(dir + "/bad.plist", std::string_view("<plist><array/></plist>")));
    const CommandRun bad = runCommand(game + quoted(dir + "/bad.plist"));
    EXPECT_EQ(bad.status, 1);
    ASSERT_FALSE(bad.lines.empty());
    EXPECT_EQ(bad.lines.back().rfind("quellan: bad product file: " + dir + "/bad.plist: ", 0), 0u) << bad.lines.back();
}

// Without a product file payments are not allowed: the game's purchases fail silently on the
// phone, so the runner says once why and what stocks the store.
TEST_F(QuellanRunTest, APurchaseWithoutAProductFileSaysWhyItFails)
{
    ASSERT_FALSE(game("for i = 1, 2 do\n"
                      "  print('buy=' .. tostring(CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticBuyProduct', "
                      "{'com.sample.gems'})))\n"
                      "end\n").empty());
    const CommandRun run = runCommand(std::string(QUELLAN_EXE) + " --bundle " + quoted(dir + "/game") + " --home " +
                                      quoted(dir + "/home") + " --seconds 2");
    EXPECT_EQ(run.status, 0) << run.all();
    EXPECT_TRUE(has(run, "buy=true")) << run.all();
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(),
                         "quellan: payments are not allowed in this run: --products FILE stocks the local store"),
              1)
        << run.all();
}

TEST(RunnerOptionsParse, StoreCertificatesAndAlertPresses)
{
    for (const char* store :
         {"https://store.example", "https://127.0.0.1:1", "https://localhost:65535", "https://[::1]:8443", "https://[::1]"}) {
        auto good = parseRunnerOptions({"--bundle", "b", "--store", store});
        EXPECT_TRUE(good) << store << ": " << good.error();
    }
    auto options = parseRunnerOptions({"--bundle", "b", "--store", "https://127.0.0.1:4433", "--ca-file", "c.pem",
                                       "--event", "press=1@2.5", "--event", "background@3", "--event",
                                       "screenshot=a@b.png@4"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->store, "https://127.0.0.1:4433");
    EXPECT_EQ(options->caFile, "c.pem");
    ASSERT_EQ(options->events.size(), 3u);
    EXPECT_EQ(options->events[0].pressButton, 1u);
    EXPECT_EQ(options->events[0].seconds, 2.5);
    EXPECT_FALSE(options->events[1].pressButton);
    EXPECT_EQ(options->events[1].event, plat::AppEvent::EnterBackground);
    EXPECT_EQ(options->events[2].screenshot, "a@b.png");
    EXPECT_EQ(options->events[2].seconds, 4);

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    };
    for (const Bad& bad : {
             Bad{{"--store", "http://127.0.0.1:80"}, "bad --store: http://127.0.0.1:80: not an https:// address"},
             Bad{{"--store", "https://"}, "bad --store: https://: no host"},
             Bad{{"--store", "https://h/i"}, "bad --store: https://h/i: only a host and a port may follow https://"},
             Bad{{"--store", "https://h?x"}, "bad --store: https://h?x: only a host and a port may follow https://"},
             Bad{{"--ca-file", ""}, "--ca-file needs a file"},
             Bad{{"--home", ""}, "--home needs a folder"},
             // One value each, but for events: which one would count is a guess.
             Bad{{"--seconds", "1", "--seconds", "2"}, "--seconds given twice"},
             Bad{{"--bundle", "c"}, "--bundle given twice"},
             Bad{{"--screenshot", "a.png", "--frames", "2", "--screenshot", "a.png"}, "--screenshot given twice"},
             Bad{{"--event", "press=@1"}, "bad button number (0 to 99): press=@1"},
             Bad{{"--event", "press=-1@1"}, "bad button number (0 to 99): press=-1@1"},
             Bad{{"--event", "press=100@1"}, "bad button number (0 to 99): press=100@1"},
             Bad{{"--event", "press=1x@1"}, "bad button number (0 to 99): press=1x@1"},
             Bad{{"--event", "screenshot=@1"}, "the screenshot event needs a file: screenshot=@1"},
             Bad{{"--event", "open-url=@1"}, "the open-url event needs an address: open-url=@1"},
             Bad{{"--screenshot", ""}, "--screenshot needs a file"},
             Bad{{"--products", ""}, "--products needs a file"},
             // The store's port is one a connection can go to.
             Bad{{"--store", "https://127.0.0.1:99999"},
                 "bad --store: https://127.0.0.1:99999: the port is a number from 1 to 65535"},
             Bad{{"--store", "https://127.0.0.1:0"},
                 "bad --store: https://127.0.0.1:0: the port is a number from 1 to 65535"},
             Bad{{"--store", "https://127.0.0.1:"},
                 "bad --store: https://127.0.0.1:: the port is a number from 1 to 65535"},
             Bad{{"--store", "https://h:1:2"}, "bad --store: https://h:1:2: the port is a number from 1 to 65535"},
             Bad{{"--store", "https://[::1]:65536"},
                 "bad --store: https://[::1]:65536: the port is a number from 1 to 65535"},
             Bad{{"--store", "https://[::1"}, "bad --store: https://[::1: an IPv6 address ends with ]"},
             Bad{{"--store", "https://[::1]x"}, "bad --store: https://[::1]x: only a port may follow the host"},
             Bad{{"--store", "https://:443"}, "bad --store: https://:443: no host"},
             Bad{{"--store", "https://h]:443"}, "bad --store: https://h]:443: only an IPv6 address is in brackets"},
             // Each refused time or count says why; a number is plain decimal digits, nothing else.
             Bad{{"--seconds", "-1"}, "bad --seconds: -1: a time cannot be negative"},
             Bad{{"--event", "background@-2"}, "bad event time: background@-2: a time cannot be negative"},
             Bad{{"--frames", "1.5"}, "bad --frames: 1.5: frames are counted in whole numbers"},
             Bad{{"--frames", "-3"}, "bad --frames: -3: a count of frames cannot be negative"},
             Bad{{"--frames", "0"}, "bad --frames: 0: at least 1 frame"},
             Bad{{"--frames", "100000001"}, "bad --frames: 100000001: at most 100000000 frames"},
             Bad{{"--seconds", "1000000001"},
                 "bad --seconds: 1000000001: more than the run loop's clock can time (at most 1000000000 seconds)"},
             Bad{{"--seconds", "2", "--event", "background@2.5"},
                 "an event at 2.5 s comes after the run's end at 2 s (--seconds)"},
         }) {
        std::vector<std::string> args{"--bundle", "b"};
        args.insert(args.end(), bad.args.begin(), bad.args.end());
        auto parsed = parseRunnerOptions(args);
        ASSERT_FALSE(parsed) << bad.error;
        EXPECT_EQ(parsed.error(), bad.error);
    }
}

// Times and counts are plain decimal numbers: what strtod would also take (hexadecimal,
// exponents, blanks before, a sign, infinity) is refused with a line that says what is taken.
TEST(RunnerOptionsParse, NumbersArePlainDecimal)
{
    for (const std::string number : {"0x10", " 1", "1 ", "1e-400", "1e10", "+1", "inf", "nan", "x", "", ".", "1..2"}) {
        auto seconds = parseRunnerOptions({"--bundle", "b", "--seconds", number});
        ASSERT_FALSE(seconds) << "--seconds '" << number << "'";
        EXPECT_EQ(seconds.error(),
                  "bad --seconds: " + number + ": not a plain decimal number of seconds (as 2 or 0.25)");
        auto event = parseRunnerOptions({"--bundle", "b", "--event", "background@" + number});
        ASSERT_FALSE(event) << "background@" << number;
        EXPECT_EQ(event.error(),
                  "bad event time: background@" + number + ": not a plain decimal number of seconds (as 2 or 0.25)");
        auto frames = parseRunnerOptions({"--bundle", "b", "--frames", number});
        ASSERT_FALSE(frames) << "--frames '" << number << "'";
        EXPECT_EQ(frames.error(), "bad --frames: " + number + ": not a plain decimal number of frames (as 60)");
    }
    struct Good {
        const char* text;
        double seconds;
    };
    for (const Good& good : {Good{"2", 2}, Good{"0.25", 0.25}, Good{".5", 0.5}, Good{"3.", 3}, Good{"007", 7},
                             Good{"1000000000", 1e9}, Good{"0", 0}}) {
        auto options = parseRunnerOptions({"--bundle", "b", "--seconds", good.text, "--event", std::string("background@") + good.text});
        ASSERT_TRUE(options) << good.text << ": " << options.error();
        EXPECT_EQ(*options->seconds, good.seconds) << good.text;
        EXPECT_EQ(options->events.at(0).seconds, good.seconds) << good.text;
    }
    auto frames = parseRunnerOptions({"--bundle", "b", "--frames", "060"});
    ASSERT_TRUE(frames) << frames.error();
    EXPECT_EQ(*frames->frames, 60u);
}

// A press with no alert on screen says so and the run goes on; a picture can be taken on the
// way; a certificates file that is not there ends the run before the game starts.
TEST_F(QuellanRunTest, PressWithoutAnAlertAndAMissingCertificatesFile)
{
    const std::string game = " --bundle " + quoted(SAMPLE_BUNDLE_DIR) + " --home " + quoted(dir + "/home");
    const std::string mid = dir + "/mid.png";
    const CommandRun pressed = runCommand(std::string(QUELLAN_EXE) + game + " --seconds 0.3 --event press=0@0.1" +
                                          " --event " + quoted("screenshot=" + mid + "@0.2"));
    std::string all;
    for (const std::string& l : pressed.lines) all += l + "\n";
    EXPECT_EQ(pressed.status, 0) << all;
    EXPECT_TRUE(has(pressed, "quellan: no alert button 0 to press")) << all;
    EXPECT_TRUE(has(pressed, "quellan: screenshot " + mid)) << all;
    auto picture = plat::readPNG(mid);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, 1136);

    const CommandRun missing = runCommand(std::string(QUELLAN_EXE) + game + " --seconds 0.3 --ca-file " + quoted(dir + "/none.pem"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing, "quellan: no certificates file at " + dir + "/none.pem"));
}
