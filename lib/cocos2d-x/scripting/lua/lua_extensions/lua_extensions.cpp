#include "lua_extensions.h"

#include "lua.hpp"
#include "pb.h"

namespace {

const luaL_Reg kPreloadedModules[] = {
    {"pb", luaopen_pb},
    {nullptr, nullptr},
};

}  // namespace

extern "C" void luaopen_lua_extensions(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            for (const luaL_Reg* m = kPreloadedModules; m->name; ++m) {
                lua_pushcfunction(L, m->func);
                lua_setfield(L, -2, m->name);
            }
        }
    }
    lua_settop(L, top);
}
