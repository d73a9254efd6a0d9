// Builds script values from the input (numbers of any bits, texts that may not be UTF-8, the
// nil marker, userdata, functions, tables sharing and containing each other) and passes the
// first table through the bridge's conversion, then through a whole bridge call. The
// conversion either gives a value or raises the platform exception; either way the stack is
// as it was and a failed conversion keeps no function retained.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "CCLuaBridge.h"
#include "CCLuaObjcBridge.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/base/Log.h"

using cocos2d::CCLuaBridge;
using cocos2d::CCLuaObjcBridge;

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    void bytes(void* out, std::size_t n)
    {
        std::memset(out, 0, n);
        const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
        std::memcpy(out, p_, k);
        p_ += k;
    }
    const char* take(std::size_t& n)
    {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
        const char* s = reinterpret_cast<const char*>(p_);
        p_ += n;
        return s;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

int noop(lua_State*) { return 0; }

void setUp()
{
    static bool done = false;
    if (done) return;
    done = true;
    plat::setLogSink([](const plat::LogLine&) {});
    plat::rt::Class& c = plat::rt::registerClass("FuzzSink");
    c.addClassMethod("take:", {'@', "@"}, [](plat::rt::Object*, plat::rt::Invocation& inv) {
        inv.result = inv.args[0];
    });
    c.addClassMethod("take:with:", {'v', "@f"}, [](plat::rt::Object*, plat::rt::Invocation&) {});
    c.addClassMethod("take:count:", {'i', "ii"}, [](plat::rt::Object*, plat::rt::Invocation&) {});
}

// Stack layout while building: 1 the tables made so far, 2 the functions made so far, then
// the values being built.
constexpr int kTables = 1;
constexpr int kFunctions = 2;
constexpr int kMaxOps = 400;
constexpr int kMaxTables = 80;
constexpr int kMaxReferences = 6;  // each shared table may double the converted size
constexpr int kMaxValues = 40;

void build(lua_State* L, Input& in)
{
    int tables = 0, references = 0;
    for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
        const int values = lua_gettop(L) - kFunctions;
        const std::uint8_t code = in.byte();
        if (values >= kMaxValues && code % 12 < 9) continue;
        switch (code % 12) {
            case 0: {
                std::int32_t i;
                in.bytes(&i, sizeof i);
                lua_pushinteger(L, i);
                break;
            }
            case 1: {
                double d;
                in.bytes(&d, sizeof d);
                lua_pushnumber(L, d);
                break;
            }
            case 2: {
                std::size_t n = in.byte() % 24;
                const char* s = in.take(n);
                lua_pushlstring(L, s, n);
                break;
            }
            case 3: lua_pushliteral(L, "__nil__"); break;
            case 4: lua_pushboolean(L, in.byte() & 1); break;
            case 5: lua_pushnil(L); break;
            case 6:
                if (tables >= kMaxTables) break;
                lua_newtable(L);
                lua_pushvalue(L, -1);
                lua_rawseti(L, kTables, ++tables);
                break;
            case 7:
                if (tables == 0 || references >= kMaxReferences) break;
                ++references;
                lua_rawgeti(L, kTables, 1 + in.byte() % tables);
                break;
            case 8: lua_newuserdata(L, 1); break;
            case 9:
                lua_pushcfunction(L, noop);
                lua_pushvalue(L, -1);
                lua_rawseti(L, kFunctions, static_cast<int>(lua_objlen(L, kFunctions)) + 1);
                break;
            case 10: {  // tables[n][key] = value, key and value from the top
                if (values < 2 || tables == 0) break;
                const int t = 1 + in.byte() % tables;
                if (lua_isnil(L, -2) || (lua_isnumber(L, -2) && lua_tonumber(L, -2) != lua_tonumber(L, -2))) {
                    lua_pop(L, 2);
                    break;
                }
                lua_rawgeti(L, kTables, t);
                lua_insert(L, -3);
                lua_rawset(L, -3);
                lua_pop(L, 1);
                break;
            }
            case 11: {  // append the top value to tables[n]
                if (values < 1 || tables == 0) break;
                lua_rawgeti(L, kTables, 1 + in.byte() % tables);
                lua_insert(L, -2);
                lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
                lua_pop(L, 1);
                break;
            }
        }
    }
}

// Each function made is retained exactly `expected` times.
void checkRetained(lua_State* L, int expected)
{
    const int n = static_cast<int>(lua_objlen(L, kFunctions));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, kFunctions, i);
        int count = 0;
        const int id = CCLuaBridge::retainLuaFunction(L, -1, &count);
        if (expected == 0 && count != 1) std::abort();
        CCLuaBridge::releaseLuaFunctionById(L, id);
        lua_pop(L, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    lua_State* L = luaL_newstate();
    if (!L) return 0;
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_settop(L, 0);
    CCLuaObjcBridge::luaopen_luaoc(L);

    Input in(data, size);
    const std::uint8_t mode = in.byte();
    lua_newtable(L);
    lua_newtable(L);
    build(L, in);
    lua_settop(L, kFunctions);
    lua_rawgeti(L, kTables, 1);  // the root (nil when no table was made)
    const int top = lua_gettop(L);

    bool failed = false;
    try {
        std::optional<plat::Value> value = CCLuaObjcBridge::copyToObjc(L);
        if (lua_gettop(L) != top) std::abort();
        if (value) {
            CCLuaObjcBridge::pushValue(L, &*value);
            lua_pop(L, 1);
        }
    } catch (const plat::rt::Exception&) {
        failed = true;
        if (lua_gettop(L) != top) std::abort();
    }
    if (failed) checkRetained(L, 0);

    // The same table as the argument of a call.
    static const char* const methods[] = {"take", "take:with", "take:count"};
    lua_pushcfunction(L, CCLuaObjcBridge::callObjcStaticMethod);
    lua_pushliteral(L, "FuzzSink");
    lua_pushstring(L, methods[mode % 3]);
    lua_pushvalue(L, top);
    if (lua_pcall(L, 3, LUA_MULTRET, 0) != 0 || lua_gettop(L) != top + 2) std::abort();
    if (!lua_toboolean(L, -2)) {
        // with a table every method above exists; without one none of the plain names does
        const lua_Integer code = lua_tointeger(L, -1);
        if (lua_istable(L, top) ? code != -1 && code != -4 : code != -5) std::abort();
    }
    lua_close(L);
    return 0;
}
