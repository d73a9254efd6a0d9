// The "pb" module's reads and writes on arbitrary bytes: the first two bytes pick an offset
// (signed) and how many arguments are passed; the rest is the string read, then written into
// an IOString. The wire-format decoders read it at that offset and walk it from the start as a
// message (tag, then a value of the tag's wire type), and IOString sub takes positions from it.
// Errors are script errors ("Out of range", "Malformed varint"), never reads outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "lua.hpp"
#include "lua_extensions.h"

namespace {

// Walks the message the way generated code does, until the end or the first error.
const char kWalk[] = R"(
local pb, s = ...
local B = string.byte
local pos = 0
while pos < #s do
    local tag
    tag, pos = pb.read_tag(s, pos)
    local key = pb.varint_decoder(tag, 0)
    local wire = key % 8
    if wire == 0 then
        local v
        v, pos = pb.signed_varint_decoder(s, pos)
        pb.zig_zag_decode64(pb.zig_zag_encode64(v))
        pb.zig_zag_decode32(pb.zig_zag_encode32(v))
    elseif wire == 1 then
        pb.struct_unpack(B'd', s, pos); pb.struct_unpack(B'q', s, pos); pb.struct_unpack(B'Q', s, pos)
        pos = pos + 8
    elseif wire == 2 then
        local len
        len, pos = pb.varint_decoder(s, pos)
        pos = pos + len
    elseif wire == 5 then
        pb.struct_unpack(B'f', s, pos); pb.struct_unpack(B'i', s, pos); pb.struct_unpack(B'I', s, pos)
        pos = pos + 4
    end
end
)";

lua_State* state()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        luaopen_lua_extensions(s);
        lua_getglobal(s, "require");
        lua_pushliteral(s, "pb");
        lua_call(s, 1, 0);
        luaL_loadstring(s, kWalk);
        lua_setglobal(s, "walk");
        return s;
    }();
    return L;
}

void callRead(lua_State* L, const char* name, const char* bytes, std::size_t len, int offset, int extra)
{
    lua_getglobal(L, "pb");
    lua_getfield(L, -1, name);
    lua_pushlstring(L, bytes, len);
    lua_pushinteger(L, offset);
    for (int i = 0; i < extra; ++i) lua_pushboolean(L, 1);
    lua_pcall(L, 2 + extra, 1, 0);
    lua_settop(L, 0);
}

void callUnpack(lua_State* L, char format, const char* bytes, std::size_t len, int offset)
{
    lua_getglobal(L, "pb");
    lua_getfield(L, -1, "struct_unpack");
    lua_pushinteger(L, static_cast<unsigned char>(format));
    lua_pushlstring(L, bytes, len);
    lua_pushinteger(L, offset);
    lua_pcall(L, 3, 1, 0);
    lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    lua_State* L = state();
    const int offset = static_cast<std::int8_t>(data[0]);
    const int extra = data[1] & 1;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const std::size_t len = size - 2;
    callRead(L, "readInt", bytes, len, offset, extra);
    callRead(L, "readShort", bytes, len, offset, extra);
    for (const char* name : {"varint_decoder", "signed_varint_decoder", "read_tag"})
        callRead(L, name, bytes, len, offset, 0);
    for (char format : {'i', 'I', 'f', 'q', 'Q', 'd', static_cast<char>(data[1])})
        callUnpack(L, format, bytes, len, offset);

    lua_getglobal(L, "walk");
    lua_getglobal(L, "pb");
    lua_pushlstring(L, bytes, len);
    lua_pcall(L, 2, 0, 0);
    lua_settop(L, 0);

    lua_getglobal(L, "pb");
    lua_getfield(L, -1, "new_iostring");
    lua_call(L, 0, 1);
    const int io = lua_gettop(L);
    for (std::size_t i = 0; i + 4 <= len; i += 4) {
        std::int32_t n;
        std::memcpy(&n, bytes + i, 4);
        lua_getfield(L, io, (i & 4) ? "writeInt" : "writeShort");
        lua_pushvalue(L, io);
        lua_pushinteger(L, n);
        lua_pcall(L, 2, 0, 0);
    }
    lua_getfield(L, io, "write");
    lua_pushvalue(L, io);
    lua_pushlstring(L, bytes, len);
    lua_pcall(L, 2, 0, 0);
    // sub between positions taken from the offset and the following bytes.
    lua_getfield(L, io, "sub");
    lua_pushvalue(L, io);
    lua_pushinteger(L, offset);
    lua_pushinteger(L, len ? static_cast<std::uint8_t>(bytes[0]) * 256 + static_cast<std::uint8_t>(bytes[len - 1]) : 0);
    lua_pcall(L, 3, 1, 0);
    lua_settop(L, io);
    lua_getfield(L, io, "clear");
    lua_pushvalue(L, io);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
