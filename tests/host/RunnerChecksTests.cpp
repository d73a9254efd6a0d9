// The quellan program's command line and start-up: the usage, the checks made before the
// run, the lines that say what the game will miss, one home per game, the lifecycle lines
// and the exit statuses of script errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "GameBundle.h"
#include "NestedPropertyLists.h"
#include "RunnerOptions.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"

namespace {

using qtest::CommandRun;
using qtest::runCommand;

std::string quoted(const std::string& s) { return qtest::shellQuoted(s); }

bool hasPrefix(const CommandRun& run, const std::string& prefix)
{
    for (const std::string& l : run.lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

class QuellanStartTest : public ::testing::Test {
protected:
    // A game of one start-up script in its own folder.
    std::string game(const std::string& mainLua, const std::string& name = "game")
    {
        const std::string bundle = qtest::writeGame(dir + "/" + name, mainLua);
        EXPECT_FALSE(bundle.empty()) << name;
        return bundle;
    }
    CommandRun quellan(const std::string& args, int limitSeconds = 60)
    {
        return runCommand(std::string(QUELLAN_EXE) + " " + args, limitSeconds);
    }

    TempFolder folder{"quellan-start"};
    const std::string dir = folder.path();
};

TEST_F(QuellanStartTest, HelpExplainsEveryOptionAndExitsZero)
{
    for (const char* flag : {"--help", "-h", "--bundle x --help"}) {
        const CommandRun run = quellan(flag);
        EXPECT_EQ(run.status, 0) << flag;
        ASSERT_FALSE(run.lines.empty()) << flag;
        EXPECT_EQ(run.lines.front().rfind("usage: quellan --bundle DIR", 0), 0u) << run.all();
        const std::string all = run.all();
        for (const char* word : {"--home DIR", "~/.local/share/quellan/<id>", "CFBundleIdentifier", "Deleting it resets",
                                 "--screenshot F", "--seconds S", "--frames N", "--store URL", "--ca-file F",
                                 "--products F", "resign-active", "become-active", "background", "foreground",
                                 "open-url=URL", "press=N", "screenshot=FILE.png", "Exit status", "3 script errors",
                                 "4 the run was ended by force", "os.exit(n)"}) {
            EXPECT_NE(all.find(word), std::string::npos) << flag << ": no \"" << word << "\" in\n" << all;
        }
    }
    const CommandRun unknown = quellan("--bundle x --sideways");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.has("quellan: unknown argument: --sideways")) << unknown.all();
}

// Refused times and counts, with their reasons, are in the table of RunnerTests.cpp.
TEST(RunnerOptionsParse, EventsUpToTheEndAndHelp)
{
    // An event at the very end still comes; --frames and an open end have no end to check.
    EXPECT_TRUE(parseRunnerOptions({"--bundle", "b", "--seconds", "2", "--event", "background@2"}));
    EXPECT_TRUE(parseRunnerOptions({"--bundle", "b", "--frames", "2", "--event", "background@20"}));
    EXPECT_TRUE(parseRunnerOptions({"--bundle", "b", "--event", "background@20"}));
    auto help = parseRunnerOptions({"-h"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
}

// Each refused before the game starts and before its home is made: no script line, a non-zero
// status and one line why.
TEST_F(QuellanStartTest, BadFilesAndFoldersStopTheRunBeforeItStarts)
{
    const std::string bundle = game("print('the game started')");
    ASSERT_TRUE(plat::fs::writeFileAtomic(dir + "/empty.pem", std::string_view("not a certificate\n")));
    ASSERT_TRUE(plat::fs::createDirectories(dir + "/pictures/taken.png"));
    ASSERT_EQ(::mkfifo((dir + "/pictures/fifo.png").c_str(), 0600), 0);
    struct Case {
        std::string args;
        std::string line;
    };
    const Case cases[] = {
        {"--ca-file " + quoted(dir + "/empty.pem"),
         "quellan: no PEM certificate (-----BEGIN CERTIFICATE-----) in " + dir + "/empty.pem"},
        {"--ca-file " + quoted(dir + "/none.pem"), "quellan: no certificates file at " + dir + "/none.pem"},
        {"--screenshot " + quoted(dir + "/nowhere/end.png"),
         "quellan: no folder " + dir + "/nowhere for the screenshot " + dir + "/nowhere/end.png"},
        {"--event " + quoted("screenshot=" + dir + "/nowhere/mid.png@0.1"),
         "quellan: no folder " + dir + "/nowhere for the screenshot " + dir + "/nowhere/mid.png"},
        {"--screenshot " + quoted(dir + "/pictures/taken.png"),
         "quellan: the screenshot " + dir + "/pictures/taken.png is a folder"},
        {"--event " + quoted("screenshot=" + dir + "/pictures/taken.png@0.1"),
         "quellan: the screenshot " + dir + "/pictures/taken.png is a folder"},
        // No picture can be written into a FIFO: the run's end would wait for a reader.
        {"--screenshot " + quoted(dir + "/pictures/fifo.png"),
         "quellan: the screenshot " + dir + "/pictures/fifo.png is not a regular file"},
        {"--event " + quoted("screenshot=" + dir + "/pictures/fifo.png@0.1"),
         "quellan: the screenshot " + dir + "/pictures/fifo.png is not a regular file"},
        {"--products " + quoted(dir + "/none.plist"),
         "quellan: bad product file: cannot open '" + dir + "/none.plist': No such file or directory"},
        {"--products " + quoted(dir + "/pictures"), "quellan: bad product file: cannot open '" + dir + "/pictures': not a regular file"},
    };
    for (const Case& c : cases) {
        const CommandRun run =
            quellan("--bundle " + quoted(bundle) + " --home " + quoted(dir + "/home") + " --seconds 5 " + c.args, 20);
        EXPECT_EQ(run.status, 1) << c.args << "\n" << run.all();
        EXPECT_TRUE(run.has(c.line)) << c.args << "\n" << run.all();
        EXPECT_FALSE(run.has("the game started")) << c.args;
        EXPECT_FALSE(plat::fs::exists(dir + "/home")) << c.args;
        plat::fs::removeTree(dir + "/home");
    }
}

// Started with standard descriptors closed, quellan opens them on /dev/null: the files the game
// opens never become its standard input, output or error, so neither the log nor what it reads
// from its input mixes with a game's file.
TEST_F(QuellanStartTest, ClosedStandardDescriptorsNeverBecomeTheGamesFiles)
{
    const std::string bundle = game(
        "local dir = CCFileUtils:sharedFileUtils():getWritablePath()\n"
        "local save = io.open(dir .. 'save.txt', 'w')\n"
        "local data = io.open(dir .. 'data.txt', 'r')\n"
        "local notes = io.open(dir .. 'notes.txt', 'w')\n"
        "print('the input gives [' .. tostring(io.read('*a')) .. ']')\n"
        "io.stderr:write('a line for the error output\\n')\n"
        "save:write('saved')\n"
        "save:close()\n"
        "notes:write('notes')\n"
        "notes:close()\n"
        "print('data.txt gives [' .. data:read('*a') .. ']')\n"
        "data:close()\n");
    struct Case {
        const char* closed;  // the shell's redirections
        bool logSeen;
    };
    for (const Case& c : {Case{"<&-", true}, Case{">&-", false}, Case{"2>&-", true}, Case{"<&- >&- 2>&-", false}}) {
        plat::fs::removeTree(dir + "/home");
        ASSERT_TRUE(plat::fs::createDirectories(dir + "/home/Documents"));
        ASSERT_TRUE(plat::fs::writeFileAtomic(dir + "/home/Documents/data.txt", std::string_view("game data")));
        const CommandRun run = runCommand("sh -c " + quoted("exec " + std::string(QUELLAN_EXE) + " --bundle " + quoted(bundle) +
                                                            " --home " + quoted(dir + "/home") + " --seconds 0.5 " +
                                                            c.closed),
                                          30);
        EXPECT_EQ(run.status, 0) << c.closed << "\n" << run.all();
        for (const char* name : {"save", "notes"}) {
            auto written = plat::fs::readFile(dir + "/home/Documents/" + name + ".txt");
            ASSERT_TRUE(written) << c.closed << ": " << name;
            EXPECT_EQ(std::string(written->begin(), written->end()), std::string(name == std::string("save") ? "saved" : "notes"))
                << c.closed << ": " << name;
        }
        if (c.logSeen) {
            EXPECT_TRUE(run.has("the input gives []")) << c.closed << "\n" << run.all();
            EXPECT_TRUE(run.has("data.txt gives [game data]")) << c.closed << "\n" << run.all();
        }
    }
}

// An Info.plist that is there but no property list of a dictionary is refused before the
// run, and before the home is made, with one line naming it; a FIFO (no writer will ever come)
// does not hold the start.
TEST_F(QuellanStartTest, ABrokenInfoListIsRefusedBeforeTheRun)
{
    static const char kBinary[] =
        "bplist00\xd1\x01\x02\x5f\x10\x12" "CFBundleIdentifier\x5f\x10\x0f" "com.example.cut\x08\x0b\x20\x00\x00"
        "\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x32";
    const std::string bundle = game("print('the game started')");
    const std::string info = bundle + "/Info.plist";
    auto write = [&](const std::string& bytes) {
        EXPECT_TRUE(plat::fs::writeFileAtomic(info, std::string_view(bytes)));
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string why;
    };
    const Case cases[] = {
        {"text", [&] { write("CFBundleIdentifier = com.example.text\n"); },
         "cannot read '" + info + "': not a property list: cannot be parsed"},
        {"empty", [&] { write(""); }, "cannot read '" + info + "': not a property list: empty"},
        {"a folder", [&] { EXPECT_TRUE(plat::fs::createDirectories(info)); },
         "cannot open '" + info + "': not a regular file"},
        {"a FIFO", [&] { EXPECT_EQ(::mkfifo(info.c_str(), 0600), 0); }, "cannot open '" + info + "': not a regular file"},
        {"a cut binary list", [&] { write(std::string(kBinary, sizeof kBinary - 1).substr(0, 60)); },
         "cannot read '" + info + "': not a property list: cannot be parsed"},
        {"an array", [&] { write("<plist version=\"1.0\"><array><string>x</string></array></plist>"); },
         "cannot use '" + info + "': its root is not a dictionary"},
    };
    for (const Case& c : cases) {
        plat::fs::removeTree(info);
        plat::fs::removeTree(dir + "/home");
        c.make();
        const CommandRun run = quellan("--bundle " + quoted(bundle) + " --home " + quoted(dir + "/home") + " --seconds 5", 20);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.all();
        EXPECT_TRUE(run.has("quellan: bad Info.plist: " + c.why)) << c.name << "\n" << run.all();
        EXPECT_FALSE(run.has("the game started")) << c.name;
        EXPECT_FALSE(plat::fs::exists(dir + "/home")) << c.name;
    }
    // The whole binary list is good.
    write(std::string(kBinary, sizeof kBinary - 1));
    const CommandRun good = quellan("--bundle " + quoted(bundle) + " --home " + quoted(dir + "/home") + " --seconds 0", 20);
    EXPECT_EQ(good.status, 0) << good.all();
    EXPECT_TRUE(good.has("the game started")) << good.all();
}

// A property list nested deeper than the program reads, as the bundle's Info.plist or as the
// product file, in either form, is refused like any other bad file: one line, status 1, before
// the home is made (200,000 levels crashed the program).
TEST_F(QuellanStartTest, NestedPropertyListsAreRefusedBeforeTheRun)
{
    const std::string bundle = game("print('the game started')");
    const std::string info = bundle + "/Info.plist";
    const std::string products = dir + "/products.plist";
    const std::string deep = "not a property list: nested too deeply";
    struct Case {
        const char* what;
        std::string file;  // written with `bytes`
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {"Info.plist, XML", info, qtest::nestedXmlList(200000), "quellan: bad Info.plist: cannot read '" + info + "': " + deep},
        {"Info.plist, XML dictionaries", info, qtest::nestedXmlList(200000, true),
         "quellan: bad Info.plist: cannot read '" + info + "': " + deep},
        {"Info.plist, binary", info, qtest::nestedBinaryList(200000),
         "quellan: bad Info.plist: cannot read '" + info + "': " + deep},
        {"product file, XML", products, qtest::nestedXmlList(200000), "quellan: bad product file: " + products + ": " + deep},
        {"product file, binary", products, qtest::nestedBinaryList(200000),
         "quellan: bad product file: " + products + ": " + deep},
    };
    for (const Case& c : cases) {
        plat::fs::removeTree(info);
        plat::fs::removeTree(products);
        ASSERT_TRUE(plat::fs::writeFileAtomic(c.file, std::string_view(c.bytes)));
        const CommandRun run = quellan("--bundle " + quoted(bundle) + " --home " + quoted(dir + "/home") +
                                           " --seconds 5" + (c.file == products ? " --products " + quoted(products) : ""),
                                       20);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.all();
        EXPECT_EQ(run.lines, std::vector<std::string>{c.line}) << c.what;
        EXPECT_FALSE(plat::fs::exists(dir + "/home")) << c.what;
    }
}

// Started from a folder that was removed since, the relative paths of the command line have
// nothing to be relative to: each is refused with one line, status 1, before anything is made
// (a relative bundle ran without its scripts, a relative screenshot was logged but never
// written). Absolute paths still run.
TEST_F(QuellanStartTest, RelativePathsFromAFolderThatIsGoneAreRefused)
{
    const std::string bundle = game("print('the game started')");
    ASSERT_TRUE(plat::fs::writeFileAtomic(dir + "/products.plist", std::string_view("<plist><dict/></plist>")));
    const std::string gone = dir + "/gone";
    auto fromGoneFolder = [&](const std::string& args) {
        const std::string script = "mkdir " + quoted(gone) + " && cd " + quoted(gone) + " && rmdir " + quoted(gone) +
                                   " && exec " + std::string(QUELLAN_EXE) + " " + args;
        return runCommand("sh -c " + quoted(script), 20);
    };
    const std::string home = " --home " + quoted(dir + "/home");
    struct Case {
        std::string args;
        std::string path;  // the one refused
    };
    const Case cases[] = {
        {"--bundle ../game" + home, "../game"},
        {"--bundle " + quoted(bundle) + " --home ../home", "../home"},
        {"--bundle " + quoted(bundle) + home + " --screenshot ../end.png", "../end.png"},
        {"--bundle " + quoted(bundle) + home + " --event screenshot=../mid.png@0.1", "../mid.png"},
        {"--bundle " + quoted(bundle) + home + " --products ../products.plist", "../products.plist"},
        {"--bundle " + quoted(bundle) + home + " --ca-file ../none.pem", "../none.pem"},
    };
    for (const Case& c : cases) {
        const CommandRun run = fromGoneFolder(c.args + " --seconds 1");
        EXPECT_EQ(run.status, 1) << c.args << "\n" << run.all();
        EXPECT_EQ(run.lines, std::vector<std::string>{"quellan: cannot resolve the relative path " + c.path +
                                                      ": the folder quellan was started in is gone"})
            << c.args;
        EXPECT_FALSE(plat::fs::exists(dir + "/home")) << c.args;
        EXPECT_FALSE(plat::fs::exists(dir + "/end.png")) << c.args;
    }
    const CommandRun absolute = fromGoneFolder("--bundle " + quoted(bundle) + home + " --seconds 0");
    EXPECT_EQ(absolute.status, 0) << absolute.all();
    EXPECT_TRUE(absolute.has("the game started")) << absolute.all();
}

// A bare game: the runner says it has no Info.plist, no framework chunks (optional: the
// engine's own line about them follows) and no component copy and that the store is the
// unreachable default; it logs each event as it delivers it and the final picture.
TEST_F(QuellanStartTest, SaysWhatTheGameWillMissAndLogsItsEvents)
{
    const std::string bundle = game(
        "CCNotificationCenter:sharedNotificationCenter():registerScriptObserver(nil, function()"
        " print('game: background') end, 'APP_ENTER_BACKGROUND')");
    const std::string shot = dir + "/end.png";
    const CommandRun run = quellan("--bundle " + quoted(bundle) + " --home " + quoted(dir + "/home") +
                                   " --seconds 0.6 --event background@0.2 --event foreground@0.3 --screenshot " +
                                   quoted(shot));
    EXPECT_EQ(run.status, 0) << run.all();
    const std::vector<std::string> expected = {
        "quellan: home " + dir + "/home (delete it to reset the game)",
        "quellan: the bundle has no Info.plist: the game runs without a bundle identifier or versions, and its home "
        "is named after the bundle folder",
        "quellan: the bundle has no res/framework_precompiled.zip, which is optional (script modules packed as "
        "chunks): the engine says it cannot load it, and the game goes on",
        "quellan: the bundle has no store component copy (XQAppPlatformKit.bundle/XQAppPlatformKitDylib.framework): "
        "unless the home holds one, the kit shows its failed-load alert",
        "quellan: the store endpoint is the build's default https://store.invalid, which nothing answers: start the "
        "sample store (build/samples/store/sample_store) and give --store https://127.0.0.1:PORT --ca-file its "
        "certificate",
        "[LUA ERROR] loadChunksFromZIP() - can not load file res/framework_precompiled.zip",
        "quellan: event background",
        "game: background",
        "quellan: event foreground",
        "quellan: screenshot " + shot,
    };
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < run.lines.size() && run.lines[at] != want) ++at;
        ASSERT_LT(at, run.lines.size()) << "no \"" << want << "\" in order in\n" << run.all();
    }
    EXPECT_TRUE(plat::fs::isRegularFile(shot));

    // The sample game has all three: none of those lines.
    const CommandRun sample = quellan("--bundle " + quoted(SAMPLE_BUNDLE_DIR) + " --home " + quoted(dir + "/home2") +
                                      " --store https://127.0.0.1:9 --seconds 0");
    EXPECT_EQ(sample.status, 0) << sample.all();
    EXPECT_FALSE(hasPrefix(sample, "quellan: the bundle has no")) << sample.all();
    EXPECT_FALSE(hasPrefix(sample, "quellan: the store endpoint")) << sample.all();
}

// A bundle folder `name` in `dir` with the start-up script `script` and, unless `id` is
// nullptr, an Info.plist with that CFBundleIdentifier.
std::string gameWithIdentifier(const std::string& dir, const std::string& name, const char* id, const std::string& script)
{
    const std::string bundle = qtest::writeGame(dir + "/" + name, script);
    if (id) {
        EXPECT_TRUE(plat::fs::writeFileAtomic(
            bundle + "/Info.plist",
            std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>CFBundleIdentifier</key><string>" + std::string(id) + "</string></dict></plist>")));
    }
    return bundle;
}

// Without --home each game gets its own folder, named from its bundle identifier or its
// folder: a plain name as it is, any other one (one of points only too) made plain and told
// apart by a digest after a "+", which no plain name holds, so that distinct games never share
// a home; an identifier cannot lead the home out of the data folder.
TEST_F(QuellanStartTest, EachGameHasItsOwnHome)
{
    const std::string data = dir + "/data";
    const std::string script = "print('documents=' .. CCFileUtils:sharedFileUtils():getWritablePath())";
    auto withInfo = [&](const std::string& name, const std::string& id) {
        return gameWithIdentifier(dir, name, id.c_str(), script);
    };
    struct Case {
        std::string bundle;
        std::string home;
    };
    const Case cases[] = {
        {withInfo("one", "com.example.one"), data + "/quellan/com.example.one"},
        {withInfo("two", "com.example.two"), data + "/quellan/com.example.two"},
        {game(script, "plain game"), data + "/quellan/plain_game+36602193"},
        {withInfo("sly", "../../escape"), data + "/quellan/.._.._escape+efbf103b"},
        // Names of points only follow the rule.
        {withInfo("dots", ".."), data + "/quellan/..+5ec1f7e7"},
        {withInfo("dot", "."), data + "/quellan/.+cdb4ee2a"},
        {game(script, "..."), data + "/quellan/...+ab5df625"},
        {game(script, "game"), data + "/quellan/game"},
        // Once all five shared two homes; then the first shared one with the sixth.
        {withInfo("space", "a b"), data + "/quellan/a_b+c8687a08"},
        {withInfo("slash", "a/b"), data + "/quellan/a_b+c14cddc0"},
        {withInfo("underscore", "a_b"), data + "/quellan/a_b"},
        {withInfo("game-cn", "游戏.测试"), data + "/quellan/______.______+ae015e4c"},
        {withInfo("store-cn", "商店.应用"), data + "/quellan/______.______+0e5aea4d"},
        {withInfo("digest-like", "a_b-c8687a08"), data + "/quellan/a_b-c8687a08"},
        // Longer than a file name may be.
        {withInfo("long", "com.example." + std::string(288, 'x')),
         data + "/quellan/com.example." + std::string(52, 'x') + "+faa6ff8d"},
    };
    for (const Case& c : cases) {
        const CommandRun run = runCommand("env XDG_DATA_HOME=" + quoted(data) + " " + std::string(QUELLAN_EXE) +
                                          " --bundle " + quoted(c.bundle) + " --seconds 0");
        EXPECT_EQ(run.status, 0) << run.all();
        EXPECT_TRUE(run.has("quellan: home " + c.home + " (delete it to reset the game)")) << run.all();
        EXPECT_TRUE(run.has("documents=" + c.home + "/Documents/")) << run.all();
        EXPECT_FALSE(hasPrefix(run, "quellan: moved")) << run.all();
    }
    EXPECT_FALSE(plat::fs::exists(dir + "/escape"));
}

// Homes were named twice before: every byte but letters, digits and "._-" made "_" (shared by
// "a b", "a/b" and "a_b"), then with "-" before the digest (which a plain name can hold too).
// When a game's home is not there yet, its home under the second naming, told apart by that
// game's own digest, is moved in with one line; any other earlier home it may have had is
// named in one line and left where it is.
TEST_F(QuellanStartTest, AHomeUnderAnEarlierNamingIsMovedOrNamed)
{
    const std::string script = "print('save=' .. tostring(io.open('save.txt') and io.open('save.txt'):read('*a')))";
    const std::string spaced = gameWithIdentifier(dir, "spaced", "a b", script);
    const std::string unnamed = gameWithIdentifier(dir, "my game", nullptr, script);
    const std::string dots = gameWithIdentifier(dir, "dots", "..", script);
    const std::string plain = gameWithIdentifier(dir, "plain", "com.example.plain", script);
    enum class Said { Nothing, Moved, Named };
    struct Case {
        const char* what;
        std::string bundle;
        std::vector<std::string> made;  // homes made before the run, each with a save naming it
        std::string home;               // the game's home
        Said said;                      // the one line about `earlier`
        std::string earlier;
        std::string save;  // what the game reads from its save
    };
    const Case cases[] = {
        {"the second naming", spaced, {"a_b-c8687a08"}, "a_b+c8687a08", Said::Moved, "a_b-c8687a08", "a_b-c8687a08"},
        {"the first naming", spaced, {"a_b"}, "a_b+c8687a08", Said::Named, "a_b", "nil"},
        {"both namings", spaced, {"a_b", "a_b-c8687a08"}, "a_b+c8687a08", Said::Moved, "a_b-c8687a08", "a_b-c8687a08"},
        {"the home is there already", spaced, {"a_b+c8687a08", "a_b-c8687a08", "a_b"}, "a_b+c8687a08", Said::Nothing, "",
         "a_b+c8687a08"},
        {"a folder's name", unnamed, {"my_game-56f1a389"}, "my_game+56f1a389", Said::Moved, "my_game-56f1a389",
         "my_game-56f1a389"},
        // Both namings gave this identifier the folder's name, which a game in a folder of that
        // name without an identifier has too.
        {"points only", dots, {"dots"}, "..+5ec1f7e7", Said::Named, "dots", "nil"},
        {"a plain name", plain, {"com.example.plain"}, "com.example.plain", Said::Nothing, "", "com.example.plain"},
    };
    for (const Case& c : cases) {
        const std::string data = dir + "/data";
        const std::string homes = data + "/quellan/";
        plat::fs::removeTree(data);
        for (const std::string& home : c.made) {
            ASSERT_TRUE(plat::fs::createDirectories(homes + home + "/Documents"));
            ASSERT_TRUE(plat::fs::writeFileAtomic(homes + home + "/Documents/save.txt", std::string_view(home)));
        }
        const CommandRun run = runCommand("env XDG_DATA_HOME=" + quoted(data) + " " + std::string(QUELLAN_EXE) +
                                          " --bundle " + quoted(c.bundle) + " --seconds 0");
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.all();
        EXPECT_TRUE(run.has("quellan: home " + homes + c.home + " (delete it to reset the game)")) << c.what << "\n"
                                                                                                 << run.all();
        EXPECT_TRUE(run.has("save=" + c.save)) << c.what << "\n" << run.all();
        std::vector<std::string> said;
        for (const std::string& l : run.lines) {
            if (l.find(" home from ") != std::string::npos || l.find("earlier home") != std::string::npos) said.push_back(l);
        }
        const std::string from = homes + c.earlier;
        const std::string to = homes + c.home;
        std::vector<std::string> expected;
        if (c.said == Said::Moved) expected = {"quellan: moved this game's home from " + from + " (its name before) to " + to};
        if (c.said == Said::Named) {
            expected = {"quellan: " + from + " may be this game's earlier home (other games could share that name, so "
                        "it stays); to keep its saves, replace " + to + " with it"};
        }
        EXPECT_EQ(said, expected) << c.what;
        EXPECT_EQ(plat::fs::exists(from), c.said != Said::Moved) << c.what;
    }
}

// The start-up script missing, not compiling or raising ends the run at once with status 3;
// errors in callbacks keep the game running and make the run exit with 3 after a summary,
// however it ended (--seconds, --frames, SIGTERM or SIGINT, as timeout(1) sends them);
// os.exit keeps its status.
TEST_F(QuellanStartTest, ScriptErrorsSetTheExitStatus)
{
    struct Case {
        const char* name;
        std::string mainLua;  // empty: no start-up script at all
        std::string limit;
        int status;
        std::vector<std::string> lines;  // exact lines the run shows
        bool ranOn;                      // the game kept running after the error
        std::string wrapper = "";        // the command that runs quellan, if any
    };
    const std::string ticking =
        "local n = 0\n"
        "CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()\n"
        "  n = n + 1\n"
        "  if n <= 2 then error('tick ' .. n) end\n"
        "  if n == 3 then print('still running') end\n"
        "end, 0, false)\n";
    const Case cases[] = {
        {"no start-up script", "", "--seconds 30", 3,
         {"quellan: the bundle has no start-up script (scripts/main.lua, or scripts/51de066f3a8584bd8f49fa5beb5c3f80.lua "
          "under its hashed name): the run ends at once",
          "quellan: the start-up script failed; ending the run"},
         false},
        {"does not compile", "print('a'", "--seconds 30", 3, {"quellan: the start-up script failed; ending the run"}, false},
        {"raises", "error('broken start')", "--seconds 30", 3, {"quellan: the start-up script failed; ending the run"}, false},
        {"callbacks raise, --seconds", ticking, "--seconds 3", 3, {"still running", "quellan: 2 script errors"}, true},
        {"callbacks raise, --frames", ticking, "--frames 20", 3, {"still running", "quellan: 2 script errors"}, true},
        {"callbacks raise, SIGTERM", ticking, "", 3, {"still running", "quellan: 2 script errors"}, true,
         "timeout --preserve-status -s TERM 3 "},
        {"callbacks raise, SIGINT", ticking, "", 3, {"still running", "quellan: 2 script errors"}, true,
         "timeout --preserve-status -s INT 3 "},
        {"an error caught by the script", "print(pcall(error, 'x') and 'no' or 'caught')", "--seconds 0.2", 0, {"caught"}, true},
        {"os.exit keeps its status", "os.exit(7)", "--seconds 30", 7, {}, false},
    };
    for (const Case& c : cases) {
        const std::string bundle = dir + "/case" + std::to_string(&c - cases);
        ASSERT_TRUE(plat::fs::createDirectories(bundle + "/scripts"));
        if (!c.mainLua.empty()) {
            ASSERT_TRUE(plat::fs::writeFileAtomic(bundle + "/scripts/main.lua", std::string_view(c.mainLua)));
        }
        // Bounded well below the run's 30 s: a run that did not end at once is cut and fails.
        const CommandRun run = runCommand(c.wrapper + QUELLAN_EXE + " --bundle " + quoted(bundle) + " --home " +
                                              quoted(dir + "/home") + " " + c.limit,
                                          15);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.all();
        for (const std::string& line : c.lines) EXPECT_TRUE(run.has(line)) << c.name << ": no \"" << line << "\"\n" << run.all();
        // The engine's error lines as before (a game without the optional framework zip also
        // has that one, which is no script error).
        bool scriptErrorLine = false;
        for (const std::string& l : run.lines) {
            if (l.rfind("[LUA ERROR]", 0) == 0 && l.rfind("[LUA ERROR] loadChunksFromZIP()", 0) != 0) scriptErrorLine = true;
        }
        EXPECT_EQ(scriptErrorLine, c.status == 3) << c.name << "\n" << run.all();
        if (!c.ranOn) {
            EXPECT_FALSE(hasPrefix(run, "quellan: 1 script error")) << c.name;
        }
    }
}

}  // namespace
