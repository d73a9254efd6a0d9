#pragma once
// The tolua++ binding of LocalNotification: registers the class "LocalNotification" in a Lua
// state (sharedLocalNotification, send, cancel).
#include "tolua++.h"

int tolua_LocalNotification_open(lua_State* tolua_S);
