// quellan when the run does not end: the end of the run (--seconds, SIGTERM, SIGINT) stops a
// script that never returns within a few seconds with one line and exit status 4, the process
// ends even when its main thread is blocked or its shutdown hangs, a second signal ends it at
// once, and what SQLite and the screenshots wrote before stays whole.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

const char kStopLine[] =
    "quellan: the main thread did not return within 3 s of the end of the run (it is running a script); stopping the scripts";
const char kExitLine[] = "quellan: the main thread could not be stopped (it is running a script): the process ends now";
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
    // The command line of quellan on that game, in the shell's words.
    std::string command(const std::string& mainLua, const std::string& args)
    {
        return std::string(QUELLAN_EXE) + " --bundle " + qtest::shellQuoted(game(mainLua)) + " --home " +
               qtest::shellQuoted(home) + " " + args;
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
    CommandRun run(const std::string& mainLua, const std::string& args) { return qtest::runCommand(command(mainLua, args), 30); }

    TempFolder folder{"quellan-end"};
    const std::string dir = folder.path();
    const std::string home = dir + "/home";
};

const char kEndlessQuery[] = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Each run is ended by --seconds 3 while its script does not return: the scheduled function
// runs from the first frame on, after the start's 1.5 s hold (later in the sanitizer build).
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
        const CommandRun ended = run(c.mainLua, "--seconds 3");
        EXPECT_EQ(ended.status, kForcedEnd) << c.name << "\n" << ended.all();
        EXPECT_TRUE(ended.has("looping")) << c.name << "\n" << ended.all();
        EXPECT_TRUE(ended.has(kStopLine)) << c.name << "\n" << ended.all();
        EXPECT_EQ(ended.has(kExitLine), !c.stoppedInside) << c.name << "\n" << ended.all();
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
        quellan.signalFromAnotherProcess(c.second);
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

// One process sending the same signal twice at once (timeout(1) sends it to the process and to
// its group) asks once: the run ends as usual, not by force.
TEST_F(QuellanEndTest, TheSameSignalTwiceFromOneSenderIsOneRequest)
{
    const std::string bundle = game("print('running')");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        qtest::ChildProcess quellan(QUELLAN_EXE, {"--bundle", bundle, "--home", home});
        ASSERT_TRUE(quellan.waitForLine([](const std::string& l) { return l == "running"; })) << quellan.joinedLog();
        quellan.signal(sig);
        ASSERT_TRUE(quellan.waitSignalTaken(sig)) << quellan.joinedLog();
        quellan.signal(sig);
        EXPECT_EQ(quellan.wait(std::chrono::seconds(20)), 0) << quellan.joinedLog();
        EXPECT_EQ(quellan.joinedLog().find("before the run ended: the process ends now"), std::string::npos)
            << quellan.joinedLog();
    }
}

// The forced end takes no lock: a main thread blocked in a read (holding that stream's lock) or
// in a write to a full pipe (holding the log's and the standard output's) ends with the process,
// whether the run's end or a second signal ends it.
TEST_F(QuellanEndTest, AProcessWhoseMainThreadIsBlockedEnds)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string mainLua;      // tells "blocked" on the error output just before it blocks
        std::string redirection;  // the shell's, for quellan
        bool logSeen;             // the log can take the lines
    };
    const std::string blocked = "io.stderr:write('blocked\\n')\n";
    const Case cases[] = {
        // Opened for reading and writing, the FIFO has a writer for good that never writes.
        {"reading a standard input that stays open", blocked + "io.read()", "0<>" + qtest::shellQuoted(fifo), true},
        {"reading from a command that does not end", blocked + "io.popen('exec sleep 30 2>/dev/null'):read('*a')", "",
         true},
        {"writing to a pipe nobody reads", blocked + "while true do print(string.rep('chatty ', 100)) end",
         "1<>" + qtest::shellQuoted(fifo), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun ended =
            qtest::runCommand("sh -c " + qtest::shellQuoted("exec " + command(c.mainLua, "--seconds 1") + " " + c.redirection), 20);
        EXPECT_EQ(ended.status, kForcedEnd) << ended.all();

        qtest::ChildProcess quellan("/bin/sh", {"-c", "exec " + command(c.mainLua, "") + " " + c.redirection});
        ASSERT_TRUE(quellan.waitForLine([](const std::string& l) { return l == "blocked"; })) << quellan.joinedLog();
        quellan.signal(SIGTERM);
        ASSERT_TRUE(quellan.waitSignalTaken(SIGTERM)) << quellan.joinedLog();
        quellan.signalFromAnotherProcess(SIGTERM);
        EXPECT_EQ(quellan.wait(std::chrono::seconds(20)), kForcedEnd) << quellan.joinedLog();
        if (c.logSeen) {
            const std::vector<std::string> lines = quellan.log();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "quellan: a second SIGTERM before the run ended: the process ends now"),
                      lines.end())
                << quellan.joinedLog();
        }
    }
}

// exit() is watched too: an os.exit whose flush of the standard output waits on a pipe nobody
// reads ends by force once the run's time is over. The script fills the pipe to the byte, so
// that only what it leaves in the output's buffer waits for exit().
TEST_F(QuellanEndTest, AnExitThatHangsEndsByForce)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string mainLua =
        "local ffi = require('ffi')\n"
        "ffi.cdef('int ioctl(int, unsigned long, ...); int fcntl(int, int, ...);')\n"
        "local queued = ffi.new('int[1]')\n"
        "ffi.C.ioctl(1, 0x541B, queued)  -- FIONREAD\n"
        "io.stdout:write(string.rep('x', ffi.C.fcntl(1, 1032) - queued[0]))  -- F_GETPIPE_SZ\n"
        "io.stdout:write('left in the buffer')\n"
        "os.exit(0)";
    const CommandRun ended = qtest::runCommand(
        "sh -c " + qtest::shellQuoted("exec " + command(mainLua, "--seconds 2") + " 1<>" + qtest::shellQuoted(fifo)), 40);
    EXPECT_EQ(ended.status, kForcedEnd) << ended.all();
}

// A finalizer that never returns, run when the scripts close.
const char kLoopingFinalizer[] =
    "keep = newproxy(true)\n"
    "getmetatable(keep).__gc = function() print('finalizing') while true do end end\n";

// The guard stays armed through the shutdown: a finalizer that never returns while the scripts
// close, after a run that ended as planned or after the scripts were stopped, cannot hold the
// process; the lines say where the main thread is.
TEST_F(QuellanEndTest, AShutdownThatHangsEndsByForce)
{
    struct Case {
        const char* name;
        std::string mainLua;
        std::vector<std::string> lines;
        std::string limit = "--seconds 1";
    };
    const std::string exitLine = "quellan: the main thread could not be stopped (it is closing the scripts): the process ends now";
    const Case cases[] = {
        {"after the end --seconds sets",
         std::string(kLoopingFinalizer) + "print('running')",
         {"running", "finalizing",
          "quellan: the process did not end within 3 s of the end of the run (it is closing the scripts); stopping the scripts",
          exitLine}},
        {"after the end --frames sets",
         std::string(kLoopingFinalizer) + "print('running')",
         {"running", "finalizing",
          "quellan: the process did not end within 3 s of the end of the run (it is closing the scripts); stopping the scripts",
          exitLine},
         "--frames 10"},
        {"after the scripts were stopped",
         std::string(kLoopingFinalizer) + "jit.off()\nprint('looping')\nwhile true do pcall(function() while true do end end) end",
         {"looping", kStopLine, "finalizing", exitLine}},
    };
    for (const Case& c : cases) {
        const CommandRun ended = run(c.mainLua, c.limit);
        EXPECT_EQ(ended.status, kForcedEnd) << c.name << "\n" << ended.all();
        for (const std::string& line : c.lines) EXPECT_TRUE(ended.has(line)) << c.name << ": no " << line << "\n" << ended.all();
    }
}

// Once the scripts were stopped the run ended by force, whatever a script asks later.
TEST_F(QuellanEndTest, AStoppedRunEndsWithItsStatusWhateverAScriptAsksAfter)
{
    struct Case {
        const char* name;
        const char* exit;
    };
    for (const Case& c : {Case{"os.exit", "os.exit(0)"},
                          Case{"the C library's exit", "local ffi = require('ffi') ffi.cdef('void exit(int);') ffi.C.exit(0)"}}) {
        const CommandRun ended = run("keep = newproxy(true)\n"
                                     "getmetatable(keep).__gc = function() print('exiting') " + std::string(c.exit) + " end\n"
                                     "jit.off()\nprint('looping')\nwhile true do pcall(function() while true do end end) end",
                                     "--seconds 1");
        EXPECT_EQ(ended.status, kForcedEnd) << c.name << "\n" << ended.all();
        EXPECT_TRUE(ended.has(kStopLine)) << c.name << "\n" << ended.all();
        EXPECT_TRUE(ended.has("exiting")) << c.name << "\n" << ended.all();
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
