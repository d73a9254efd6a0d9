#pragma once
// The "pb" script module: the runtime that protocol-buffer code generated for Lua calls, and the
// engine's big-endian integer helpers.
//
// Wire format (little-endian, 0-based positions into a Lua string):
// - varint_encoder(write, n) / signed_varint_encoder(write, n): call write once with n as a
//   base-128 varint, n taken as an unsigned / signed 64-bit integer (a negative n gives its
//   10-byte two's complement).
// - varint_decoder(s, pos) / signed_varint_decoder(s, pos): the varint at pos (its 64 bits as
//   unsigned / signed) and the position just past it. read_tag(s, pos): the varint's raw bytes
//   as a string and the position just past it.
// - struct_pack(write, format, n): write once with n as "i" int32, "I" uint32, "f" float (4
//   bytes) or "q" int64, "Q" uint64, "d" double (8 bytes); format is the character's code.
//   struct_unpack(format, s, pos): that value read at pos. Another format raises
//   "Unknown, format".
// - zig_zag_encode32/decode32 (on the low 32 bits of the argument), zig_zag_encode64/decode64.
//
// Numbers are doubles: 64-bit results above 2^53 in magnitude come back rounded to the nearest
// double. Arguments are truncated toward zero; a signed 64-bit argument lies in [-2^63, 2^63]
// and an unsigned one in [-2^63, 2^64] (a negative one as its two's complement), the top value
// standing for the largest integer (2^63 - 1, 2^64 - 1) that it is the rounding of; 32-bit
// formats keep the low 32 bits. NaN, infinities and numbers outside raise "Out of range". A
// float past the float range is packed as the infinity of its sign.
//
// Every read is bounded: a position outside the string, a value that does not fit before its
// end, or a varint cut short raises "Out of range"; a varint longer than 10 bytes raises
// "Malformed varint".
//
// IOString (metatable "protobuf.IOString", its own "__index"): a byte buffer of at most 65535
// bytes. Methods: __tostring (the bytes written), __len (their count), write(s) (appends the
// bytes of s), writeInt(n) and writeShort(n) (append the low 32 / 16 bits of n, big-endian),
// sub(i, j) (bytes i to j, 1-based, inclusive; "Out of range" unless 1 <= i <= j <= length),
// clear() (empties it). A write that would pass 65535 bytes raises "Out of range" and writes
// nothing. new_iostring() gives an empty IOString.
//
// readInt(s [, offset]) (the 4 bytes at the 0-based offset, big-endian, as a signed 32-bit
// value); readShort(s [, offset]) (2 bytes, unsigned 16-bit). The offset is used only when
// exactly two arguments are passed; a read that does not fit inside s raises "Out of range".
#ifdef __cplusplus
extern "C" {
#endif

#include "lua.h"

// Opens the module: creates the IOString metatable, sets the global "pb" and returns it.
int luaopen_pb(lua_State* L);

#ifdef __cplusplus
}
#endif
