#pragma once
// Script bindings of the engine additions: the grey sprite, ETC textures in the texture
// cache, the position-link action (with runAction on nodes), the armature's outside test
// and the edit box's return type and script handler. Opened after tolua_Cocos2d_open.
extern "C" {
#include "lua.h"
}

int tolua_Cocos2dAdditions_open(lua_State* tolua_S);
