// The "pack" module's string.unpack on arbitrary bytes and formats: the first byte gives the
// format's length, the second the start position (1 to 255, or 0 for a position below 1);
// then come the format and the string read. Whatever unpack returns is packed again with the
// same format. The functions scripts call (integer formats compiled to Lua) must answer as the
// C functions do; errors are script errors, never reads outside the string.
#include <cstddef>
#include <cstdint>

#include "lua.hpp"
#include "lua_extensions.h"

namespace {

lua_State* state()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        luaopen_lua_extensions(s);
        lua_getglobal(s, "require");
        lua_pushliteral(s, "pack");
        lua_call(s, 1, 0);
        luaL_loadstring(s, R"(
            local s, fmt, init = ...
            local native = debug.getregistry()["pack.native"]
            local function pack(...) return {n = select("#", ...), pcall(string.pack, ...)} end
            local function list(...) return {n = select("#", ...), ...} end
            -- Scripts' functions (compiled formats) and the C ones must answer alike.
            local function agree(a, b)
                if a.n ~= b.n or a[1] ~= b[1] then return false end
                if not a[1] then return true end
                for i = 2, a.n do
                    local x, y = a[i], b[i]
                    if not (x == y or (x ~= x and y ~= y)) then return false end
                end
                return true
            end
            local got = list(pcall(string.unpack, s, fmt, init))
            if not agree(list(pcall(native.unpack, s, fmt, init)), got) then return false end
            if got[1] and got.n > 2 then
                local values = {}
                for i = 3, got.n do values[i - 2] = got[i] end
                local a = list(pcall(string.pack, fmt, unpack(values, 1, got.n - 2)))
                local b = list(pcall(native.pack, fmt, unpack(values, 1, got.n - 2)))
                if not agree(a, b) then return false end
            end
            return true
        )");
        lua_setglobal(s, "check");
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    lua_State* L = state();
    const std::size_t formatLength = data[0] % 32 < size - 2 ? data[0] % 32 : size - 2;
    const int init = data[1] == 0 ? -static_cast<int>(size) : data[1];
    const char* format = reinterpret_cast<const char*>(data + 2);
    const char* bytes = format + formatLength;
    lua_getglobal(L, "check");
    lua_pushlstring(L, bytes, size - 2 - formatLength);
    lua_pushlstring(L, format, formatLength);
    lua_pushinteger(L, init);
    // A disagreement between the two ways is a fault: stop here for the fuzzer to report.
    if (lua_pcall(L, 3, 1, 0) == 0 && !lua_toboolean(L, -1)) __builtin_trap();
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
