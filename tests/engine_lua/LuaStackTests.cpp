// The Lua stack: protected calls, search paths, the script console, handlers, userdata
// ownership, assertions and the engine's purge.
#include <gtest/gtest.h>

#include "CCObject.h"
#include "LuaTestSupport.h"
#include "tolua_fix.h"

using namespace qtest;

namespace {

using LuaStackTest = LuaEngineTest;

// Drives the Lua engine through its C++ calls and checks what comes back: the int result, the log,
// the height of the Lua stack, the script globals and the retain counts of objects. Scripts leave
// their findings in globals, which the tests then read as text. Handlers are plain ints that refer
// to script functions, and a userdata holds a reference to its C++ object, so several tests follow
// these through removal, garbage collection and the closing of the state. Once the engine is
// removed its state is gone, and a test must no longer use the old L.
TEST_F(LuaStackTest, ScriptErrorsAreLoggedWithTracebackNeverThrownAndStackStaysBalanced)
{
    const int top = lua_gettop(L);
    struct Case {
        const char* code;
        const char* logged;
    };
    // The cases fail at different points: while running, on indexing nil, while compiling, and
    // with error objects that aren't strings, one of which can turn itself into text.
    const Case cases[] = {
        {"error('boom')", "boom"},
        {"local t = nil; t.x = 1", "attempt to index"},
        {"this is not lua", "[LUA ERROR]"},
        {"error({})", "(error object is not a string)"},
        {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom"},
    };
    for (const Case& c : cases) {
        // Without this, a message from an earlier case could satisfy the checks of this one.
        log.clear();
        // A failure returns 0, just as a script with no result does, so only the log tells them
        // apart.
        EXPECT_EQ(engine->executeString(c.code), 0) << c.code;
        EXPECT_EQ(lua_gettop(L), top) << c.code;
        EXPECT_TRUE(logHas(log, c.logged)) << c.code;
        EXPECT_TRUE(logHas(log, "[LUA ERROR]")) << c.code;
    }
    log.clear();
    engine->executeString("local function inner() error('deep') end inner()");
    EXPECT_TRUE(logHas(log, "stack traceback:"));
}

TEST_F(LuaStackTest, ResultsOfExecuteCalls)
{
    // Numbers come back as ints and true as 1. Any other result tried here, or none, gives 0.
    EXPECT_EQ(engine->executeString("return 7"), 7);
    EXPECT_EQ(engine->executeString("return true"), 1);
    EXPECT_EQ(engine->executeString("return 'text'"), 0);
    EXPECT_EQ(engine->executeString("x = 1"), 0);
}

TEST_F(LuaStackTest, GlobalFunctionCallsSkipWhatIsNotAFunction)
{
    engine->executeString("function answer() return 42 end notAFunction = 3");
    // A call that finds no function must also take off whatever it pushed while looking.
    const int top = lua_gettop(L);
    EXPECT_EQ(engine->executeGlobalFunction("answer"), 42);
    EXPECT_EQ(engine->executeGlobalFunction("missing"), 0);
    EXPECT_EQ(engine->executeGlobalFunction("notAFunction"), 0);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(logHas(log, "name 'missing' does not represent a Lua function"));
}

TEST_F(LuaStackTest, AddSearchPathAppendsToPackagePath)
{
    engine->executeString("oldPath = package.path");
    const std::string old = globalText(L, "oldPath");
    stack->addSearchPath("/data/Documents/scripts");
    stack->addSearchPath("/data/Documents");
    engine->executeString("newPath = package.path");
    // Each folder becomes a "/?.lua" pattern at the end, in the order of the calls, so entries
    // already in the path keep their precedence.
    EXPECT_EQ(globalText(L, "newPath"), old + ";/data/Documents/scripts/?.lua;/data/Documents/?.lua");
}

TEST_F(LuaStackTest, NewStateCarriesTheEngineModulesAndLoader)
{
    engine->executeString("hasPb = type(package.preload.pb); loaders = #package.loaders");
    // The module is registered as a function to be run on the first require, not loaded in
    // advance.
    EXPECT_EQ(globalText(L, "hasPb"), "function");
    EXPECT_EQ(globalText(L, "loaders"), "2");  // preload and ours: nothing read from the working folder
}

TEST_F(LuaStackTest, PrintGoesToTheScriptConsole)
{
    engine->executeString("print('hello', 1, nil, true)");
    // The arguments make one line, joined by tabs, with nil and true written out as text.
    EXPECT_EQ(log.texts(plat::LogChannel::Script), std::vector<std::string>{"hello\t1\tnil\ttrue"});
    EXPECT_TRUE(log.texts(plat::LogChannel::Engine).empty());
}

TEST_F(LuaStackTest, HandlersCalledRemovedAndReallocated)
{
    // The function returns the number of calls so far, so each result shows how often it has
    // really run.
    engine->executeString("calls = {} function onTick(dt) calls[#calls + 1] = dt return #calls end");
    lua_getglobal(L, "onTick");
    // The reference keeps the function alive by itself, so the stack copy can be popped at once.
    const int handler = toluafix_ref_function(L, lua_gettop(L), 0);
    lua_pop(L, 1);
    ASSERT_GT(handler, 0);

    const int top = lua_gettop(L);
    EXPECT_EQ(engine->executeSchedule(handler, 0.5f), 1);
    // The second id refers to the same function but lives on its own, so removing the first must
    // not disturb it.
    const int again = engine->reallocateScriptHandler(handler);
    EXPECT_NE(again, handler);
    engine->removeScriptHandler(handler);
    // A removed id gives 0 and a log line. Had the function run, the call through the second id
    // would return 3, not 2.
    EXPECT_EQ(engine->executeSchedule(handler, 0.25f), 0);
    EXPECT_TRUE(logHas(log, "does not reference a Lua function"));
    EXPECT_EQ(engine->executeSchedule(again, 0.25f), 2);
    EXPECT_EQ(lua_gettop(L), top);
    engine->executeString("seen = calls[1] .. ',' .. calls[2]");
    // Both values are exact in binary, so passing them as float and printing them as Lua numbers
    // gives this same text.
    EXPECT_EQ(globalText(L, "seen"), "0.5,0.25");

    engine->executeString("function onEvent(name, source) eventName = name; eventSource = tolua.type(source) end");
    lua_getglobal(L, "onEvent");
    const int eventHandler = toluafix_ref_function(L, lua_gettop(L), 0);
    lua_pop(L, 1);
    // The new object starts with one reference, owned by the test and given back by the release at
    // the end.
    auto* source = new cocos2d::CCObject();
    engine->executeEvent(eventHandler, "ended", source);
    EXPECT_EQ(globalText(L, "eventName"), "ended");
    EXPECT_EQ(globalText(L, "eventSource"), "CCObject");
    source->release();
}

TEST_F(LuaStackTest, UserdataHoldsExactlyOneReference)
{
    auto* object = new cocos2d::CCObject();
    stack->pushCCObject(object, "CCObject");
    lua_setglobal(L, "held");
    // One reference is the test's and the other is the userdata's.
    EXPECT_EQ(object->retainCount(), 2u);
    stack->pushCCObject(object, "CCObject");  // same userdata, no new reference
    lua_setglobal(L, "heldAgain");
    EXPECT_EQ(object->retainCount(), 2u);
    engine->executeString("same = rawequal(held, heldAgain) and 'yes' or 'no'; count = held:retainCount()");
    EXPECT_EQ(globalText(L, "same"), "yes");
    EXPECT_EQ(globalText(L, "count"), "2");

    // Both globals name the same userdata, so both must be cleared before it can be collected. Lua
    // 5.1 runs a userdata's finaliser in one cycle and frees its memory in a later one, hence two
    // passes.
    engine->executeString("held = nil; heldAgain = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(object->retainCount(), 1u);
    EXPECT_EQ(toluafix_owned_count(L), 0);

    // Pushed again after collection: a new userdata with its own reference.
    stack->pushCCObject(object, "CCObject");
    // Nothing names the userdata after the pop, so the collection below takes it.
    lua_pop(L, 1);
    engine->executeString("collectgarbage(); collectgarbage()");
    EXPECT_EQ(object->retainCount(), 1u);

    // A null object becomes nil but still fills a stack slot, so it has to be popped like any
    // other value.
    stack->pushCCObject(nullptr, "CCObject");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    object->release();
}

TEST_F(LuaStackTest, ClosingTheStateGivesBackEveryReference)
{
    auto* object = new cocos2d::CCObject();
    stack->pushCCObject(object, "CCObject");
    lua_setglobal(L, "held");
    EXPECT_EQ(object->retainCount(), 2u);
    // The global still holds the userdata, so its reference can only come back through the closing
    // of the state. L must not be used after this.
    cocos2d::CCScriptEngineManager::sharedManager()->removeScriptEngine();
    EXPECT_EQ(object->retainCount(), 1u);
    object->release();
}

TEST_F(LuaStackTest, AssertInsideAScriptCallBecomesAScriptError)
{
    // With no script call running there is nothing to raise an error in, so false leaves the
    // assertion to the caller.
    EXPECT_FALSE(engine->handleAssert("outside"));
    // A lambda without captures converts to the plain function pointer Lua needs. Called from a
    // script, the assertion leaves through a Lua error and the return is not reached.
    lua_pushcfunction(L, [](lua_State*) -> int {
        cocos2d::CCLuaEngine::defaultEngine()->handleAssert("Invalid spriteFrameName: x");
        return 0;
    });
    lua_setglobal(L, "nativeAssert");
    engine->executeString("local ok, message = pcall(nativeAssert); okText = tostring(ok); assertMessage = message");
    EXPECT_EQ(globalText(L, "okText"), "false");
    EXPECT_NE(globalText(L, "assertMessage").find("ASSERT FAILED ON LUA EXECUTE: Invalid spriteFrameName: x"),
              std::string::npos);
    log.clear();
    const int top = lua_gettop(L);
    // This time no pcall catches the error, so the engine itself must log it and restore the
    // stack.
    engine->executeString("nativeAssert()");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(logHas(log, "ASSERT FAILED ON LUA EXECUTE: Invalid spriteFrameName: x"));
}

TEST_F(LuaStackTest, PurgedEngineComesBackWithAFreshState)
{
    engine->executeString("survivor = 'old state' function g() end");
    lua_getglobal(L, "g");
    // Taken before the purge, to be tried on the new state later.
    const int oldHandler = toluafix_ref_function(L, lua_gettop(L), 0);
    lua_pop(L, 1);
    cocos2d::CCScriptEngineManager::sharedManager()->removeScriptEngine();
    EXPECT_EQ(cocos2d::CCScriptEngineManager::sharedManager()->getScriptEngine(), nullptr);
    cocos2d::CCLuaEngine* fresh = app.engine();
    ASSERT_NE(fresh, nullptr);
    // A handler id from the old state names nothing in the new one.
    lua_State* freshL = fresh->getLuaStack()->getLuaState();
    fresh->executeString("function f() called = true end");
    lua_getglobal(freshL, "f");
    const int newHandler = toluafix_ref_function(freshL, lua_gettop(freshL), 0);
    lua_pop(freshL, 1);
    // Ids go on rising across states. If they started again, the old id could name f and run it by
    // mistake.
    EXPECT_GT(newHandler, oldHandler);
    EXPECT_EQ(fresh->executeSchedule(oldHandler, 0), 0);
    // f would have set this global, so nil proves that the old id didn't reach it.
    EXPECT_EQ(globalText(freshL, "called"), "nil");
    EXPECT_EQ(globalText(fresh->getLuaStack()->getLuaState(), "survivor"), "nil");
    EXPECT_EQ(cocos2d::CCScriptEngineManager::sharedManager()->getScriptEngine(), fresh);
}

}  // namespace

// Inside a coroutine the error cannot be raised on the main thread (it would unwind the wrong
// stack): the assertion is logged, the native code goes on, and the state stays sound.
TEST_F(LuaStackTest, AssertInsideACoroutineIsLoggedAndTheStateStaysSound)
{
    lua_pushcfunction(L, [](lua_State*) -> int {
        // False means that no script error was raised, so the native code logs the failure itself
        // and returns normally.
        if (!cocos2d::CCLuaEngine::defaultEngine()->handleAssert("in coroutine")) cocos2d::CCLog("Assert failed: %s", "in coroutine");
        return 0;
    });
    lua_setglobal(L, "nativeAssert");
    // The scripts cover resume, wrap and a wrap inside another. A wrapped function returns no
    // status, so "true " is put in front by hand to give all three the same expected text.
    const char* const scripts[] = {
        "local co = coroutine.create(function() nativeAssert() return 'after' end);"
        "local ok, value = coroutine.resume(co); result = tostring(ok) .. ' ' .. tostring(value)",
        "local f = coroutine.wrap(function() nativeAssert() return 'after' end); result = 'true ' .. f()",
        "local f = coroutine.wrap(function() coroutine.wrap(function() nativeAssert() end)() return 'after' end);"
        "result = 'true ' .. f()",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        log.clear();
        const int top = lua_gettop(L);
        engine->executeString(script);
        EXPECT_EQ(lua_gettop(L), top);
        // "after" comes from the line behind the assertion, which shows that the coroutine carried
        // on.
        EXPECT_EQ(globalText(L, "result"), "true after");
        EXPECT_TRUE(logHas(log, "Assert failed: in coroutine"));
        EXPECT_FALSE(logHas(log, "[LUA ERROR]"));
    }
    // Back on the main thread the assertion is a script error again.
    engine->executeString("local ok = pcall(nativeAssert); mainOk = tostring(ok)");
    EXPECT_EQ(globalText(L, "mainOk"), "false");
}
