#pragma once
// The script modules the engine carries, made loadable with require: registers their openers
// in package.preload. The engine's Lua stack calls it once when it sets up a Lua state.
#ifdef __cplusplus
extern "C" {
#endif

#include "lua.h"

// Sets package.preload, in this order: "cjson", "zlib", "pack", "socket.core", "mime.core",
// "lfs", "lsqlite3", "pb". The modules are linked in, never loaded from disk.
// Does nothing when the state has no package library. Leaves the stack as it found it.
void luaopen_lua_extensions(lua_State* L);

#ifdef __cplusplus
}
#endif
