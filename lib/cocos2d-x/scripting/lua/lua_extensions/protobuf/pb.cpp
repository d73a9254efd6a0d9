#include "pb.h"

#include <cstdint>
#include <cstring>

#include "lua.hpp"

namespace {

constexpr const char* kIOStringType = "protobuf.IOString";
constexpr std::size_t kIOStringCapacity = 65535;

struct IOString {
    std::uint64_t size;  // bytes written
    unsigned char buf[kIOStringCapacity];
};

IOString* checkIOString(lua_State* L)
{
    return static_cast<IOString*>(luaL_checkudata(L, 1, kIOStringType));
}

// Appends n bytes; raises "Out of range" (and writes nothing) when they do not fit.
void append(lua_State* L, IOString* io, const unsigned char* bytes, std::size_t n)
{
    if (n > kIOStringCapacity - io->size) {
        luaL_error(L, "Out of range");
        return;
    }
    std::memcpy(io->buf + io->size, bytes, n);
    io->size += n;
}

int iostring_new(lua_State* L)
{
    auto* io = static_cast<IOString*>(lua_newuserdata(L, sizeof(IOString)));
    io->size = 0;
    luaL_getmetatable(L, kIOStringType);
    lua_setmetatable(L, -2);
    return 1;
}

int iostring_str(lua_State* L)
{
    IOString* io = checkIOString(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(io->buf), static_cast<std::size_t>(io->size));
    return 1;
}

int iostring_len(lua_State* L)
{
    IOString* io = checkIOString(L);
    lua_pushinteger(L, static_cast<lua_Integer>(io->size));
    return 1;
}

int iostring_write(lua_State* L)
{
    IOString* io = checkIOString(L);
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 2, &len);
    append(L, io, reinterpret_cast<const unsigned char*>(s), len);
    return 0;
}

// The integer to write: the script number as lua_tointeger gives it (0 for a non-number),
// reduced to its low bits without a signed shift.
std::uint32_t integerArgument(lua_State* L)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(lua_tointeger(L, 2)));
}

int iostring_writeInt(lua_State* L)
{
    IOString* io = checkIOString(L);
    const std::uint32_t n = integerArgument(L);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
        static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    append(L, io, bytes, sizeof bytes);
    return 0;
}

int iostring_writeShort(lua_State* L)
{
    IOString* io = checkIOString(L);
    const std::uint32_t n = integerArgument(L);
    const unsigned char bytes[2] = {static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    append(L, io, bytes, sizeof bytes);
    return 0;
}

// The `width` bytes that a read starts at: the offset (second argument) counts only when
// exactly two arguments are passed. Raises "Out of range" unless they lie inside the string.
const unsigned char* readAt(lua_State* L, std::size_t width)
{
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    lua_Integer offset = 0;
    if (lua_gettop(L) == 2) offset = lua_tointeger(L, 2);
    if (offset < 0 || len < width || static_cast<std::size_t>(offset) > len - width) {
        luaL_error(L, "Out of range");
        return nullptr;
    }
    return reinterpret_cast<const unsigned char*>(s) + offset;
}

int iostring_readInt(lua_State* L)
{
    const unsigned char* p = readAt(L, 4);
    const std::uint32_t u = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                            (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::int32_t>(u)));
    return 1;
}

int iostring_readShort(lua_State* L)
{
    const unsigned char* p = readAt(L, 2);
    const std::uint32_t u = (std::uint32_t{p[0]} << 8) | std::uint32_t{p[1]};
    lua_pushinteger(L, static_cast<lua_Integer>(u));
    return 1;
}

const luaL_Reg kIOStringMethods[] = {
    {"__tostring", iostring_str},
    {"__len", iostring_len},
    {"write", iostring_write},
    {"writeInt", iostring_writeInt},
    {"writeShort", iostring_writeShort},
    {nullptr, nullptr},
};

const luaL_Reg kModuleFunctions[] = {
    {"new_iostring", iostring_new},
    {"readInt", iostring_readInt},
    {"readShort", iostring_readShort},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_pb(lua_State* L)
{
    luaL_newmetatable(L, kIOStringType);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kIOStringMethods);
    lua_pop(L, 1);
    luaL_register(L, "pb", kModuleFunctions);
    return 1;
}
