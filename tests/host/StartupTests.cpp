// The script start-up: where the start-up file is found, what the scripts see of its path,
// the script search path it builds, and that the file runs.
#include <unistd.h>

#include "CCEGLView.h"
#include "CCMD5.h"
#include "HostFixture.h"

using namespace qtest;
using qtest::globalText;
using qtest::writeFile;

namespace {

std::string packagePath(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string path = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);
    return path;
}

const char* const kMainScript =
    "ran = (ran or 0) + 1\n"
    "seen = __LUA_STARTUP_FILE__\n"
    "framework = require('framework.hello').name\n";

class StartupTest : public HostTest {};

TEST_F(StartupTest, OutcomeTable)
{
    const std::string hashedMain = "scripts/" + CCMD5::md5("main.lua") + ".lua";
    struct Case {
        std::string name;
        std::string bundleFolder;  // under root
        std::string mainFile;      // relative to the bundle; "" for none
        bool encrypted;
        std::string startup;       // expected __LUA_STARTUP_FILE__; "<bundle>/" stands for the bundle
        std::vector<std::string> scriptFolders;  // expected after the writable "scripts" folder
        bool ran;
    };
    const std::vector<Case> cases = {
        {"plain", "Game.app", "scripts/main.lua", false, "<bundle>/scripts/main.lua",
         {"<bundle>/scripts", "<bundle>"}, true},
        {"only hashed", "Hashed.app", hashedMain, true, "<bundle>/" + hashedMain, {"<bundle>/scripts", "<bundle>"}, true},
        {"neither", "Empty.app", "", false, "scripts/main.lua", {"scripts"}, false},
        // The scripts see slashes only; the file found is still the one that runs.
        {"backslashes", "Back\\slash.app", "scripts/main.lua", false, "<root>/Back/slash.app/scripts/main.lua",
         {"<root>/Back/slash.app/scripts", "<root>/Back/slash.app"}, true},
        {"quote", "My \"Best\" Game.app", "scripts/main.lua", false, "<bundle>/scripts/main.lua",
         {"<bundle>/scripts", "<bundle>"}, true},
        // A folder name that would be code if the path were pasted into a script text.
        {"quote and newline", "x\";injected=true;--\n.app", "scripts/main.lua", true, "<bundle>/scripts/main.lua",
         {"<bundle>/scripts", "<bundle>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useBundle(root + "/" + c.bundleFolder);
        writeFrameworkZip();
        if (!c.mainFile.empty()) {
            writeFile(bundle + "/" + c.mainFile, c.encrypted ? sealed(kMainScript) : qtest::bytesOf(kMainScript));
        }
        auto expand = [&](std::string text) {
            for (const auto& [token, value] : {std::pair<std::string, std::string>{"<bundle>", bundle}, {"<root>", root}}) {
                if (text.compare(0, token.size(), token) == 0) text = value + text.substr(token.size());
            }
            return text;
        };

        plat::LogCapture log;
        // A start-up file in the process's working folder is no file of the game's.
        writeFile(root + "/cwd/scripts/main.lua", std::string_view("cwdScriptRan = true"));
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(::chdir((root + "/cwd").c_str()), 0);
        EXPECT_TRUE(testApplication().applicationDidFinishLaunching());
        ASSERT_EQ(::chdir(cwd), 0);
        lua_State* L = luaState();
        EXPECT_EQ(globalText(L, "__LUA_STARTUP_FILE__"), expand(c.startup));
        std::string tail = ";" + documents() + "/scripts/?.lua";
        for (const std::string& folder : c.scriptFolders) tail += ";" + expand(folder) + "/?.lua";
        const std::string path = packagePath(L);
        EXPECT_TRUE(path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            << "package.path: " << path << "\nexpected tail: " << tail;
        EXPECT_EQ(globalText(L, "ran"), c.ran ? "1" : "nil");
        EXPECT_EQ(globalText(L, "seen"), c.ran ? expand(c.startup) : "nil");
        EXPECT_EQ(globalText(L, "framework"), c.ran ? "hello" : "nil");  // the chunk zip was loaded, decrypted
        EXPECT_EQ(globalText(L, "injected"), "nil");
        EXPECT_EQ(globalText(L, "cwdScriptRan"), "nil");
        EXPECT_EQ(cocos2d::CCScriptEngineManager::sharedManager()->getScriptEngine(), cocos2d::CCLuaEngine::defaultEngine());
        if (!c.ran) {
            EXPECT_TRUE(qtest::logHas(log, "[LUA ERROR]"));
        }
    }
}

TEST_F(StartupTest, DirectorIsSetUpForTwoDimensionsAtSixtyFramesPerSecond)
{
    writeFile(bundle + "/scripts/main.lua", std::string_view("ran = 'yes'"));
    EXPECT_TRUE(testApplication().applicationDidFinishLaunching());
    cocos2d::CCDirector* director = cocos2d::CCDirector::sharedDirector();
    EXPECT_EQ(director->getProjection(), cocos2d::kCCDirectorProjection2D);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    EXPECT_EQ(director->getOpenGLView(), cocos2d::CCEGLView::sharedOpenGLView());
    // A missing framework zip is the engine's log line, not a stop.
    EXPECT_EQ(globalText(luaState(), "ran"), "yes");
}

}  // namespace
