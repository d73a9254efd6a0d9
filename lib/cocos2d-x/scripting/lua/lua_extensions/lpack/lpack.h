#pragma once
// The "pack" script module: adds string.pack(fmt, ...) and string.unpack(s, fmt [, init]) to the
// string table and returns nothing, so require "pack" gives true. No globals are created.
#include "lua.hpp"

extern "C" int luaopen_pack(lua_State* L);
