// quellan when a script never returns: the end of the run (--seconds, SIGTERM, SIGINT) stops
// the script within a few seconds with one line and exit status 4, a second signal ends the
// process at once, and what SQLite wrote before stays whole.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandRun.h"
#include "GameBundle.h"
#include "TempFolder.h"
#include "platform/files/FileSystem.h"

namespace {

using qtest::CommandRun;

const char kStopLine[] = "quellan: the script did not return within 3 s of the end of the run; stopping it";
const char kExitLine[] = "quellan: the script could not be stopped: the process ends now";
constexpr int kForcedEnd = 4;

class QuellanEndTest : public ::testing::Test {
protected:
    // A game of one start-up script.
    std::string game(const std::string& mainLua)
    {
        const std::string bundle = qtest::writeGame(dir + "/game", mainLua);
        EXPECT_FALSE(bundle.empty());
        return bundle;
    }
    // The first column of the first row of each query on the game's "save.db" ("none" for
    // NULL), or why not.
    std::vector<std::string> savedAnswers(std::initializer_list<const char*> queries)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((home + "/Documents/save.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return {"cannot open save.db"};
        }
        std::vector<std::string> answers;
        for (const char* sql : queries) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                answers.emplace_back(text ? reinterpret_cast<const char*>(text) : "none");
            } else {
                answers.push_back(std::string(sql) + ": " + sqlite3_errmsg(db));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return answers;
    }
    // quellan on that game, bounded well below what a run that never ends would take.
    CommandRun run(const std::string& mainLua, const std::string& args)
    {
        return qtest::runCommand(std::string(QUELLAN_EXE) + " --bundle " + qtest::shellQuoted(game(mainLua)) +
                                     " --home " + qtest::shellQuoted(home) + " " + args,
                                 30);
    }

    TempFolder folder{"quellan-end"};
    const std::string dir = folder.path();
    const std::string home = dir + "/home";
};

const char kEndlessQuery[] = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Each run is ended by --seconds 2 (the game starts after 1.5 s) while its script does not return.
TEST_F(QuellanEndTest, AScriptThatNeverReturnsIsStoppedAfterTheRunsEnd)
{
    struct Case {
        const char* name;
        std::string mainLua;
        bool stoppedInside;  // the script is stopped where it runs, so the process ends as usual
    };
    const Case cases[] = {
        // The compiled loop cannot be stopped from outside: the process exits.
        {"a busy loop at start-up", "print('looping')\nwhile true do end", false},
        {"a busy loop that catches every error",
         "jit.off()\nprint('looping')\nwhile true do pcall(function() while true do end end) end", true},
        {"an endless query",
         "local sqlite3 = require('lsqlite3')\nlocal db = sqlite3.open_memory()\nprint('looping')\nprint('query', db:exec('" + std::string(kEndlessQuery) +
             "'))\nprint('after the query')",
         true},
        {"a busy loop in a scheduled function",
         "CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()\n"
         "  print('looping')\n  while true do end\nend, 0, false)",
         false},
    };
    for (const Case& c : cases) {
        const CommandRun ended = run(c.mainLua, "--seconds 2");
        EXPECT_EQ(ended.status, kForcedEnd) << c.name << "\n" << ended.all();
        EXPECT_TRUE(ended.has("looping")) << c.name << "\n" << ended.all();
        EXPECT_TRUE(ended.has(kStopLine)) << c.name << "\n" << ended.all();
        if (c.stoppedInside) {
            EXPECT_FALSE(ended.has(kExitLine)) << c.name << "\n" << ended.all();
        }
        EXPECT_FALSE(ended.has("after the query")) << c.name << "\n" << ended.all();
        // The stop's own errors are no script errors of the game.
        EXPECT_FALSE(ended.has("quellan: the start-up script failed; ending the run")) << c.name << "\n" << ended.all();
    }
}

// A second signal while the script has not returned ends the process at once, well before the
// grace the first one gives.
TEST_F(QuellanEndTest, ASecondSignalEndsTheProcessAtOnce)
{
    const std::string bundle = game(
        "CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()\n"
        "  print('looping')\n  while true do end\nend, 0, false)");
    struct Case {
        int first;
        int second;
        const char* line;
    };
    for (const Case& c : {Case{SIGTERM, SIGTERM, "quellan: a second SIGTERM before the run ended: the process ends now"},
                          Case{SIGINT, SIGINT, "quellan: a second SIGINT before the run ended: the process ends now"}}) {
        SCOPED_TRACE(::strsignal(c.second));
        qtest::ChildProcess quellan(QUELLAN_EXE, {"--bundle", bundle, "--home", home});
        ASSERT_TRUE(quellan.waitForLine([](const std::string& l) { return l == "looping"; })) << quellan.joinedLog();
        quellan.signal(c.first);
        // Two signals of one kind sent at once would be taken as one.
        ASSERT_TRUE(quellan.waitSignalTaken(c.first)) << quellan.joinedLog();
        quellan.signal(c.second);
        EXPECT_EQ(quellan.wait(std::chrono::seconds(20)), kForcedEnd) << quellan.joinedLog();
        const std::vector<std::string> lines = quellan.log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << quellan.joinedLog();
        EXPECT_EQ(std::find(lines.begin(), lines.end(), kStopLine), lines.end()) << quellan.joinedLog();
    }
}

// What SQLite committed before the end is there and the database is whole, whether the script
// was stopped inside its query or the process had to exit in the middle of a transaction.
TEST_F(QuellanEndTest, TheDatabaseStaysWholeAfterTheEnd)
{
    const std::string open =
        "local sqlite3 = require('lsqlite3')\n"
        "local db = sqlite3.open(CCFileUtils:sharedFileUtils():getWritablePath() .. 'save.db')\n"
        "db:exec('PRAGMA cache_size = 2; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)')\n"
        "db:exec('BEGIN; INSERT INTO t SELECT randomblob(500) FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
        "SELECT n + 1 FROM c WHERE n < 2000) SELECT n FROM c)')\n"
        "print('looping')\n";
    struct Case {
        const char* name;
        std::string ending;
    };
    const Case cases[] = {
        {"a busy loop", "while true do end"},
        {"an endless query", "db:exec('" + std::string(kEndlessQuery) + "')"},
    };
    for (const Case& c : cases) {
        plat::fs::removeTree(home);
        const CommandRun ended = run(open + c.ending, "--seconds 2");
        EXPECT_EQ(ended.status, kForcedEnd) << c.name << "\n" << ended.all();
        ASSERT_TRUE(ended.has("looping")) << c.name << "\n" << ended.all();

        const std::vector<std::string> answers = savedAnswers({"PRAGMA integrity_check", "SELECT count(*) FROM t"});
        EXPECT_EQ(answers, (std::vector<std::string>{"ok", "3"})) << c.name;
    }
}

// A whole PNG file: the signature, and the IEND chunk at its end.
bool wholePNG(const std::string& path)
{
    auto bytes = plat::fs::readFile(path);
    if (!bytes) return false;
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const unsigned char kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    return bytes->size() >= sizeof kSignature + sizeof kEnd &&
           std::equal(std::begin(kSignature), std::end(kSignature), bytes->begin()) &&
           std::equal(std::begin(kEnd), std::end(kEnd), bytes->end() - sizeof kEnd);
}

// A process ended by force while it writes a screenshot leaves the picture whole: the one taken
// before, or the new one.
TEST_F(QuellanEndTest, ScreenshotsStayWholeWhenTheProcessEndsWhileOneIsWritten)
{
    const std::string shots = dir + "/shots";
    ASSERT_TRUE(plat::fs::createDirectories(shots));
    const std::string shot = shots + "/shot.png";
    std::vector<std::string> args{"--bundle", game("print('running')"), "--home", home, "--screenshot", shots + "/final.png"};
    for (int i = 0; i < 20; ++i) {
        args.push_back("--event");
        args.push_back("screenshot=" + shot + "@" + std::to_string(1.6 + i * 0.05));
    }
    // Files opened or made in the folder tell when a picture starts being written.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, shots.c_str(), IN_OPEN | IN_CREATE), 0);
    qtest::ChildProcess quellan(QUELLAN_EXE, args);
    ASSERT_TRUE(quellan.waitForLine([&](const std::string& l) { return l == "quellan: screenshot " + shot; }))
        << quellan.joinedLog();
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
    pollfd next{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&next, 1, 20000), 1) << quellan.joinedLog();
    ::close(watch);
    quellan.signal(SIGTERM);
    ASSERT_TRUE(quellan.waitSignalTaken(SIGTERM)) << quellan.joinedLog();
    quellan.signalFromAnotherProcess(SIGTERM);
    EXPECT_EQ(quellan.wait(std::chrono::seconds(20)), kForcedEnd) << quellan.joinedLog();

    EXPECT_TRUE(plat::fs::isRegularFile(shot));
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(shots)) {
        if (entry.path().extension() != ".png") continue;
        EXPECT_TRUE(wholePNG(entry.path())) << entry.path();
    }
}

// After the stop no statement runs on any connection: a loop the JIT compiled (the stop cannot
// reach it) that writes batches of 100 rows, each in its transaction, leaves only whole
// batches; a finalizer run as the scripts close writes nothing through the connection it opens.
TEST_F(QuellanEndTest, NoStatementRunsAfterTheStop)
{
    // Functions taken once, so that the loop calls nothing the interpreter would run; each
    // insert does some work, so that the stop comes in the middle of one.
    const std::string prelude =
        "local sqlite3 = require('lsqlite3')\n"
        "local path = CCFileUtils:sharedFileUtils():getWritablePath() .. 'save.db'\n"
        "local open = sqlite3.open\n"
        "local made = open(path)\n"
        "made:exec('PRAGMA synchronous = OFF; CREATE TABLE t(batch, i)')\n"
        "local exec, close = made.exec, made.close\n"
        "local probe = made:prepare('SELECT 1')\n"
        "local bind, step, reset = probe.bind_values, probe.step, probe.reset\n"
        "probe:finalize()\n"
        "made:close()\n"
        "local db = open(path)\n"
        "local insert = db:prepare('INSERT INTO t SELECT ?, ? FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL '\n"
        "  .. 'SELECT x + 1 FROM c WHERE x < 2000) SELECT count(*) FROM c)')\n"
        "local function batch(n)\n"
        "  exec(db, 'BEGIN')\n"
        "  for i = 1, 100 do bind(insert, n, i) step(insert) reset(insert) end\n"
        "  exec(db, 'COMMIT')\n"
        "end\n"
        "batch(1)\n"
        "print('writing')\n";
    struct Case {
        const char* name;
        std::string mainLua;
    };
    const Case cases[] = {
        {"a loop the JIT compiled", prelude + "local n = 1\nwhile true do\n  n = n + 1\n  batch(n)\nend"},
        {"a finalizer, on a connection it opens",
         prelude +
             "keep = newproxy(true)\n"
             "getmetatable(keep).__gc = function() local late = open(path) exec(late, 'INSERT INTO t VALUES (2, 1)') "
             "close(late) end\n"
             "jit.off()\nwhile true do pcall(function() while true do end end) end"},
    };
    for (const Case& c : cases) {
        plat::fs::removeTree(home);
        const CommandRun ended = run(c.mainLua, "--seconds 1");
        EXPECT_EQ(ended.status, kForcedEnd) << c.name << "\n" << ended.all();
        ASSERT_TRUE(ended.has("writing")) << c.name << "\n" << ended.all();

        const std::vector<std::string> answers = savedAnswers(
            {"PRAGMA integrity_check", "SELECT count(*) > 0 FROM t",
             "SELECT group_concat(batch || ': ' || n, ', ') FROM (SELECT batch, count(*) AS n FROM t GROUP BY batch "
             "HAVING n != 100)"});
        // Whole, some batches written, no batch of another size than 100 rows.
        EXPECT_EQ(answers, (std::vector<std::string>{"ok", "1", "none"})) << c.name;
    }
}

}  // namespace
