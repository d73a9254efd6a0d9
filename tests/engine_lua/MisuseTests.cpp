// Scripts that misuse the engine, as a game's scripts or a bad update can: every bound
// function given nil, too few arguments, wrong types and NaN or infinite numbers answers with
// a script error (never a crash), scenes popped away under the director, observers that post
// their own notification, and modules looked for outside the search paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptAppFixture.h"
#include "TempFolder.h"

using namespace qtest;
using namespace cocos2d;

namespace {

// Defines sweepClasses (the bound classes, by name) and sweepClass(name), which calls each
// function of that class (its own ones, and the field getters and setters) with every
// receiver and argument list below inside pcall, and adds to sweepProblems each call whose
// error is not a message.
const char* const kSweepScript = R"(
local registry = debug.getregistry()
local supers = registry.tolua_super

sweepClasses = {}
for name, value in pairs(_G) do
    if type(value) == "table" and rawequal(registry[name], value) then sweepClasses[#sweepClasses + 1] = name end
end
table.sort(sweepClasses)

local function functionsOf(cls)
    local list = {}
    for key, value in pairs(cls) do
        if type(key) == "string" and type(value) == "function" and key:sub(1, 2) ~= "__" and key:sub(1, 1) ~= "." then
            list[#list + 1] = {key, value}
        end
    end
    for _, side in ipairs({".get", ".set"}) do
        local fields = rawget(cls, side)
        if type(fields) == "table" then
            for key, value in pairs(fields) do
                if type(value) == "function" then list[#list + 1] = {side .. key, value} end
            end
        end
    end
    table.sort(list, function(a, b) return a[1] < b[1] end)
    return list
end

local function isA(object, className)
    local mt = getmetatable(object)
    if mt == nil then return false end
    if rawequal(mt, registry[className]) then return true end
    local bases = supers and supers[mt]
    return bases ~= nil and bases[className] ~= nil
end

-- One object of each kind that the factories and getters give: called with the class alone,
-- then with each object found so far.
local instances, seen = {}, {}
local function keep(value)
    if type(value) == "userdata" and not seen[tolua.type(value)] then
        seen[tolua.type(value)] = true
        instances[#instances + 1] = value
    end
end
local function isFinder(name)
    return name:match("^create") or name:match("^shared") or name:match("^get")
end
for _, name in ipairs(sweepClasses) do
    for _, entry in ipairs(functionsOf(_G[name])) do
        if isFinder(entry[1]) then
            local ok, made = pcall(entry[2], _G[name])
            if ok then keep(made) end
        end
    end
end
keep(ccp(1, 2)); keep(CCSizeMake(3, 4)); keep(ccc4(1, 2, 3, 4))
if CCRectMake then keep(CCRectMake(0, 0, 1, 1)) end
if CCEditBox then keep(CCEditBox:create(CCSizeMake(10, 10))) end
if CCLinkPosition then keep(CCLinkPosition:create(CCNode:create())) end
for i = 1, #instances do
    for _, name in ipairs(sweepClasses) do
        if isA(instances[i], name) then
            for _, entry in ipairs(functionsOf(_G[name])) do
                if isFinder(entry[1]) then
                    local ok, made = pcall(entry[2], instances[i])
                    if ok then keep(made) end
                end
            end
        end
    end
end
local kinds = {}
for _, object in ipairs(instances) do kinds[#kinds + 1] = tolua.type(object) end
sweepInstances = table.concat(kinds, ",")

-- Bad values, and values of the wrong type for most parameters.
local probes = {n = 19, nil, 0 / 0, math.huge, -math.huge, 1e300, -1, 0, 1, "x", "", true, {},
                function() end, coroutine.create(function() end), CCNode, ccp(0, 0), CCSizeMake(1, 1),
                ccc4(0, 0, 0, 0), CCNode:create()}
-- Plausible values around one bad one.
local fillers = {1, "a", ccp(0, 0), CCNode:create()}

sweepProblems = {}
local function try(label, f, n, ...)
    local ok, err = pcall(f, ...)
    if not ok and type(err) ~= "string" then
        sweepProblems[#sweepProblems + 1] = label .. ": the error is a " .. type(err)
    end
end

local function sameProbe(label, f, receiver, withReceiver)
    for p = 1, probes.n do
        for arity = 1, 6 do
            local args = {}
            for i = 1, arity do args[i] = probes[p] end
            if withReceiver then
                try(label, f, arity + 1, receiver, unpack(args, 1, arity))
            else
                try(label, f, arity, unpack(args, 1, arity))
            end
        end
    end
end

local function oneBadAmongFillers(label, f, receiver)
    for arity = 1, 4 do
        for bad = 1, arity do
            for p = 1, probes.n do
                for _, filler in ipairs(fillers) do
                    local args = {}
                    for i = 1, arity do args[i] = filler end
                    args[bad] = probes[p]
                    try(label, f, arity + 1, receiver, unpack(args, 1, arity))
                end
            end
        end
    end
end

function sweepClass(name)
    local cls = _G[name]
    for _, entry in ipairs(functionsOf(cls)) do
        local label, f = name .. "." .. entry[1], entry[2]
        try(label, f, 0)
        sameProbe(label, f, nil, false)
        sameProbe(label, f, cls, true)
        for _, object in ipairs(instances) do
            try(label, f, 1, object)
            sameProbe(label, f, object, true)
            if isA(object, name) then oneBadAmongFillers(label, f, object) end
        end
    end
end
)";

class MisuseTest : public ScriptAppTest {
protected:
    // Runs a script outside any frame, as the runner's string calls do.
    void run(const std::string& script) { CCLuaEngine::defaultEngine()->executeString(script.c_str()); }

    // Text as a Lua long string literal.
    static std::string quotedLua(const std::string& text) { return "[==[" + text + "]==]"; }

    std::vector<std::string> globalList(const char* name)
    {
        lua_State* state = L();
        std::vector<std::string> out;
        lua_getglobal(state, name);
        for (int i = 1; lua_istable(state, -1); ++i) {
            lua_rawgeti(state, -1, i);
            if (!lua_isstring(state, -1)) {
                lua_pop(state, 1);
                break;
            }
            out.emplace_back(lua_tostring(state, -1));
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
        return out;
    }
};

TEST_F(MisuseTest, EveryBoundFunctionAnswersBadArgumentsWithAScriptError)
{
    launch("CCDirector:sharedDirector():runWithScene(CCScene:create())");
    application->launchScript = "";
    frame();
    run(kSweepScript);
    const std::vector<std::string> classes = globalList("sweepClasses");
    for (const char* expected : {"CCDirector", "CCNode", "CCLayerColor", "CCGraySprite", "CCNotificationCenter",
                                 "CCFileUtils", "CCEditBox", "LocalNotification", "LuaAssetsUtil", "CCPoint"}) {
        EXPECT_NE(std::find(classes.begin(), classes.end(), expected), classes.end()) << expected << " not found";
    }
    // The calls on objects need objects: the factories and getters gave one of each of these.
    const std::string kinds = "," + global("sweepInstances") + ",";
    for (const char* expected : {"CCDirector", "CCScheduler", "CCScene", "CCLayerColor", "CCSprite", "CCGraySprite",
                                 "CCEditBox", "CCNotificationCenter", "LocalNotification", "LuaAssetsUtil"}) {
        EXPECT_NE(kinds.find(std::string(",") + expected + ","), std::string::npos) << expected << " in " << kinds;
    }
    std::vector<std::string> problems;
    for (const std::string& name : classes) {
        run("sweepClass('" + name + "')");
        const std::vector<std::string> found = globalList("sweepProblems");
        problems.insert(problems.end(), found.begin(), found.end());
        // What the calls built goes with the frame; a popped or replaced scene changes here,
        // and a restart the sweep asked for gives a fresh Lua state, swept on from here.
        frame();
        if (global("sweepClass") == "nil") run(kSweepScript);
    }
    EXPECT_EQ(problems, std::vector<std::string>{});
    frame();
}

// The calls that used to end the process, with the script error each gives now.
TEST_F(MisuseTest, NilObjectsRaiseTheArgumentMismatch)
{
    launch("");
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"CCNode:create():addChild(nil)", "error in function 'addChild'.\n     argument #2 is 'nil'; 'CCNode' expected."},
        {"CCNode:create():removeChild(nil)", "argument #2 is 'nil'; 'CCNode' expected."},
        {"CCNode:create():setAnchorPoint(nil)", "argument #2 is 'nil'; 'CCPoint' expected."},
        {"CCNode:create():setContentSize(nil)", "argument #2 is 'nil'; 'CCSize' expected."},
        {"CCNode:create():setPosition(nil)", "error in function 'setPosition'"},
        {"CCLayerColor:create(nil)", "argument #2 is 'nil'; 'ccColor4B' expected."},
        {"CCDirector:sharedDirector():pushScene(nil)", "error in function 'pushScene'"},
        {"CCDirector:sharedDirector():replaceScene(nil)", "error in function 'replaceScene'"},
        {"CCDirector:sharedDirector():runWithScene(nil)", "argument #2 is 'nil'; 'CCScene' expected."},
        {"CCGraySprite:create(nil)", "error in function 'create'"},
        {"CCNode:create():runAction(nil)", "argument #2 is 'nil'; 'CCAction' expected."},
        {"LocalNotification:sharedLocalNotification():send(1, nil, 0, 0, 0, 0)", "error in function 'send'"},
    };
    for (const Case& c : cases) {
        run(std::string("local ok, message = pcall(function() return ") + c.call +
            " end)\nanswer = ok and 'no error' or message");
        EXPECT_NE(global("answer").find(c.expected), std::string::npos) << c.call << "\n gave: " << global("answer");
    }
}

// Script errors read alike whichever way the call is made: with the place of the script line
// (a call through pcall or in a tail call names the line below it) and tolua's names for what
// was given and what was expected.
TEST_F(MisuseTest, ScriptErrorsReadAlike)
{
    launch("");
    struct Case {
        const char* what;
        const char* code;  // run as the chunk "main.lua"; returns the answer
        const char* expected;
    };
    const Case cases[] = {
        {"a class function through pcall", "return select(2, pcall(CCNode.create, CCNode:create()))",
         "main.lua:1: error in function 'create'.\n     argument #1 is 'CCNode'; 'class CCNode' expected.\n"},
        {"a class function in a tail call",
         "return select(2, pcall(function() return CCNode.create(CCNode:create()) end))",
         "main.lua:1: error in function 'create'.\n     argument #1 is 'CCNode'; 'class CCNode' expected.\n"},
        {"a class function with nothing", "return select(2, pcall(CCNode.create))",
         "main.lua:1: error in function 'create'.\n     argument #1 is '[no object]'; 'class CCNode' expected.\n"},
        {"a class function in a line", "local ok, message = pcall(function()\n    CCSprite.create(1)\nend)\nreturn message",
         "main.lua:2: error in function 'create'.\n     argument #1 is 'number'; 'class CCSprite' expected.\n"},
        {"a method through pcall", "local node = CCNode:create()\nreturn select(2, pcall(node.addChild, node, nil))",
         "main.lua:2: error in function 'addChild'.\n     argument #2 is 'nil'; 'CCNode' expected.\n"},
        {"a method in a line", "local node = CCNode:create()\nlocal ok, message = pcall(function()\n    node:addChild(nil)\nend)\nreturn message",
         "main.lua:3: error in function 'addChild'.\n     argument #2 is 'nil'; 'CCNode' expected.\n"},
        {"a method on the class", "return select(2, pcall(function() return CCNode.getScale(CCNode) end))",
         "main.lua:1: error in function 'getScale'.\n     argument #1 is 'class CCNode'; 'CCNode' expected.\n"},
        {"a method on nil", "return select(2, pcall(CCNode.getTag, nil))", "main.lua:1: invalid 'self' in function 'getTag'"},
    };
    for (const Case& c : cases) {
        run(std::string("local chunk = assert(loadstring(") + quotedLua(c.code) + ", '@main.lua'))\n"
            "local ok, result = pcall(chunk)\n"
            "answer = ok and tostring(result) or 'raised: ' .. tostring(result)");
        EXPECT_EQ(global("answer"), c.expected) << c.what;
    }
}

// A scale or rotation of NaN, as a script may set, reads back as NaN (NaN is not equal to
// itself, so the two axes' values once looked different).
TEST_F(MisuseTest, AScaleOrRotationOfNaNReadsBack)
{
    launch(R"(
        local node = CCNode:create()
        node:setScale(0 / 0)
        node:setRotation(0 / 0)
        local ok, scale = pcall(node.getScale, node)
        local ok2, rotation = pcall(node.getRotation, node)
        answer = tostring(ok and scale ~= scale) .. ',' .. tostring(ok2 and rotation ~= rotation)
        node:setScale(2, 3)
        ok, scale = pcall(node.getScale, node)
        different = ok and 'read' or scale
    )");
    EXPECT_EQ(global("answer"), "true,true");
    EXPECT_NE(global("different").find("ScaleX != ScaleY"), std::string::npos) << global("different");
}

// A second runWithScene is refused alike before and after the first scene came on.
TEST_F(MisuseTest, ASecondRunWithSceneIsRefusedBeforeAndAfterTheFirstFrame)
{
    const std::string second = "local ok, message = pcall(function() CCDirector:sharedDirector():runWithScene(CCScene:create()) end)\n"
                               "answer = ok and 'accepted' or message";
    launch("first = CCScene:create()\nCCDirector:sharedDirector():runWithScene(first)\n" + second);
    const std::string before = global("answer");
    frame();
    run(second);
    const std::string after = global("answer");
    const std::string refusal =
        "ASSERT FAILED ON LUA EXECUTE: This command can only be used to start the CCDirector. There is already a scene present.";
    EXPECT_EQ(before, refusal);
    EXPECT_EQ(after, refusal);
    frame();
    run("same = tostring(rawequal(first, CCDirector:sharedDirector():getRunningScene()))");
    EXPECT_EQ(global("same"), "true") << "the first scene still runs";
}

// The scene stack popped empty in a frame (by a scheduled function) while the pending scene
// is one that only the stack held: the frame draws the running scene, or none, and the
// director ends at the next frame. The scripts keep no scene: what they made is collected
// before the pops.
class PopSceneTest : public MisuseTest {
protected:
    void popInAFrame(const std::string& earlier, const std::string& later)
    {
        launch("local d = CCDirector:sharedDirector()\n"
               "d:runWithScene(CCScene:create())\n"
               "local step = 0\n"
               "d:getScheduler():scheduleScriptFunc(function()\n"
               "    step = step + 1\n"
               "    if step == 2 then\n" +
               earlier +
               "\n    elseif step == 4 then\n"
               "        collectgarbage('collect')\n" +
               later +
               "\n        popped = true\n"
               "    end\n"
               "end, 0, false)\n");
        application->launchScript = "";
        for (int i = 0; i < 6; ++i) frame();
        EXPECT_EQ(global("popped"), "true");
    }
};

TEST_F(PopSceneTest, ReplacementPoppedInTheSameFrame)
{
    popInAFrame("pending = CCScene:create()",
                "d:replaceScene(pending); pending = nil; collectgarbage('collect'); d:popScene()");
}

TEST_F(PopSceneTest, PushesAndOneMorePopThanPushes)
{
    popInAFrame("d:pushScene(CCScene:create()); d:pushScene(CCScene:create())",
                "d:popScene(); d:popScene(); d:popScene()");
}

// The director popped empty while a script holds it: it is ended once, and the script's
// reference is given back when the Lua state closes.
TEST_F(MisuseTest, DirectorEndedWhileAScriptHoldsIt)
{
    launch("heldDirector = CCDirector:sharedDirector()\n"
           "heldDirector:runWithScene(CCScene:create())");
    application->launchScript = "";
    frame();
    run("heldDirector:popScene()");
    frame();
    frame();
    run("stillShared = tostring(rawequal(heldDirector, CCDirector:sharedDirector()))\n"
        "oldPaused = tostring(heldDirector:isPaused())");
    EXPECT_EQ(global("stillShared"), "false") << "the ended director is no longer the shared one";
    EXPECT_EQ(global("oldPaused"), "false") << "the script's director is still there to call";
}

TEST_F(MisuseTest, EachScriptObserverOfANameRunsOnce)
{
    launch(R"(
        heard = {}
        local center = CCNotificationCenter:sharedNotificationCenter()
        center:registerScriptObserver(CCNode:create(), function(name) heard[#heard + 1] = 'first' end, "GAME_EVENT")
        center:registerScriptObserver(nil, function(name) heard[#heard + 1] = 'second' end, "GAME_EVENT")
        center:postNotification("GAME_EVENT")
        heardList = table.concat(heard, ',')
    )");
    EXPECT_EQ(global("heardList"), "first,second");
}

TEST_F(MisuseTest, AnObserverPostingItsOwnNotificationIsBounded)
{
    launch(R"(
        calls = 0
        local center = CCNotificationCenter:sharedNotificationCenter()
        center:registerScriptObserver(nil, function(name)
            calls = calls + 1
            center:postNotification("ECHO")
        end, "ECHO")
        center:postNotification("ECHO")
        center:postNotification("ECHO")
    )");
    EXPECT_EQ(global("calls"), "64") << "32 nested posts, twice";
    EXPECT_TRUE(logHas(log, "cocos2d: postNotification(ECHO) nested 32 deep inside observers: not posted"));
}

// Modules come from the search paths only: a Lua file or a native library lying in the
// working folder (LuaJIT's defaults "./?.lua" and "./?.so") is never loaded, while modules
// registered in package.preload still are.
TEST_F(MisuseTest, RequireLooksOnlyThroughTheSearchPaths)
{
    TempFolder work("quellan-cwd");
    writeFile(work.path() + "/planted.lua", std::string_view("plantedRan = true\nreturn {}"));
    writeFile(work.path() + "/plantednative.so", std::string_view("not a library"));
    writeFile(app.documents("scripts/found.lua"), std::string_view("return {value = 'from the search path'}"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    launch("");
    CCLuaEngine::defaultEngine()->getLuaStack()->addSearchPath((plat::documentsPath() + "/scripts").c_str());
    run(R"(
        package.preload.preloaded = function() return {value = 'preloaded'} end
        local ok, message = pcall(require, "planted")
        planted = ok and 'loaded' or message
        ok, message = pcall(require, "plantednative")
        native = ok and 'loaded' or message
        found = require("found").value
        preloaded = require("preloaded").value
        cpath = package.cpath
        loadlib = tostring(package.loadlib and package.loadlib(".", "luaopen_x"))
    )");
    std::filesystem::current_path(previous);
    EXPECT_EQ(global("plantedRan"), "nil");
    EXPECT_NE(global("planted").find("module 'planted' not found"), std::string::npos) << global("planted");
    EXPECT_NE(global("native").find("module 'plantednative' not found"), std::string::npos) << global("native");
    EXPECT_EQ(global("found"), "from the search path");
    EXPECT_EQ(global("preloaded"), "preloaded");
    EXPECT_EQ(global("cpath"), "");
    EXPECT_EQ(global("loadlib"), "nil");
}

}  // namespace
