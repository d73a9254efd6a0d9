#pragma once
// The "pb" script module: protocol-buffer helpers for scripts.
//
// IOString (metatable "protobuf.IOString", its own "__index"): a byte buffer of at most 65535
// bytes. Methods: __tostring (the bytes written), __len (their count), write(s) (appends the
// bytes of s), writeInt(n) and writeShort(n) (append the low 32 / 16 bits of n, big-endian).
// A write that would pass 65535 bytes raises "Out of range" and writes nothing.
//
// Module functions: new_iostring() (an empty IOString); readInt(s [, offset]) (the 4 bytes at
// the 0-based offset, big-endian, as a signed 32-bit value); readShort(s [, offset]) (2 bytes,
// unsigned 16-bit). The offset is used only when exactly two arguments are passed; a read
// that does not fit inside s raises "Out of range".
#ifdef __cplusplus
extern "C" {
#endif

#include "lua.h"

// Opens the module: creates the IOString metatable, sets the global "pb" and returns it.
int luaopen_pb(lua_State* L);

#ifdef __cplusplus
}
#endif
