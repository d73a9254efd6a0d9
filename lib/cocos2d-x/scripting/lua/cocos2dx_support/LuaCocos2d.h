#pragma once
// The engine's tolua++ bindings: registers the engine classes scripts use in a Lua state.
extern "C" {
#include "lua.h"
}

int tolua_Cocos2d_open(lua_State* tolua_S);
