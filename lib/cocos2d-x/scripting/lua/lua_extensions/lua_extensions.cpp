#include "lua_extensions.h"

#include "lpack.h"
#include "lsqlite3.h"
#include "lua.hpp"
#include "pb.h"

// Openers of the Lua 5.1 modules linked into the engine from Debian's static libraries
// (lua-cjson, lua-zlib, luasocket, luafilesystem); LuaJIT provides the API they were built for.
extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_zlib(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_lfs(lua_State* L);
}

namespace {

// In registration order.
const luaL_Reg kPreloadedModules[] = {
    {"cjson", luaopen_cjson},
    {"zlib", luaopen_zlib},
    {"pack", luaopen_pack},
    {"socket.core", luaopen_socket_core},
    {"mime.core", luaopen_mime_core},
    {"lfs", luaopen_lfs},
    {"lsqlite3", luaopen_lsqlite3},
    {"pb", luaopen_pb},
};

}  // namespace

extern "C" void luaopen_lua_extensions(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            for (const luaL_Reg& m : kPreloadedModules) {
                lua_pushcfunction(L, m.func);
                lua_setfield(L, -2, m.name);
            }
        }
    }
    lua_settop(L, top);
}
