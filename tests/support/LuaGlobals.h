#pragma once
// Reading a Lua state's globals in the tests.
#include <string>

extern "C" {
#include "lua.h"
}

namespace qtest {

// A global of the Lua state as text ("nil" when absent, "?" for tables and such).
inline std::string globalText(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string out = lua_isnil(L, -1)       ? "nil"
                      : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                      : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                             : "?";
    lua_pop(L, 1);
    return out;
}

}  // namespace qtest
