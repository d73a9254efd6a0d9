// The "pack" module's string.unpack on arbitrary bytes and formats: the first byte gives the
// format's length, the second the start position (1 to 255, or 0 for a position below 1);
// then come the format and the string read. Whatever unpack returns is packed again with the
// same format. Errors are script errors, never reads outside the string.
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
            local function again(ok, position, ...)
                if ok and select("#", ...) > 0 then pcall(string.pack, fmt, ...) end
            end
            again(pcall(string.unpack, s, fmt, init))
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
    lua_pcall(L, 3, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
