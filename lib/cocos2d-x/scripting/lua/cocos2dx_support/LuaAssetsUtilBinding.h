#pragma once
// The tolua++ binding of LuaAssetsUtil: registers the class "LuaAssetsUtil" (no base class)
// in a Lua state, with the class function sharedLuaAsstsUtil and the utility's methods, and
// reports the background download to the game's script functions. Wrong arguments raise
// "#ferror in function '<method>'."; a null object raises "invalid 'self' in function
// '<method>'". The engine's Lua stack calls it for each new state.
#include "tolua++.h"

int tolua_LuaAssetsUtil_open(lua_State* tolua_S);

// Makes the background download report through the running script engine: each frame while it
// runs "__asyncDownloadProgress(<now>,<total>)" ("%f" each), then once
// "__asyncDownloadFail()" or "__asyncDownloadComplete()". Main thread.
void bindAsyncDownloadToScripts();
