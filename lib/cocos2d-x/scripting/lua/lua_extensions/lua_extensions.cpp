#include "lua_extensions.h"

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

// The opener of a module this build does not carry: requiring it raises a script error that
// names it (upvalue 1), so the search never goes on to files on disk.
int missingModule(lua_State* L)
{
    return luaL_error(L, "module '%s' is not available in this build", lua_tostring(L, lua_upvalueindex(1)));
}

// In registration order; a null opener marks a module this build does not carry.
const luaL_Reg kPreloadedModules[] = {
    {"cjson", luaopen_cjson},
    {"zlib", luaopen_zlib},
    {"pack", nullptr},
    {"socket.core", luaopen_socket_core},
    {"mime.core", luaopen_mime_core},
    {"lfs", luaopen_lfs},
    {"lsqlite3", nullptr},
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
                if (m.func) {
                    lua_pushcfunction(L, m.func);
                } else {
                    lua_pushstring(L, m.name);
                    lua_pushcclosure(L, missingModule, 1);
                }
                lua_setfield(L, -2, m.name);
            }
        }
    }
    lua_settop(L, top);
}
