#pragma once
// The module loader that `require` reaches after package.preload: it finds "<a/b>.lua" for
// module "a.b" through the file utilities' search paths, then through the absolute folders
// of package.path, reads it with the file utilities and loads it, decrypting a signed chunk.
extern "C" {
#include "lua.h"
}

int cocos2dx_lua_loader(lua_State* L);
