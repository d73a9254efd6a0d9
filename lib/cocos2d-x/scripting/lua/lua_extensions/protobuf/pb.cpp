#include "pb.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lua.hpp"

namespace {

constexpr const char* kIOStringType = "protobuf.IOString";
constexpr std::size_t kIOStringCapacity = 65535;
constexpr std::size_t kMaxVarintBytes = 10;  // 64 bits, 7 a byte

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

struct IOString {
    std::uint64_t size;  // bytes written
    unsigned char buf[kIOStringCapacity];
};

int outOfRange(lua_State* L)
{
    return luaL_error(L, "Out of range");
}

// ---- Script numbers and 64-bit integers ----
//
// Script numbers are doubles: every integer up to 2^53 is exact, above that a double stands for
// a run of neighbouring integers. Numbers are truncated toward zero. The top double of each
// range (2^63 for a signed, 2^64 for an unsigned 64-bit integer) is the one a decoder gives for
// the largest integers, so it converts back to the largest integer, not past it. NaN, the
// infinities and numbers outside the range raise "Out of range".

// Range [-2^63, 2^63].
std::int64_t toSigned64(lua_State* L, int idx)
{
    const double d = luaL_checknumber(L, idx);
    if (!(d >= -kTwo63 && d <= kTwo63)) outOfRange(L);
    if (d == kTwo63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(d);
}

// Range [-2^63, 2^64]; a negative number gives its 64-bit two's complement.
std::uint64_t toUnsigned64(lua_State* L, int idx)
{
    const double d = luaL_checknumber(L, idx);
    if (!(d >= -kTwo63 && d <= kTwo64)) outOfRange(L);
    if (d == kTwo64) return std::numeric_limits<std::uint64_t>::max();
    if (d < 0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    return static_cast<std::uint64_t>(d);
}

// A 0-based position inside a string of len bytes (len itself allowed: nothing follows).
std::size_t checkPosition(lua_State* L, int idx, std::size_t len)
{
    const double d = std::trunc(luaL_checknumber(L, idx));
    if (!(d >= 0 && d <= static_cast<double>(len))) outOfRange(L);
    return static_cast<std::size_t>(d);
}

// ---- Wire format ----

struct Varint {
    std::uint64_t value;
    std::size_t begin;  // position of its first byte
    std::size_t end;    // position just past it
};

// The varint at pos: raises "Out of range" when the string ends inside it and "Malformed
// varint" when it runs past ten bytes. Bits above the 64th (the tenth byte's upper bits) drop.
Varint readVarint(lua_State* L, const unsigned char* s, std::size_t len, std::size_t pos)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kMaxVarintBytes; ++i) {
        if (pos + i >= len) outOfRange(L);
        const unsigned char b = s[pos + i];
        value |= std::uint64_t{b & 0x7fu} << (7 * i);
        if ((b & 0x80) == 0) return {value, pos, pos + i + 1};
    }
    luaL_error(L, "Malformed varint");
    return {};
}

// The string and the position of a decoder's arguments (s, pos).
const unsigned char* stringAndPosition(lua_State* L, int idx, std::size_t& len, std::size_t& pos)
{
    const char* s = luaL_checklstring(L, idx, &len);
    pos = checkPosition(L, idx + 1, len);
    return reinterpret_cast<const unsigned char*>(s);
}

// Calls the writer (argument 1, a function) once with the bytes.
void callWrite(lua_State* L, const unsigned char* bytes, std::size_t n)
{
    lua_pushvalue(L, 1);
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes), n);
    lua_call(L, 1, 0);
}

void writeVarint(lua_State* L, std::uint64_t value)
{
    unsigned char bytes[kMaxVarintBytes];
    std::size_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<unsigned char>(value);
    callWrite(L, bytes, n);
}

int varint_encoder(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    writeVarint(L, toUnsigned64(L, 2));
    return 0;
}

int signed_varint_encoder(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    writeVarint(L, static_cast<std::uint64_t>(toSigned64(L, 2)));
    return 0;
}

// The varint that a decoder's arguments (s, pos) point at.
Varint varintArgument(lua_State* L)
{
    std::size_t len = 0, pos = 0;
    const unsigned char* s = stringAndPosition(L, 1, len, pos);
    return readVarint(L, s, len, pos);
}

int varint_decoder(lua_State* L)
{
    const Varint v = varintArgument(L);
    lua_pushnumber(L, static_cast<lua_Number>(v.value));
    lua_pushnumber(L, static_cast<lua_Number>(v.end));
    return 2;
}

int signed_varint_decoder(lua_State* L)
{
    const Varint v = varintArgument(L);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::int64_t>(v.value)));
    lua_pushnumber(L, static_cast<lua_Number>(v.end));
    return 2;
}

// The tag's raw bytes: the generated code looks its fields up by them.
int read_tag(lua_State* L)
{
    const Varint v = varintArgument(L);
    lua_pushlstring(L, lua_tostring(L, 1) + v.begin, v.end - v.begin);
    lua_pushnumber(L, static_cast<lua_Number>(v.end));
    return 2;
}

// Fixed-width values: the format's byte count, or 0 for an unknown format.
std::size_t formatWidth(lua_Integer format)
{
    switch (format) {
    case 'i': case 'I': case 'f': return 4;
    case 'q': case 'Q': case 'd': return 8;
    default: return 0;
    }
}

std::size_t checkFormat(lua_State* L, int idx)
{
    const std::size_t width = formatWidth(luaL_checkinteger(L, idx));
    if (width == 0) luaL_error(L, "Unknown, format");
    return width;
}

int struct_pack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const std::size_t width = checkFormat(L, 2);
    std::uint64_t bits = 0;
    switch (luaL_checkinteger(L, 2)) {
    case 'i': bits = static_cast<std::uint32_t>(toSigned64(L, 3)); break;
    case 'I': bits = static_cast<std::uint32_t>(toUnsigned64(L, 3)); break;
    case 'q': bits = static_cast<std::uint64_t>(toSigned64(L, 3)); break;
    case 'Q': bits = toUnsigned64(L, 3); break;
    case 'f': {
        // Past the float range a finite number becomes the infinity of its sign, as IEEE
        // rounding gives it; NaN stays NaN.
        const double d = luaL_checknumber(L, 3);
        float f = 0;
        if (d > std::numeric_limits<float>::max()) f = std::numeric_limits<float>::infinity();
        else if (d < -std::numeric_limits<float>::max()) f = -std::numeric_limits<float>::infinity();
        else f = static_cast<float>(d);
        std::uint32_t u = 0;
        std::memcpy(&u, &f, sizeof u);
        bits = u;
        break;
    }
    case 'd': {
        const double d = luaL_checknumber(L, 3);
        std::memcpy(&bits, &d, sizeof bits);
        break;
    }
    }
    unsigned char bytes[8];
    for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    callWrite(L, bytes, width);
    return 0;
}

int struct_unpack(lua_State* L)
{
    const std::size_t width = checkFormat(L, 1);
    const lua_Integer format = luaL_checkinteger(L, 1);
    std::size_t len = 0, pos = 0;
    const unsigned char* s = stringAndPosition(L, 2, len, pos);
    if (len - pos < width) return outOfRange(L);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < width; ++i) bits |= std::uint64_t{s[pos + i]} << (8 * i);
    lua_Number value = 0;
    switch (format) {
    case 'i': value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); break;
    case 'I': value = static_cast<std::uint32_t>(bits); break;
    case 'q': value = static_cast<lua_Number>(static_cast<std::int64_t>(bits)); break;
    case 'Q': value = static_cast<lua_Number>(bits); break;
    case 'f': {
        const auto u = static_cast<std::uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &u, sizeof f);
        value = f;
        break;
    }
    case 'd': std::memcpy(&value, &bits, sizeof value); break;
    }
    lua_pushnumber(L, value);
    return 1;
}

// Zig-zag: small magnitudes of either sign become small unsigned values. The 32-bit forms take
// the low 32 bits of their argument.
int zig_zag_encode32(lua_State* L)
{
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(toSigned64(L, 1)));
    const std::uint32_t z = (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
    lua_pushnumber(L, z);
    return 1;
}

int zig_zag_decode32(lua_State* L)
{
    const auto z = static_cast<std::uint32_t>(toUnsigned64(L, 1));
    const std::uint32_t n = (z >> 1) ^ (0u - (z & 1u));
    lua_pushnumber(L, static_cast<std::int32_t>(n));
    return 1;
}

int zig_zag_encode64(lua_State* L)
{
    const std::int64_t n = toSigned64(L, 1);
    const std::uint64_t z = (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
    lua_pushnumber(L, static_cast<lua_Number>(z));
    return 1;
}

int zig_zag_decode64(lua_State* L)
{
    const std::uint64_t z = toUnsigned64(L, 1);
    const std::uint64_t n = (z >> 1) ^ (std::uint64_t{0} - (z & 1u));
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::int64_t>(n)));
    return 1;
}

// ---- IOString ----

IOString* checkIOString(lua_State* L)
{
    return static_cast<IOString*>(luaL_checkudata(L, 1, kIOStringType));
}

// Appends n bytes; raises "Out of range" (and writes nothing) when they do not fit.
void append(lua_State* L, IOString* io, const unsigned char* bytes, std::size_t n)
{
    if (n > kIOStringCapacity - io->size) {
        outOfRange(L);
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

// sub(i, j): bytes i to j, 1-based and inclusive, both inside what was written.
int iostring_sub(lua_State* L)
{
    IOString* io = checkIOString(L);
    const auto size = static_cast<std::size_t>(io->size);
    const std::size_t i = checkPosition(L, 2, size);
    const std::size_t j = checkPosition(L, 3, size);
    if (i < 1 || i > j) return outOfRange(L);
    lua_pushlstring(L, reinterpret_cast<const char*>(io->buf + i - 1), j - i + 1);
    return 1;
}

int iostring_clear(lua_State* L)
{
    checkIOString(L)->size = 0;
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
        outOfRange(L);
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
    {"sub", iostring_sub},
    {"clear", iostring_clear},
    {nullptr, nullptr},
};

const luaL_Reg kModuleFunctions[] = {
    {"varint_encoder", varint_encoder},
    {"signed_varint_encoder", signed_varint_encoder},
    {"read_tag", read_tag},
    {"struct_pack", struct_pack},
    {"struct_unpack", struct_unpack},
    {"varint_decoder", varint_decoder},
    {"signed_varint_decoder", signed_varint_decoder},
    {"zig_zag_decode32", zig_zag_decode32},
    {"zig_zag_encode32", zig_zag_encode32},
    {"zig_zag_decode64", zig_zag_decode64},
    {"zig_zag_encode64", zig_zag_encode64},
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
