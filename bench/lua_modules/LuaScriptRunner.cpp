// Runs a Lua script in a fresh state with the standard libraries and the engine's preloaded
// modules; the arguments after the script's path are in the global table `arg` (1-based).
#include <cstdio>

#include "lua.hpp"
#include "lua_extensions.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s script.lua [arguments]\n", argv[0]);
        return 2;
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_lua_extensions(L);
    lua_createtable(L, argc - 2, 0);
    for (int i = 2; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");
    const int status = luaL_dofile(L, argv[1]);
    if (status != 0) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_close(L);
    return status == 0 ? 0 : 1;
}
