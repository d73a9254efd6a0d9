// The "pack" and "lsqlite3" script modules, run inside the engine's own Lua state: each case
// script returns a list of {name, function}, and every case runs under a protected call.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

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

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(LuaModulesInQuellan, BothModulesLoadWithEmptySearchPaths)
{
    TempFolder folder("quellan-luamod");
    const std::string dir = folder.path();
    writeFile(dir + "/bundle/scripts/main.lua",
              "package.path = ''; package.cpath = ''\n"
              "assert(require('pack') == true)\n"
              "local sqlite3 = require('lsqlite3')\n"
              "local db = sqlite3.open(':memory:')\n"
              "db:exec('CREATE TABLE t(b BLOB)')\n"
              "local st = db:prepare('INSERT INTO t VALUES(?)')\n"
              "st:bind_blob(1, string.pack('>I', 0x51756c6c)); st:step(); st:finalize()\n"
              "for b in db:urows('SELECT b FROM t') do print('modules: ' .. select(2, b:unpack('A4'))) end\n"
              "db:close()\n");
    const std::string command = "timeout 60 " + quoted(QUELLAN_EXE) + " --bundle " + quoted(dir + "/bundle") +
                                " --home " + quoted(dir + "/home") + " --seconds 0 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    for (int c; (c = std::fgetc(pipe)) != EOF;) all += static_cast<char>(c);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << all;
    EXPECT_NE(all.find("modules: Qull"), std::string::npos) << all;
}

}  // namespace
