// The "pb" module's reads and writes on arbitrary bytes: the first two bytes pick an offset
// (signed) and how many arguments are passed; the rest is the string read, then written into
// an IOString. Errors are script errors ("Out of range"), never reads outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
        lua_pushliteral(s, "pb");
        lua_call(s, 1, 0);
        return s;
    }();
    return L;
}

void callRead(lua_State* L, const char* name, const char* bytes, std::size_t len, int offset, int extra)
{
    lua_getglobal(L, "pb");
    lua_getfield(L, -1, name);
    lua_pushlstring(L, bytes, len);
    lua_pushinteger(L, offset);
    for (int i = 0; i < extra; ++i) lua_pushboolean(L, 1);
    lua_pcall(L, 2 + extra, 1, 0);
    lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    lua_State* L = state();
    const int offset = static_cast<std::int8_t>(data[0]);
    const int extra = data[1] & 1;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const std::size_t len = size - 2;
    callRead(L, "readInt", bytes, len, offset, extra);
    callRead(L, "readShort", bytes, len, offset, extra);

    lua_getglobal(L, "pb");
    lua_getfield(L, -1, "new_iostring");
    lua_call(L, 0, 1);
    const int io = lua_gettop(L);
    for (std::size_t i = 0; i + 4 <= len; i += 4) {
        std::int32_t n;
        std::memcpy(&n, bytes + i, 4);
        lua_getfield(L, io, (i & 4) ? "writeInt" : "writeShort");
        lua_pushvalue(L, io);
        lua_pushinteger(L, n);
        lua_pcall(L, 2, 0, 0);
    }
    lua_getfield(L, io, "write");
    lua_pushvalue(L, io);
    lua_pushlstring(L, bytes, len);
    lua_pcall(L, 2, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
