#pragma once
// The tolua++ binding of LuaAssetsUtil: registers the class "LuaAssetsUtil" (no base class)
// in a Lua state, with the class function sharedLuaAsstsUtil and the utility's methods.
// Wrong arguments raise "#ferror in function '<method>'."; a null object raises
// "invalid 'self' in function '<method>'". The engine's Lua stack calls it for each new state.
#include "tolua++.h"

int tolua_LuaAssetsUtil_open(lua_State* tolua_S);
