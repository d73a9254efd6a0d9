// The utility as the game's scripts see it, through the engine's Lua state.
#include <gtest/gtest.h>

#include <string>

#include "AsyncDownload.h"
#include "CCDirector.h"
#include "CCLuaEngine.h"
#include "CCScriptSupport.h"
#include "EngineShutdown.h"
#include "HotUpdateFixture.h"
#include "LuaGlobals.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using qtest::readFile;
using qtest::writeFile;

namespace {

// Each test gets its own sandboxed writable folder and its own clock. The tests talk to the
// utility through Lua chunks, and results come back as script globals, because run() answers only
// the error text.
class Binding : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
        engine = cocos2d::CCLuaEngine::defaultEngine();
        cocos2d::CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
    }
    void TearDown() override
    {
        // The engine goes down first, while the manual clock is still installed. The clock is a
        // member of this fixture, so its pointer must be withdrawn before the fixture is
        // destroyed.
        qtest::endDirectorAndScriptEngine();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
    }

    // Runs a chunk; answers "" or the error text.
    std::string run(const std::string& code)
    {
        // A non-zero result covers both a chunk that does not compile and one that raises while
        // running. Either way the error value is left on top of the stack.
        if (luaL_dostring(L, code.c_str()) != 0) {
            // lua_tostring gives null for an error value that is neither string nor number, hence
            // the "?". The text is copied before the pop, since Lua may free it once it is off the
            // stack.
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    std::string global(const char* name)
    {
        return qtest::globalText(L, name);
    }
    void frame()
    {
        // Time moves only here, by a sixtieth of a second, and it moves before the main loop runs
        // so that the frame sees it as elapsed.
        clock.advanceSeconds(1.0 / 60);
        cocos2d::CCDirector::sharedDirector()->mainLoop();
    }

    plat::ManualClock clock;
    qtest::Sandbox sandbox;
    plat::LogCapture log;
    cocos2d::CCLuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(Binding, MethodsFromScripts)
{
    writeFile(sandbox / "abc.txt", "abc");
    // The results are left global on purpose: a local would be gone when the chunk ends. The order
    // matters too, since the copy needs the folder made before it, and the removal comes after
    // everything that reads the copy.
    ASSERT_EQ(run(R"(
        local u = LuaAssetsUtil:sharedLuaAsstsUtil()
        same = u == LuaAssetsUtil:sharedLuaAsstsUtil()
        version = u:cppVersion()
        made = u:createDir("update")
        exists = u:fileExist("update")
        copied = u:copyFile("abc.txt", "update/copy.txt")
        text = u:readTextFile("update/copy.txt")
        md5 = u:fileMD5("update/copy.txt")
        missingMd5 = u:fileMD5("nothing")
        removed = u:removeDir("update")
        gone = not u:fileExist("update")
        unzipped = u:unzip("no.zip")
        escaped = u:createDir("../out")
        u:setRootAsSearchPath()
        u:setWritableAsSearchPath()
    )"), "");
    EXPECT_EQ(global("same"), "true");
    EXPECT_EQ(global("version"), "1.0.0");
    EXPECT_EQ(global("made"), "true");
    EXPECT_EQ(global("exists"), "true");
    EXPECT_EQ(global("copied"), "true");
    EXPECT_EQ(global("text"), "abc");
    // The digest of the three bytes "abc", taken from the copy, so it also shows that copyFile
    // kept the content.
    EXPECT_EQ(global("md5"), "900150983cd24fb0d6963f7d28e17f72");
    // A missing file gives scripts an empty string and not nil, which global() would show as
    // "nil".
    EXPECT_EQ(global("missingMd5"), "");
    EXPECT_EQ(global("removed"), "true");
    EXPECT_EQ(global("gone"), "true");
    EXPECT_EQ(global("unzipped"), "false");
    EXPECT_EQ(global("escaped"), "false");
    EXPECT_EQ(cocos2d::CCFileUtils::sharedFileUtils()->getSearchPaths().size(), 6u);
}

TEST_F(Binding, WrongArgumentsRaiseToluaErrors)
{
    struct Case {
        const char* call;
        const char* error;
    };
    // The rows cover a wrong type, a missing argument, one argument too many and a wrong receiver.
    // The last two use a dot instead of a colon, so the first argument written lands where the
    // object or the class belongs.
    const Case cases[] = {
        {"u:fileExist({})", "error in function 'fileExist'."},
        {"u:fileExist()", "error in function 'fileExist'."},
        {"u:cppVersion(1)", "error in function 'cppVersion'."},
        {"u:copyFile('a')", "error in function 'copyFile'."},
        {"u:syncDownload('https://x/', 'a', 'b')", "error in function 'syncDownload'."},
        {"LuaAssetsUtil.fileMD5({}, 'a')", "error in function 'fileMD5'."},
        {"LuaAssetsUtil.sharedLuaAsstsUtil(1)", "error in function 'sharedLuaAsstsUtil'."},
    };
    for (const Case& c : cases) {
        const std::string error = run(std::string("local u = LuaAssetsUtil:sharedLuaAsstsUtil() ") + c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << " raised: " << error;
    }

    // A userdata of the class that holds no object.
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = nullptr;
    // The metatable is what makes the bare userdata pass as the class. Setting it pops it again,
    // and lua_setglobal then pops the userdata, so the stack ends as it began.
    luaL_getmetatable(L, "LuaAssetsUtil");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "nullUtil");
    const std::string error = run("nullUtil:createDir('x')");
    EXPECT_NE(error.find("invalid 'self' in function 'createDir'"), std::string::npos) << error;
}

TEST_F(Binding, BackgroundDownloadCallsTheScriptFunctions)
{
    qtest::PlainHttpSwitch plainHttp(true);
    const std::string body = qtest::patternBytes(300 * 1000);
    qtest::LoopbackServer server;
    server.server().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    // The callbacks are plain global functions, defined before the download starts so that they
    // exist whenever a report arrives. The raw string is closed and reopened to splice in the
    // server's address.
    ASSERT_EQ(run(R"(
        progressCalls = 0
        function __asyncDownloadProgress(now, total) progressCalls = progressCalls + 1 end
        function __asyncDownloadComplete() completed = true end
        function __asyncDownloadFail() failed = true end
        started = LuaAssetsUtil:sharedLuaAsstsUtil():asyncDownload(")" + server.url("/f") + R"(", "f.bin")
    )"), "");
    EXPECT_EQ(global("started"), "true");
    frame();  // running or done: a progress call, or the report
    // Once the worker has ended, the two frames that follow let its report reach the script on
    // this thread. The file and the flags are checked only after that.
    AsyncDownload::shared().waitForWorkerForTesting();
    frame();
    frame();
    EXPECT_EQ(global("completed"), "true");
    EXPECT_EQ(global("failed"), "nil");
    EXPECT_EQ(readFile(sandbox / "f.bin"), body);
}

}  // namespace
