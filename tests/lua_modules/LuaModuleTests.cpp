// The "pack" and "lsqlite3" script modules, run inside the engine's own Lua state: each case
// script returns a list of {name, function}, and every case runs under a protected call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandRun.h"
#include "LuaTestSupport.h"
#include "TempFolder.h"
#include "lua.hpp"

using namespace qtest;

namespace {

struct CaseResult {
    std::string name;
    std::string error;  // empty when the case passed
};

// Loads a case script into the engine's state and runs every case; answers one result per case.
std::vector<CaseResult> runCases(lua_State* L, const std::string& file)
{
    std::vector<CaseResult> out;
    const int top = lua_gettop(L);
    if (luaL_loadfile(L, file.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        out.push_back({file, lua_tostring(L, -1) ? lua_tostring(L, -1) : "load failed"});
        lua_settop(L, top);
        return out;
    }
    const int cases = lua_gettop(L);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    const int traceback = lua_gettop(L);
    for (int i = 1;; ++i) {
        lua_rawgeti(L, cases, i);
        if (lua_isnil(L, -1)) break;
        lua_rawgeti(L, -1, 1);
        CaseResult r{lua_tostring(L, -1), {}};
        lua_rawgeti(L, -2, 2);
        if (lua_pcall(L, 0, 0, traceback) != 0) r.error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        out.push_back(r);
        lua_settop(L, traceback);
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return out;
}

class LuaModuleTest : public LuaEngineTest {
protected:
    void runFile(const char* name)
    {
        TempFolder folder("quellan-luamod");
        lua_pushstring(L, folder.path().c_str());
        lua_setglobal(L, "TMP");
        lua_pushstring(L, LUA_CASES_DIR);
        lua_setglobal(L, "CASES_DIR");
        const std::vector<CaseResult> results = runCases(L, std::string(LUA_CASES_DIR) + "/" + name);
        ASSERT_FALSE(results.empty());
        for (const CaseResult& r : results) EXPECT_EQ(r.error, "") << "case: " << r.name;
    }
};

TEST_F(LuaModuleTest, PackCases) { runFile("pack_cases.lua"); }

TEST_F(LuaModuleTest, SqliteCases) { runFile("sqlite_cases.lua"); }

TEST_F(LuaModuleTest, SqliteReentryCases) { runFile("sqlite_reentry_cases.lua"); }

TEST_F(LuaModuleTest, SqliteLifetimeCases) { runFile("sqlite_lifetime_cases.lua"); }

TEST_F(LuaModuleTest, RunnerCaseReportsFailuresByName)
{
    // The runner itself: a failing case is reported under its name, the others still run.
    TempFolder folder("quellan-luamod");
    const std::string file = folder.path() + "/cases.lua";
    writeFile(file, "return {{'good', function() end}, {'bad', function() error('broken') end}, {'after', function() end}}");
    const std::vector<CaseResult> results = runCases(L, file);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].error, "");
    EXPECT_NE(results[1].error.find("broken"), std::string::npos);
    EXPECT_EQ(results[2].name, "after");
    EXPECT_EQ(results[2].error, "");
}

// Runs quellan on a bundle whose start-up script is `mainLua`, for at most a second of frames.
CommandRun runQuellan(const std::string& mainLua)
{
    TempFolder folder("quellan-luamod");
    const std::string dir = folder.path();
    writeFile(dir + "/bundle/scripts/main.lua", mainLua);
    return runCommand(shellQuoted(QUELLAN_EXE) + " --bundle " + shellQuoted(dir + "/bundle") + " --home " +
                      shellQuoted(dir + "/home") + " --seconds 0");
}

TEST(LuaModulesInQuellan, BothModulesLoadWithEmptySearchPaths)
{
    const CommandRun run = runQuellan(
        "package.path = ''; package.cpath = ''\n"
        "assert(require('pack') == true)\n"
        "local sqlite3 = require('lsqlite3')\n"
        "local db = sqlite3.open(':memory:')\n"
        "db:exec('CREATE TABLE t(b BLOB)')\n"
        "local st = db:prepare('INSERT INTO t VALUES(?)')\n"
        "st:bind_blob(1, string.pack('>I', 0x51756c6c)); st:step(); st:finalize()\n"
        "for b in db:urows('SELECT b FROM t') do print('modules: ' .. select(2, b:unpack('A4'))) end\n"
        "db:close()\n");
    ASSERT_EQ(run.status, 0) << run.all();
    EXPECT_TRUE(run.has("modules: Qull")) << run.all();
}

TEST(LuaModulesInQuellan, ExitFromAScriptKeepsItsStatusWithDatabasesOpen)
{
    // os.exit leaves the script state unclosed: what the module made for its databases must
    // stay reachable, so that a leak check at exit (the sanitizer build) finds nothing.
    struct Case {
        const char* name;
        const char* script;
        int status;
    };
    const Case cases[] = {
        {"an SQL function and a collation",
         "local db = require('lsqlite3').open_memory()\n"
         "db:create_function('f', 0, function(ctx) ctx:result(1) end)\n"
         "db:create_collation('c', function(a, b) return 0 end)\n"
         "os.exit(7)\n",
         7},
        {"a half-read statement, hooks, a wrapper and an unfinished backup",
         "local sqlite3 = require('lsqlite3')\n"
         "local db = sqlite3.open_memory()\n"
         "db:exec('CREATE TABLE t(x); INSERT INTO t VALUES(1), (2)')\n"
         "db:commit_hook(function() end)\n"
         "local st = db:prepare('SELECT x FROM t'); st:step()\n"
         "local wrapper = sqlite3.open_ptr(db:get_ptr())\n"
         "wrapper:create_aggregate('a', 1, function() end, function(ctx) ctx:result(0) end)\n"
         "local bk = sqlite3.backup_init(sqlite3.open_memory(), 'main', db, 'main'); bk:step(1)\n"
         "os.exit(5)\n",
         5},
        {"a backup never stepped",
         "local sqlite3 = require('lsqlite3')\n"
         "local db = sqlite3.open_memory()\n"
         "db:exec('CREATE TABLE t(x); INSERT INTO t VALUES(1)')\n"
         "local bk = sqlite3.backup_init(sqlite3.open_memory(), 'main', db, 'main')\n"
         "os.exit(6)\n",
         6},
    };
    for (const Case& c : cases) {
        const CommandRun run = runQuellan(c.script);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.all();
    }
}

}  // namespace
