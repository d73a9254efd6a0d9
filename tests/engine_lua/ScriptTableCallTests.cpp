// Native code calling a function of a global table the scripts define: what is skipped, what
// is logged (exactly), the arguments that arrive, and the stack height kept on every path.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LuaTestSupport.h"

using namespace qtest;
using cocos2d::ScriptCallOutcome;
using cocos2d::ScriptTableCall;

namespace {

// Each test has a script define a global table, calls one of its fields from native code, and
// checks the result from several sides: the returned outcome, the lines captured on the engine log
// channel, and the globals the script set. The calls go through callKeepingStack, so the stack
// check applies on skipped, failed and finished calls alike. Where lines are counted, the log is
// cleared after the setup script and just before the call, so only that call's lines count.
const ScriptTableCall kLogin{"PlatformForXQiOS", "login", "call PlatformForXQiOS login error == "};
// Passed as the argument and also searched for in the error lines, so it must not occur in any
// expected log text.
const char* const kToken = "tok-7f3a";

class ScriptTableCallTest : public LuaEngineTest {
protected:
    // Calls with values of the caller's own on the stack, which must stay as they were.
    ScriptCallOutcome callKeepingStack(const ScriptTableCall& call,
                                       std::initializer_list<std::optional<std::string_view>> texts)
    {
        // Two different values are used because the height alone would miss a call that popped one
        // value too many and pushed another in its place.
        lua_pushinteger(L, 11);
        lua_pushstring(L, "caller's");
        const int top = lua_gettop(L);
        const ScriptCallOutcome outcome = stack->callTableFunction(call, texts);
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(lua_tostring(L, -1), std::string("caller's"));
        EXPECT_EQ(lua_tointeger(L, -2), 11);
        // Drops the two values pushed above, so repeated calls in a loop start from the same
        // height.
        lua_pop(L, 2);
        return outcome;
    }

    std::vector<std::string> engineLines() const { return log.texts(plat::LogChannel::Engine); }
};

TEST_F(ScriptTableCallTest, WhatTheScriptsDefineDecidesTheOutcomeAndTheLogLine)
{
    struct Case {
        const char* script;         // defines PlatformForXQiOS (or not)
        ScriptCallOutcome outcome;
        const char* loggedPrefix;   // the one engine line's start; nullptr: nothing logged
        bool exactLine;             // the line is exactly loggedPrefix
    };
    // With kLogin's settings, a global that is no table and a field that is no function are both
    // skipped without a log line. Level 0 makes error() add no position, so "boom" directly
    // follows the prefix; without it Lua puts the chunk's position first, and only its start
    // "[string" is compared. The last script returns three values, which the call has to drop or
    // the height check fails.
    const Case cases[] = {
        {"PlatformForXQiOS = nil", ScriptCallOutcome::NoTable, nullptr, false},
        {"PlatformForXQiOS = 'a text'", ScriptCallOutcome::NoTable, nullptr, false},
        {"PlatformForXQiOS = function() end", ScriptCallOutcome::NoTable, nullptr, false},
        {"PlatformForXQiOS = {}", ScriptCallOutcome::NoFunction, nullptr, false},
        {"PlatformForXQiOS = {login = 'not a function'}", ScriptCallOutcome::NoFunction, nullptr, false},
        {"PlatformForXQiOS = {login = function(t) error('boom', 0) end}", ScriptCallOutcome::Failed,
         "call PlatformForXQiOS login error == boom\nstack traceback:", false},
        {"PlatformForXQiOS = {login = function(t) error('bad token') end}", ScriptCallOutcome::Failed,
         "call PlatformForXQiOS login error == [string", false},
        {"PlatformForXQiOS = {login = function(t) error({}) end}", ScriptCallOutcome::Failed,
         "call PlatformForXQiOS login error == (error object is not a string)", true},
        {"PlatformForXQiOS = {login = function(t) error(nil) end}", ScriptCallOutcome::Failed,
         "call PlatformForXQiOS login error == (error object is not a string)", true},
        {"PlatformForXQiOS = {login = function(t) received = t return 1, 2, 3 end}", ScriptCallOutcome::Done,
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // All cases share one Lua state, so a value left by an earlier case could otherwise pass
        // for this one's.
        engine->executeString("received = nil");
        engine->executeString(c.script);
        log.clear();
        EXPECT_EQ(callKeepingStack(kLogin, {kToken}), c.outcome);
        const std::vector<std::string> lines = engineLines();
        if (!c.loggedPrefix) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Must be an ASSERT, since lines[0] is read next and an empty list has no such
            // element.
            ASSERT_EQ(lines.size(), 1u);
            if (c.exactLine) {
                EXPECT_EQ(lines[0], c.loggedPrefix);
            } else {
                // Searching backwards from position 0 can match only at the start, so a result of
                // 0 means the line begins with the prefix.
                EXPECT_EQ(lines[0].rfind(c.loggedPrefix, 0), 0u) << lines[0];
            }
            // The argument is a credential: no error line carries it.
            EXPECT_EQ(lines[0].find(kToken), std::string::npos);
        }
        EXPECT_EQ(globalText(L, "received"), c.outcome == ScriptCallOutcome::Done ? kToken : "nil");
    }
}

TEST_F(ScriptTableCallTest, TextsArriveWithTheirBytesAndNulloptArrivesAsNil)
{
    // select('#', ...) counts nils too. Had the nullopt been dropped, n would be 2 and "third"
    // would land in b.
    engine->executeString("PlatformForXQiOS = {login = function(...) "
                          "n = select('#', ...) a, b, c = ... "
                          "alen = #a btype = type(b) end}");
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "x" and alen would be 1.
    const std::string withZero("x\0y", 3);
    EXPECT_EQ(callKeepingStack(kLogin, {withZero, std::nullopt, "third"}), ScriptCallOutcome::Done);
    EXPECT_EQ(globalText(L, "n"), "3");
    EXPECT_EQ(globalText(L, "alen"), "3");
    EXPECT_EQ(globalText(L, "btype"), "nil");
    EXPECT_EQ(globalText(L, "c"), "third");

    const ScriptTableCall restart{"PlatformForXQiOS", "restartGame", "call PlatformForXQiOS logout error == "};
    // Adds a field to the table the first script made, so it has to run after it.
    engine->executeString("PlatformForXQiOS.restartGame = function(...) restarts = select('#', ...) end");
    EXPECT_EQ(callKeepingStack(restart, {}), ScriptCallOutcome::Done);
    EXPECT_EQ(globalText(L, "restarts"), "0");
}

TEST_F(ScriptTableCallTest, MethodCallsGetTheTableFirstAndCanTreatAMissingFieldAsAnError)
{
    ScriptTableCall check{"IOSIapManager", "checkTransaction", "completeTransaction error == "};
    // The table goes in ahead of the texts, so self.tag reads "iap" and the first text arrives as
    // p.
    check.tableAsSelf = true;
    // An uncallable field now logs a line, but the outcome is still NoFunction, as in the silent
    // case.
    check.skipNonFunction = false;

    // tostring(r) is needed because r arrives as nil, and concatenating nil would itself raise an
    // error.
    engine->executeString("IOSIapManager = {tag = 'iap', checkTransaction = function(self, p, t, r) "
                          "seenTag = self.tag seen = p .. '|' .. t .. '|' .. tostring(r) end}");
    EXPECT_EQ(callKeepingStack(check, {"com.game.gold", "T1", std::nullopt}), ScriptCallOutcome::Done);
    EXPECT_EQ(globalText(L, "seenTag"), "iap");
    EXPECT_EQ(globalText(L, "seen"), "com.game.gold|T1|nil");

    // A field that cannot be called: one line names it and what it holds (no traceback: no
    // script ran), and the outcome tells that no script ran. One that can be called through
    // __call runs.
    struct Case {
        const char* script;
        ScriptCallOutcome outcome;
        const char* line;  // the engine line's start, nullptr for none
        bool whole;        // the line is all of `line`
    };
    const Case cases[] = {
        {"IOSIapManager = {}", ScriptCallOutcome::NoFunction,
         "completeTransaction error == attempt to call method 'checkTransaction' of IOSIapManager (a nil value)", true},
        {"IOSIapManager = {checkTransaction = 'later'}", ScriptCallOutcome::NoFunction,
         "completeTransaction error == attempt to call method 'checkTransaction' of IOSIapManager (a string value)", true},
        {"IOSIapManager = {checkTransaction = {}}", ScriptCallOutcome::NoFunction,
         "completeTransaction error == attempt to call method 'checkTransaction' of IOSIapManager (a table value)", true},
        {"IOSIapManager = {checkTransaction = setmetatable({}, {__call = function() called = true end})}",
         ScriptCallOutcome::Done, nullptr, false},
        {"IOSIapManager = {checkTransaction = setmetatable({}, {__call = function() error('no', 0) end})}",
         ScriptCallOutcome::Failed, "completeTransaction error == no", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine->executeString(c.script);
        log.clear();
        EXPECT_EQ(callKeepingStack(check, {"p", "t", "r"}), c.outcome);
        const std::vector<std::string> lines = engineLines();
        if (!c.line) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        if (c.whole) {
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        }
    }
    // Set only by the first __call case; the later case replaces the table but leaves this global
    // alone, so it can be read after the loop.
    EXPECT_EQ(globalText(L, "called"), "true");

    // A missing table stays silent even with skipNonFunction off; that setting matters only once
    // the table is found.
    engine->executeString("IOSIapManager = nil");
    log.clear();
    EXPECT_EQ(callKeepingStack(check, {"p", "t", "r"}), ScriptCallOutcome::NoTable);
    EXPECT_TRUE(engineLines().empty());
}

TEST_F(ScriptTableCallTest, ANativeAssertInsideTheCallRaisesAScriptErrorThatIsLogged)
{
    // The script may name nativeAssert before it is registered, because Lua looks a global up when
    // the function runs, not when it is defined.
    engine->executeString("PlatformForXQiOS = {login = function(t) nativeAssert() after = true end}");
    // A lambda converts to a Lua C function only if it captures nothing, so it finds the engine's
    // stack object through the state it is given.
    lua_register(L, "nativeAssert", [](lua_State* state) -> int {
        cocos2d::CCLuaStack::stackForState(state)->handleAssert("kept in");
        return 0;
    });
    log.clear();
    EXPECT_EQ(callKeepingStack(kLogin, {kToken}), ScriptCallOutcome::Failed);
    const std::vector<std::string> lines = engineLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("call PlatformForXQiOS login error == ASSERT FAILED ON LUA EXECUTE: kept in", 0), 0u)
        << lines[0];
    // Still nil because the assert leaves the script function through a Lua error, so the
    // statement after nativeAssert() does not run.
    EXPECT_EQ(globalText(L, "after"), "nil");
}

}  // namespace
