/*
 * Checks the bridge that lets Lua scripts call class methods by name: how arguments and results
 * are converted, which error codes and log lines a failure gives, and how long functions stay
 * retained. Probe methods registered in the class runtime receive the calls, and many of them
 * write their arguments as text into the shared g_received for the test to compare. The fixture
 * registers the probe class, opens a new Lua state and installs the bridge in it, then undoes this
 * after the test. Most cases are rows of tables that one test body walks through. The last test
 * takes its state from the engine's Lua stack instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "CCAutoreleasePool.h"
#include "CCLuaBridge.h"
#include "CCLuaObjcBridge.h"
#include "CCLuaStack.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/base/Log.h"

namespace rt = plat::rt;
using cocos2d::CCLuaBridge;
using cocos2d::CCLuaObjcBridge;
using plat::Value;

namespace {

// What the last probe method received, one word per argument slot.
std::string g_received;

// Turns a value into text with a letter for its type, so that the integer 1 (I:1), the real 1
// (R:1) and the text "1" (T:1) cannot be mistaken for one another. Arrays and dictionaries call it
// again for their elements.
std::string describe(const Value& v)
{
    switch (v.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Boolean: return *v.asBool() ? "B:true" : "B:false";
        case Value::Type::Integer: return "I:" + std::to_string(*v.asInteger());
        case Value::Type::Real: {
            char buf[64];
            // Seventeen digits show the exact double, which makes a pass through single precision
            // visible: 0.1 prints as 0.10000000000000001, but as 0.10000000149011612 once it has
            // been a float.
            std::snprintf(buf, sizeof buf, "R:%.17g", *v.asReal());
            return buf;
        }
        case Value::Type::Text: return "T:" + *v.asText();
        case Value::Type::Data: return "data";
        case Value::Type::Array: {
            std::string s = "A[";
            // The opening "A[" is two characters long, so a size above 2 means an element is
            // already there and a comma is due.
            for (const Value& e : *v.asArray()) s += (s.size() > 2 ? "," : "") + describe(e);
            return s + "]";
        }
        case Value::Type::Dictionary: {
            std::string s = "D{";
            // The expected texts list keys in ascending order, such as billNO before price, so
            // they depend on the dictionary iterating in that order.
            for (const auto& [k, e] : *v.asDictionary()) s += (s.size() > 2 ? "," : "") + k + "=" + describe(e);
            return s + "}";
        }
    }
    return "?";
}

// Replaces the text of the previous call, so g_received describes the latest recorded call. Slots
// are joined by one space, as in "T:a T:b".
void record(const rt::Invocation& inv)
{
    g_received.clear();
    for (const rt::Slot& s : inv.args) {
        if (!g_received.empty()) g_received += ' ';
        g_received += s.value.isNull() ? "nil" : describe(s.value);  // a null slot is the nil object
    }
    // Sets a call without arguments apart from "-", the mark the tests put in beforehand.
    if (inv.args.empty()) g_received = "()";
}

// Registers the class the tests call. Each method is given its name, a result type code, a string
// with one type code per argument, and its body. The names have one colon per argument, while
// scripts leave out the last one: 'echo' with a table reaches "echo:", and 'ping' with a table
// finds nothing because there is no "ping:".
void registerProbe()
{
    rt::Class& c = rt::registerClass("BridgeProbe");
    auto rec = [](rt::Object*, rt::Invocation& inv) { record(inv); };
    c.addClassMethod("ping", {'v', ""}, rec);
    c.addClassMethod("pay:", {'v', "@"}, rec);
    // The four codes give the four slots different types, so one method covers the conversion to
    // an object, an int, a float and a BOOL.
    c.addClassMethod("take:int:float:flag:", {'v', "@ifB"}, rec);
    c.addClassMethod("pair:with:", {'v', "@@"}, rec);
    c.addClassMethod("big:", {'v', "q"}, rec);
    c.addClassMethod("wide:", {'v', "d"}, rec);
    // Hands the whole slot back, so a value travels through both conversions, Lua to object and
    // object to Lua, in a single call.
    c.addClassMethod("echo:", {'@', "@"}, [](rt::Object*, rt::Invocation& inv) {
        record(inv);
        inv.result = inv.args[0];
    });
    // This method and the result methods after it do not call record, so g_received keeps its "-"
    // although they run. Table rows for them therefore expect "-" as well.
    c.addClassMethod("count", {'i', ""}, [](rt::Object*, rt::Invocation& inv) { inv.result.value = Value(7); });
    c.addClassMethod("isOn", {'c', ""}, [](rt::Object*, rt::Invocation& inv) { inv.result.value = Value(true); });
    // Leaves an integer where isOn leaves a boolean; under the code 'c' both must reach Lua as
    // booleans.
    c.addClassMethod("isOff", {'c', ""}, [](rt::Object*, rt::Invocation& inv) { inv.result.value = Value(0); });
    c.addClassMethod("ratio", {'f', ""}, [](rt::Object*, rt::Invocation& inv) { inv.result.value = Value(2.5); });
    // Covers nesting and the kinds of element a result can hold. The null must arrive as the text
    // '<null>' so that the list keeps its six elements, and the five data bytes as '<01020304
    // 05>', in groups of four.
    c.addClassMethod("shape", {'@', ""}, [](rt::Object*, rt::Invocation& inv) {
        plat::Dictionary inner{{"b", Value(1)}};
        plat::Array list{Value(1), Value("x"), Value(true), Value(), Value(plat::Data{1, 2, 3, 4, 5}), Value(2.5)};
        inv.result.value = Value(plat::Dictionary{{"a", Value(inner)}, {"list", Value(list)}});
    });
    // Fills the object part of the result and leaves the value null. Lua gets a text for it, the
    // class name and an address in the form <BridgeProbe: 0x...>.
    c.addClassMethod("object", {'@', ""}, [](rt::Object*, rt::Invocation& inv) {
        auto o = std::make_shared<rt::Object>();
        o->cls = rt::findClass("BridgeProbe");
        inv.result.object = o;
    });
    c.addClassMethod("nothing", {'@', ""}, [](rt::Object*, rt::Invocation&) {});
    // The exception must not leave the bridge: the script gets false and -4, and the message goes
    // to the engine log.
    c.addClassMethod("raise", {'v', ""}, [](rt::Object*, rt::Invocation&) {
        throw rt::Exception("NSRangeException", "index 9 beyond bounds [0 .. 4]");
    });
    // Calls the function whose id it gets with "hi" and answers the function's text.
    c.addClassMethod("callBack:", {'@', "i"}, [](rt::Object*, rt::Invocation& inv) {
        record(inv);
        const int id = static_cast<int>(inv.args[0].value.asInteger().value_or(0));
        lua_State* L = CCLuaBridge::getLuaState();
        // The height is kept because the steps below leave different things behind: a result, an
        // error message, or whatever was pushed for an unknown id. Setting it back at the end
        // covers all of these.
        const int top = lua_gettop(L);
        if (CCLuaBridge::pushLuaFunctionById(id)) {
            lua_pushstring(L, "hi");
            // lua_pcall removes the function and its argument and leaves one value in either case,
            // so its return code must be tested before the value counts as the answer. After an
            // error the result stays null.
            if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) inv.result.value = Value(lua_tostring(L, -1));
        }
        lua_settop(L, top);
        // The function arrives retained, and the method that got the id has to give it back.
        // Without this the function would stay retained after the call.
        CCLuaBridge::releaseLuaFunctionById(id);
    });
}

class LuaObjcBridgeTest : public ::testing::Test {
protected:
    // The libraries are opened first and the stack is emptied, so that a test can expect height 0
    // after luaopen_luaoc. If no state can be made, the assertion ends the set-up with L null,
    // which TearDown allows for.
    void SetUp() override
    {
        registerProbe();
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        lua_settop(L, 0);
        CCLuaObjcBridge::luaopen_luaoc(L);
        g_received = "-";
    }
    // L is null when a test has closed the state itself. ResultProbe is removed here too, because
    // an assertion that fails in the middle of a row leaves that test before its own clean-up; for
    // the other tests the name is not registered at all.
    void TearDown() override
    {
        if (L) lua_close(L);
        rt::unregisterClassForTesting("BridgeProbe");
        rt::unregisterClassForTesting("ResultProbe");
    }

    // Runs a chunk; failures fail the test.
    void run(const char* chunk)
    {
        // A failed assertion returns from run alone, not from the test that called it, so the
        // lines after a run call are still executed. The error message is then left on top of the
        // stack.
        ASSERT_EQ(luaL_loadstring(L, chunk), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }

    lua_State* L = nullptr;
};

// One call and its expected outcome. Rows with ok set leave code at 0, where it is not read;
// failing rows have a null check, since v then holds the error code.
struct Call {
    const char* what;
    const char* args;      // a chunk answering the arguments of callStaticMethod
    bool ok;
    const char* check;     // for ok: a Lua expression over v that must be true
    int code;              // for a failure
    // A null pointer skips the comparison. It serves rows whose text is not fixed, such as the id
    // of a function, or too long to write out, such as 64 nested tables.
    const char* received;  // what the method got ("-": not called)
    const char* log;       // the engine log line, "" for none
};

// The failing rows fix the codes: -1 for a wrong count, kind or range of arguments, -2 for an
// unknown class, -3 for an empty method name, -4 for an exception while converting or in the
// method, -5 for an unknown method. An unknown class with an empty method name gives -2, so the
// class is checked first. Log texts are compared word for word: "too much" belongs to a table with
// fewer elements than the name has parts, "too less" to one with more.
const Call kCalls[] = {
    // argument count and kinds
    {"no argument", "return", false, nullptr, -1, "-", ""},
    {"two arguments", "return 'BridgeProbe', 'ping'", false, nullptr, -1, "-", ""},
    {"four arguments", "return 'BridgeProbe', 'ping', nil, nil", false, nullptr, -1, "-", ""},
    {"class not a text", "return {}, 'ping', nil", false, nullptr, -1, "-", ""},
    {"method not a text", "return 'BridgeProbe', true, nil", false, nullptr, -1, "-", ""},
    // class and method
    {"number as class name", "return 12, 'ping', nil", false, nullptr, -2, "-", ""},
    {"unknown class", "return 'NoSuchClass', '', nil", false, nullptr, -2, "-", ""},
    {"empty method name", "return 'BridgeProbe', '', nil", false, nullptr, -3, "-", ""},
    {"unknown method", "return 'BridgeProbe', 'fly', nil", false, nullptr, -5, "-", ""},
    {"table selects the name with a colon", "return 'BridgeProbe', 'ping', {1}", false, nullptr, -5, "-", ""},
    {"number as method name", "return 'BridgeProbe', 5, nil", false, nullptr, -5, "-", ""},
    {"no argument table", "return 'BridgeProbe', 'ping', nil", true, "v == nil", 0, "()", ""},
    {"non-table third argument", "return 'BridgeProbe', 'ping', 'ignored'", true, "v == nil", 0, "()", ""},
    {"userdata third argument", "return 'BridgeProbe', 'ping', newproxy()", true, "v == nil", 0, "()", ""},
    // positional arguments
    {"empty table", "return 'BridgeProbe', 'echo', {}", false, nullptr, -1, "-", "Arguments are too much in echo~"},
    {"fewer elements than parts", "return 'BridgeProbe', 'take:int:float:flag', {'a', 1}", false, nullptr, -1, "-",
     "Arguments are too much in take:int:float:flag~"},
    {"more elements than parts", "return 'BridgeProbe', 'echo', {'a', 'b'}", false, nullptr, -1, "-",
     "Arguments are too less in echo~"},
    {"typed slots", "return 'BridgeProbe', 'take:int:float:flag', {'hello', 3, 2.5, true}", true, "v == nil", 0,
     "T:hello I:3 R:2.5 B:true", ""},
    {"int to float, number to BOOL", "return 'BridgeProbe', 'take:int:float:flag', {'x', 3.9, 3, 0}", true,
     "v == nil", 0, "T:x I:3 R:3 B:false", ""},
    {"float keeps single precision", "return 'BridgeProbe', 'take:int:float:flag', {'x', 1, 0.1, 1}", true,
     "v == nil", 0, "T:x I:1 R:0.10000000149011612 B:true", ""},
    {"int out of range", "return 'BridgeProbe', 'take:int:float:flag', {'x', 2^31, 1, true}", false, nullptr, -1,
     "-", "Argument 2 does not fit type i in take:int:float:flag~"},
    {"NaN to int", "return 'BridgeProbe', 'take:int:float:flag', {'x', 0/0, 1, true}", false, nullptr, -1, "-",
     "Argument 2 does not fit type i in take:int:float:flag~"},
    {"text to int", "return 'BridgeProbe', 'take:int:float:flag', {'x', '3', 1, true}", false, nullptr, -1, "-",
     "Argument 2 does not fit type i in take:int:float:flag~"},
    {"beyond float", "return 'BridgeProbe', 'take:int:float:flag', {'x', 1, 1e300, true}", false, nullptr, -1, "-",
     "Argument 3 does not fit type f in take:int:float:flag~"},
    {"number to object", "return 'BridgeProbe', 'echo', {2}", false, nullptr, -1, "-",
     "Argument 1 does not fit type @ in echo~"},
    {"boolean to object", "return 'BridgeProbe', 'echo', {false}", false, nullptr, -1, "-",
     "Argument 1 does not fit type @ in echo~"},
    {"nil marker in an array", "return 'BridgeProbe', 'echo', {'__nil__'}", true, "v == nil", 0, "nil", ""},
    {"64-bit parameter", "return 'BridgeProbe', 'big', {3000000001}", true, "v == nil", 0, "I:3000000001", ""},
    {"double parameter", "return 'BridgeProbe', 'wide', {0.1}", true, "v == nil", 0, "R:0.10000000000000001", ""},
    // keys put in the hash part, where the traversal meets 2 before 1
    {"elements in key order",
     "local t = {k1=1, k2=1, k3=1, k4=1, k5=1, k6=1, k7=1, k8=1, k9=1, k10=1, k11=1}\n"
     "for i = 1, 11 do t['k' .. i] = nil end\n"
     "t[2] = 'b'; t[1] = 'a'; assert(next(t) == 2, 'traversal order')\n"
     "return 'BridgeProbe', 'pair:with', t",
     true, "v == nil", 0, "T:a T:b", ""},
    {"nested tables as objects", "return 'BridgeProbe', 'pair:with', {{1, 2}, {k = 'v'}}", true, "v == nil", 0,
     "A[I:1,I:2] D{k=T:v}", ""},
    {"hole", "return 'BridgeProbe', 'pair:with', {'a', nil, 'c'}", false, nullptr, -4, "-",
     "EXCEPTION THROW: index 3 beyond bounds [1 .. 2] of an array"},
    {"userdata in an array", "return 'BridgeProbe', 'echo', {newproxy()}", false, nullptr, -4, "-",
     "EXCEPTION THROW: array element cannot be nil (a userdata has no object)"},
    {"invalid UTF-8 text", "return 'BridgeProbe', 'echo', {'\\255'}", false, nullptr, -4, "-",
     "EXCEPTION THROW: array element cannot be nil (a string has no object)"},
    // dictionaries
    {"named fields", "return 'BridgeProbe', 'pay', {price = 6, billNO = 'b1'}", true, "v == nil", 0,
     "D{billNO=T:b1,price=I:6}", ""},
    {"number keys become texts", "return 'BridgeProbe', 'pay', {'x', 'y', name = 'n', [2.5] = 1}", true,
     "v == nil", 0, "D{1=T:x,2=T:y,2.5=I:1,name=T:n}", ""},
    {"numbers keep their value", "return 'BridgeProbe', 'pay', {a = 3000000001, b = 2.5, c = -7, d = 2^63, e = -0}",
     true, "v == nil", 0, "D{a=I:3000000001,b=R:2.5,c=I:-7,d=R:9.2233720368547758e+18,e=I:0}", ""},
    {"boolean value", "return 'BridgeProbe', 'pay', {on = true}", true, "v == nil", 0, "D{on=B:true}", ""},
    {"nil marker in a dictionary", "return 'BridgeProbe', 'echo', {a = '__nil__'}", true, "v.a == '<null>'", 0,
     "D{a=null}", ""},
    {"dictionary fills the first slot", "return 'BridgeProbe', 'pair:with', {k = 1}", true, "v == nil", 0,
     "D{k=I:1} nil", ""},
    {"dictionary to a number parameter", "return 'BridgeProbe', 'big', {k = 1}", false, nullptr, -1, "-",
     "Argument 1 does not fit type q in big~"},
    {"userdata in a dictionary", "return 'BridgeProbe', 'pay', {u = newproxy()}", false, nullptr, -4, "-",
     "EXCEPTION THROW: object for key 'u' cannot be nil (a userdata has no object)"},
    {"boolean key", "return 'BridgeProbe', 'pay', {[true] = 1}", false, nullptr, -4, "-",
     "EXCEPTION THROW: dictionary key must be a text or a number, not a boolean"},
    {"table key", "return 'BridgeProbe', 'pay', {[{}] = 1}", false, nullptr, -4, "-",
     "EXCEPTION THROW: dictionary key must be a text or a number, not a table"},
    {"dictionary contains itself", "local t = {}; t.me = t; return 'BridgeProbe', 'pay', t", false, nullptr, -4, "-",
     "EXCEPTION THROW: a table cannot contain itself"},
    {"array contains itself deeper", "local t = {}; t[1] = {t}; return 'BridgeProbe', 'pay', {x = t}", false,
     nullptr, -4, "-", "EXCEPTION THROW: a table cannot contain itself"},
    {"shared table twice", "local s = {1}; return 'BridgeProbe', 'pay', {a = s, b = s}", true, "v == nil", 0,
     "D{a=A[I:1],b=A[I:1]}", ""},
    {"64 levels", "local t = {v = 1}; for i = 2, 64 do t = {k = t} end; return 'BridgeProbe', 'pay', t", true,
     "v == nil", 0, nullptr, ""},
    {"65 levels", "local t = {v = 1}; for i = 2, 65 do t = {k = t} end; return 'BridgeProbe', 'pay', t", false,
     nullptr, -4, "-", "EXCEPTION THROW: tables nest deeper than 64 levels"},
    // results
    {"int result", "return 'BridgeProbe', 'count', nil", true, "v == 7", 0, "-", ""},
    {"char result", "return 'BridgeProbe', 'isOn', nil", true, "v == true", 0, "-", ""},
    {"char zero result", "return 'BridgeProbe', 'isOff', nil", true, "v == false", 0, "-", ""},
    {"float result", "return 'BridgeProbe', 'ratio', nil", true, "v == 2.5", 0, "-", ""},
    {"object result", "return 'BridgeProbe', 'shape', nil", true,
     "v.a.b == 1 and v.list[1] == 1 and v.list[2] == 'x' and v.list[3] == true and v.list[4] == '<null>' "
     "and v.list[5] == '<01020304 05>' and v.list[6] == 2.5 and #v.list == 6",
     0, "-", ""},
    {"runtime object result", "return 'BridgeProbe', 'object', nil", true,
     "type(v) == 'string' and v:match('^<BridgeProbe: 0x%x+>$') ~= nil", 0, "-", ""},
    {"no object", "return 'BridgeProbe', 'nothing', nil", true, "v == nil", 0, "-", ""},
    {"array round trip", "return 'BridgeProbe', 'echo', {{'a', {1, 2}}}", true,
     "v[1] == 'a' and v[2][2] == 2 and #v == 2", 0, "A[T:a,A[I:1,I:2]]", ""},
    {"method raises", "return 'BridgeProbe', 'raise', nil", false, nullptr, -4, "-",
     "EXCEPTION THROW: index 9 beyond bounds [0 .. 4]"},
    // functions
    {"function argument", "return 'BridgeProbe', 'callBack', {function(s) return s .. '!' end}", true,
     "v == 'hi!'", 0, nullptr, ""},
};

// Runs one call in a C frame of its own, as Lua runs a C function: the frame holds only the
// arguments the chunk answers. Records the height before and after and leaves the two
// answers in the globals "ok" and "v".
struct Probe {
    const char* args;
    // The three numbers start at -1 so that a call that never reached the bridge cannot pass:
    // returned would differ from 2, and after would not be before + 2.
    int before = -1;
    int after = -1;
    int returned = -1;
};

// Run by lua_cpcall, which passes the probe's address as the one argument. An error in here may
// leave by a jump past the rest of the function, so the frame should hold no C++ object that needs
// its destructor.
int callInFrame(lua_State* L)
{
    Probe* p = static_cast<Probe*>(lua_touserdata(L, 1));
    // Removes the address, which would otherwise count as the first argument of the call. The
    // probe itself lives in the test's frame, so p stays valid.
    lua_settop(L, 0);
    // The load error is already on top of the stack; raising it makes lua_cpcall return non-zero,
    // and the test prints the message.
    if (luaL_loadstring(L, p->args) != 0) return lua_error(L);
    // The number of values is left open because the rows answer between none and four of them, and
    // that count is part of what is tested.
    lua_call(L, 0, LUA_MULTRET);
    p->before = lua_gettop(L);
    // Called directly rather than from a script, since Lua would tidy the frame on return and the
    // heights could no longer be compared.
    p->returned = CCLuaObjcBridge::callObjcStaticMethod(L);
    p->after = lua_gettop(L);
    // The code or result lies above the success flag, so v is taken off first.
    lua_setglobal(L, "v");
    lua_setglobal(L, "ok");
    return 0;
}

TEST_F(LuaObjcBridgeTest, CallTable)
{
    for (const Call& c : kCalls) {
        SCOPED_TRACE(c.what);
        g_received = "-";
        // Overwrites the answers of the previous row; 'unset' is neither a boolean nor a number,
        // so a stale value fails the type checks below. This runs before the log capture starts.
        run("ok, v = 'unset', 'unset'");
        plat::LogCapture log;
        Probe probe{c.args};
        ASSERT_EQ(lua_cpcall(L, callInFrame, &probe), 0) << lua_tostring(L, -1);
        EXPECT_EQ(probe.returned, 2);
        // The bridge must leave its arguments in place and put exactly two values above them: four
        // arguments, for example, make the height go from 4 to 6.
        EXPECT_EQ(probe.after, probe.before + 2);

        lua_getglobal(L, "ok");
        ASSERT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, c.ok);
        lua_pop(L, 1);
        if (c.ok) {
            // The expression is compiled as a chunk of its own and reads the global v that
            // callInFrame has set.
            ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + c.check).c_str()), 0);
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
            EXPECT_TRUE(lua_toboolean(L, -1)) << c.check;
        } else {
            lua_getglobal(L, "v");
            ASSERT_EQ(lua_type(L, -1), LUA_TNUMBER);
            EXPECT_EQ(lua_tointeger(L, -1), c.code);
        }
        // Drops what the branch above left on the stack, the check's result or the code, so that
        // the next row starts from an empty one.
        lua_settop(L, 0);
        if (c.received) {
            EXPECT_EQ(g_received, c.received);
        }
        const std::vector<std::string> lines = log.texts(plat::LogChannel::Engine);
        if (*c.log) {
            EXPECT_EQ(lines, std::vector<std::string>{c.log});
        } else {
            // The message after << is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
}

// What a script receives for each result type code of a method without arguments: the call
// answers true and the result by its code; a code the bridge does not convert gives nil and
// one log line naming it.
TEST_F(LuaObjcBridgeTest, ResultByTypeCode)
{
    struct Row {
        const char* method;
        char code;
        // This is separate from the code because the two need not agree: a method declared 'c' may
        // leave 2, or nothing at all.
        std::optional<Value> returned;  // what the method leaves as its result (nullopt: nothing)
        const char* check;              // a Lua expression over v that must be true
        const char* log;                // the engine log line, "" for none
    };
    // The codes v, @, c, i and f are converted. Under 'c' a non-zero number is true, so 2 gives
    // true, and a result that was never set gives false. The other codes give nil even where the
    // method left a value, while the call itself still answers true.
    const Row rows[] = {
        {"ping", 'v', std::nullopt, "v == nil", ""},
        {"text", '@', Value("abc"), "v == 'abc'", ""},
        {"nothing", '@', std::nullopt, "v == nil", ""},
        {"isOn", 'c', Value(true), "v == true", ""},
        {"isTwo", 'c', Value(2), "v == true", ""},
        {"isOff", 'c', Value(0), "v == false", ""},
        {"unsetChar", 'c', std::nullopt, "v == false", ""},
        {"count", 'i', Value(7), "v == 7", ""},
        {"lowest", 'i', Value(std::int64_t{INT32_MIN}), "v == -2147483648", ""},
        {"ratio", 'f', Value(2.5), "v == 2.5", ""},
        {"needLogin", 'B', Value(true), "v == nil", "not support return type = B"},
        {"unsetBool", 'B', std::nullopt, "v == nil", "not support return type = B"},
        {"tenth", 'd', Value(0.1), "v == nil", "not support return type = d"},
        {"huge", 'q', Value(std::int64_t{3000000001}), "v == nil", "not support return type = q"},
        {"huge", 'Q', Value(std::int64_t{3000000001}), "v == nil", "not support return type = Q"},
        {"longer", 'l', Value(-5), "v == nil", "not support return type = l"},
        {"longer", 'L', Value(5), "v == nil", "not support return type = L"},
        {"unsigned", 'I', Value(5), "v == nil", "not support return type = I"},
        {"short", 's', Value(5), "v == nil", "not support return type = s"},
        {"short", 'S', Value(5), "v == nil", "not support return type = S"},
        {"selector", ':', std::nullopt, "v == nil", "not support return type = :"},
        {"cString", '*', Value("abc"), "v == nil", "not support return type = *"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.method) + " " + r.code);
        // The class gets a single method with the row's type code. The body refers to r, which
        // stays valid because the rows outlive the class registered for them.
        rt::registerClass("ResultProbe").addClassMethod(r.method, {r.code, ""}, [&r](rt::Object*, rt::Invocation& inv) {
            if (r.returned) inv.result.value = *r.returned;
        });
        plat::LogCapture log;
        run((std::string("ok, v = CCLuaObjcBridge.callStaticMethod('ResultProbe', '") + r.method + "', nil)").c_str());
        // In Lua "and" binds more loosely than ==, so a plain comparison needs no brackets here. A
        // check containing "or" would need them, or it could pass although ok is false.
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ok == true and ") + r.check).c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        EXPECT_TRUE(lua_toboolean(L, -1)) << r.check;
        lua_settop(L, 0);
        const std::vector<std::string> lines = log.texts(plat::LogChannel::Engine);
        EXPECT_EQ(lines, *r.log ? std::vector<std::string>{r.log} : std::vector<std::string>{});
        rt::unregisterClassForTesting("ResultProbe");  // the next row registers its own method
    }
}

TEST_F(LuaObjcBridgeTest, ScriptsCallThroughTheGlobal)
{
    EXPECT_EQ(lua_gettop(L), 0);  // luaopen_luaoc leaves the stack as it was
    EXPECT_EQ(CCLuaBridge::getLuaState(), L);
    // The select line counts the answers, because a trailing nil would not show otherwise. The
    // call with two arguments must give two answers as well, false and -1, and raise no Lua error.
    run("local ok, v = CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'count', nil)\n"
        "assert(ok == true and v == 7)\n"
        "local n = select('#', CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'ping'))\n"
        "assert(n == 2)\n"
        "ok, v = CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'ping')\n"
        "assert(ok == false and v == -1)\n"
        "ok, v = CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'pay', {price = 6})\n"
        "assert(ok == true and v == nil)\n");
    // The calls before the last one record nothing, so this text can come from the 'pay' call
    // alone.
    EXPECT_EQ(g_received, "D{price=I:6}");
}

TEST_F(LuaObjcBridgeTest, FunctionsStayRetainedUntilReleased)
{
    plat::LogCapture quiet;
    // The function is kept in a global so that it stays alive without the bridge and can be
    // fetched again for the comparisons below.
    run("f = function() end");
    // A function in a dictionary reaches the method as its id and stays retained.
    int id = 0;
    // The body writes to the local id, so the method may be called only while this test runs;
    // TearDown then removes the class. It also expects a dictionary with the key "f".
    rt::registerClass("BridgeProbe").addClassMethod("keep:", {'v', "@"}, [&id](rt::Object*, rt::Invocation& inv) {
        id = static_cast<int>(inv.args[0].value.find("f")->asInteger().value_or(0));
    });
    // The same function under two keys gets one id that is retained twice, not two ids.
    run("assert(CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'keep', {f = f, g = f}))");
    ASSERT_GT(id, 0);
    EXPECT_EQ(CCLuaBridge::getLuaFunctionRetainCount(id), 2);  // once per place it was passed
    ASSERT_EQ(CCLuaBridge::pushLuaFunctionById(id), 1);
    lua_getglobal(L, "f");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // The return value is the number of retains left, so two releases answer 1 and then 0, and at
    // 0 the id is forgotten.
    EXPECT_EQ(CCLuaBridge::releaseLuaFunctionById(id), 1);
    EXPECT_EQ(CCLuaBridge::releaseLuaFunctionById(id), 0);
    EXPECT_EQ(CCLuaBridge::getLuaFunctionRetainCount(id), 0);
    EXPECT_EQ(CCLuaBridge::pushLuaFunctionById(id), 0);
    // An unknown id still pushes a value, nil, so a caller has to clear the stack in that case
    // too.
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(CCLuaBridge::releaseLuaFunctionById(id), 0);  // unknown now

    // A call that fails before the method runs gives its retained functions back.
    for (const char* failing : {"CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'echo', {f})",
                                "CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'pay', {f = f, u = newproxy()})",
                                "CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'pair:with', {f, f, f})"}) {
        SCOPED_TRACE(failing);
        // The three calls fail at different points: the id does not fit an object parameter, the
        // userdata raises an exception beside a function in the same dictionary, and three
        // elements are too many for two parts. "not" looks at the first answer alone.
        run((std::string("assert(not ") + failing + ")").c_str());
        lua_getglobal(L, "f");
        int count = 0;
        // Retaining the function afresh reveals what the failed call left behind: the count is 1
        // if nothing remained and would be 2 after one forgotten retain.
        const int again = CCLuaBridge::retainLuaFunction(L, -1, &count);
        EXPECT_EQ(count, 1);
        // Gives back the retain made for the count, so the next round starts from zero again.
        CCLuaBridge::releaseLuaFunctionById(again);
        lua_settop(L, 0);
    }
}

TEST_F(LuaObjcBridgeTest, ClosingTheStateForgetsIt)
{
    lua_close(L);
    // Keeps TearDown from closing the same state a second time.
    L = nullptr;
    EXPECT_EQ(CCLuaBridge::getLuaState(), nullptr);
    // Without a state, pushing and releasing must answer 0 and touch no Lua stack, whichever id
    // they are given.
    EXPECT_EQ(CCLuaBridge::pushLuaFunctionById(1), 0);
    EXPECT_EQ(CCLuaBridge::releaseLuaFunctionById(1), 0);
}

TEST_F(LuaObjcBridgeTest, CopyToObjcTopLevelValues)
{
    struct Row {
        const char* chunk;
        // The two kinds of nothing differ: Value() is a null that converts, as for nil and the
        // marker text, while nullopt means that the Lua value has no counterpart.
        std::optional<Value> expected;
    };
    // The text with a zero byte is built with its length, 3, because a plain literal would end
    // after the "a". 2^40 must stay an integer although it exceeds 32 bits, infinity becomes a
    // real, and an empty table counts as an array, not a dictionary.
    const Row rows[] = {
        {"return nil", Value()},
        {"return '__nil__'", Value()},
        {"return true", Value(true)},
        {"return 'text'", Value("text")},
        {"return 'a\\0b'", Value(std::string("a\0b", 3))},
        {"return '\\192\\128'", std::nullopt},  // an overlong form is not UTF-8
        {"return newproxy()", std::nullopt},
        {"return coroutine.create(function() end)", std::nullopt},
        {"return 2.5", Value(2.5)},
        {"return 2^40", Value(std::int64_t{1} << 40)},
        {"return 1/0", Value(HUGE_VAL)},
        {"return {}", Value(plat::Array{})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chunk);
        ASSERT_EQ(luaL_loadstring(L, r.chunk), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
        EXPECT_EQ(CCLuaObjcBridge::copyToObjc(L), r.expected);
        EXPECT_EQ(lua_gettop(L), 1);  // not popped
        lua_settop(L, 0);
    }
    // Direct dictionary and array conversion of the top table.
    run("t = {10, 20, x = 1}");
    lua_getglobal(L, "t");
    // Converts the same table as a dictionary whatever its keys are: the positions 1 and 2 become
    // the texts "1" and "2" beside "x".
    const plat::Dictionary d = CCLuaObjcBridge::checkDictionary(L);
    EXPECT_EQ(d, (plat::Dictionary{{"1", Value(10)}, {"2", Value(20)}, {"x", Value(1)}}));
    EXPECT_THROW(CCLuaObjcBridge::checkArray(L), rt::Exception);  // "x" is no index
    // The height is 1 even after the exception, so a conversion that breaks off in the middle of a
    // table must remove the keys and values it had pushed.
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaObjcBridgeTest, PushValueShapes)
{
    // A null pointer is allowed and still pushes one value, so the caller can count on the stack
    // growing by one.
    CCLuaObjcBridge::pushValue(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    // 2^53 is 9007199254740992, the end of the range in which a double holds every whole number,
    // so it must arrive in Lua unchanged.
    const Value nested(plat::Array{Value(plat::Dictionary{{"k", Value(std::int64_t{1} << 53)}})});
    CCLuaObjcBridge::pushValue(L, &nested);
    lua_setglobal(L, "pushed");
    run("assert(pushed[1].k == 2^53 and #pushed == 1)");
    const Value data(plat::Data{0xde, 0xad});
    CCLuaObjcBridge::pushValue(L, &data);
    EXPECT_STREQ(lua_tostring(L, -1), "<dead>");
    // The two values are the nil from the first push and the data text; the nested array was taken
    // off when it was stored in the global.
    EXPECT_EQ(lua_gettop(L), 2);
}

}  // namespace

namespace {

// Every Lua state of the engine's stack has the bridge.
TEST(LuaStackBridge, NewStacksOfferTheBridge)
{
    // There is no fixture here, so the test registers the probe class itself and has to remove it
    // at the end.
    registerProbe();
    // The new stack belongs to this pool, which decides when it goes: popping the pool releases
    // it, and the pointer must not be used after that.
    cocos2d::CCPoolManager::sharedPoolManager()->push();
    cocos2d::CCLuaStack* stack = cocos2d::CCLuaStack::create();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(CCLuaBridge::getLuaState(), stack->getLuaState());
    EXPECT_EQ(stack->executeString("local ok, v = CCLuaObjcBridge.callStaticMethod('BridgeProbe', 'count', nil)\n"
                                   "assert(ok and v == 7)"),
              0);
    cocos2d::CCPoolManager::sharedPoolManager()->pop();  // closes the state
    EXPECT_EQ(CCLuaBridge::getLuaState(), nullptr);
    rt::unregisterClassForTesting("BridgeProbe");
}

}  // namespace
