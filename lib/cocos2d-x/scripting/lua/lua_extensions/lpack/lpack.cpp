#include "lpack.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

// The format language: data letters b c h H i I l L f d n (numbers), A z p P a (strings), order
// marks < > =, blanks and commas ignored; decimal digits after a letter repeat it (after A in
// unpack: the byte count). Sizes are those of the C types on this platform.
//
// Where the C casts of the format's original would be undefined, this one is defined:
// - numbers are truncated toward zero, then wrapped modulo 2^bits into the letter's size
//   (pack("b", 300) gives 2C, pack("b", -1) gives FF); NaN and infinities pack as 0;
// - f packs a finite value beyond the float range as an infinity of its sign;
// - p and P refuse a string whose length does not fit their prefix (255, 65535 bytes);
// - unpack refuses an init below 1 instead of reading before the string.

namespace {

constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

constexpr std::size_t kMaxCount = 1u << 30;  // repetition counts saturate here

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits after a letter: the count they give, or 1 when there are none.
std::size_t readCount(const char*& f)
{
    const bool present = isDigit(*f);
    std::size_t n = 0;
    while (isDigit(*f)) {
        n = n * 10 + static_cast<std::size_t>(*f++ - '0');
        if (n > kMaxCount) n = kMaxCount;
    }
    return present ? n : 1;
}

struct NumberFormat {
    unsigned size;      // bytes
    bool isSigned;
    bool isFloat;
};

// The numeric letters; size 0 for anything else.
NumberFormat numberFormat(char c)
{
    switch (c) {
    case 'b': return {sizeof(unsigned char), false, false};
    case 'c': return {sizeof(char), std::numeric_limits<char>::is_signed, false};
    case 'h': return {sizeof(short), true, false};
    case 'H': return {sizeof(unsigned short), false, false};
    case 'i': return {sizeof(int), true, false};
    case 'I': return {sizeof(unsigned int), false, false};
    case 'l': return {sizeof(long), true, false};
    case 'L': return {sizeof(unsigned long), false, false};
    case 'f': return {sizeof(float), true, true};
    case 'd': return {sizeof(double), true, true};
    case 'n': return {sizeof(lua_Number), true, true};
    default: return {0, false, false};
    }
}

// x truncated toward zero, modulo 2^64 (two's complement for negatives); 0 for NaN/infinity.
std::uint64_t wrapToBits(double x)
{
    if (!std::isfinite(x)) return 0;
    constexpr double two63 = 9223372036854775808.0;
    constexpr double two64 = 18446744073709551616.0;
    double m = std::fmod(std::trunc(x), two64);  // exact, in (-2^64, 2^64)
    if (m >= two63) return static_cast<std::uint64_t>(m);
    if (m >= -two63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(m));
    return static_cast<std::uint64_t>(m + two64);  // exact: m is a multiple of 2^11 here
}

// Writes the low `size` bytes of v in the chosen order.
void putBytes(luaL_Buffer* b, std::uint64_t v, unsigned size, bool little)
{
    char out[8];
    for (unsigned k = 0; k < size; ++k) {
        const unsigned char byte = static_cast<unsigned char>(v >> (8 * k));
        out[little ? k : size - 1 - k] = static_cast<char>(byte);
    }
    luaL_addlstring(b, out, size);
}

std::uint64_t getBytes(const char* p, unsigned size, bool little)
{
    std::uint64_t v = 0;
    for (unsigned k = 0; k < size; ++k) {
        const unsigned char byte = static_cast<unsigned char>(p[little ? k : size - 1 - k]);
        v |= static_cast<std::uint64_t>(byte) << (8 * k);
    }
    return v;
}

void packNumber(luaL_Buffer* b, const NumberFormat& nf, double x, bool little)
{
    if (!nf.isFloat) {
        putBytes(b, wrapToBits(x), nf.size, little);
    } else if (nf.size == sizeof(float)) {
        float f;
        if (std::isfinite(x) && std::fabs(x) > FLT_MAX) f = x > 0 ? HUGE_VALF : -HUGE_VALF;
        else f = static_cast<float>(x);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        putBytes(b, bits, 4, little);
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        putBytes(b, bits, 8, little);
    }
}

double unpackNumber(const char* p, const NumberFormat& nf, bool little)
{
    const std::uint64_t v = getBytes(p, nf.size, little);
    if (nf.isFloat) {
        if (nf.size == sizeof(float)) {
            const std::uint32_t bits = static_cast<std::uint32_t>(v);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    if (nf.isSigned && nf.size < 8) {
        const std::uint64_t sign = std::uint64_t{1} << (8 * nf.size - 1);
        return static_cast<double>(static_cast<std::int64_t>((v ^ sign)) - static_cast<std::int64_t>(sign));
    }
    if (nf.isSigned) return static_cast<double>(static_cast<std::int64_t>(v));
    return static_cast<double>(v);
}

// Applies a byte-order mark or skips a separator; answers whether `c` was one of them.
bool orderOrSeparator(char c, bool& little)
{
    switch (c) {
    case '<': little = true; return true;
    case '>': little = false; return true;
    case '=': little = kLittleEndianHost; return true;
    case ' ':
    case ',': return true;
    default: return false;
    }
}

int badCode(lua_State* L, char c)
{
    char message[] = "bad code `?'";
    message[10] = c;
    return luaL_argerror(L, 1, message);
}

int pack(lua_State* L)
{
    const char* f = luaL_checkstring(L, 1);
    int arg = 1;
    bool little = kLittleEndianHost;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (*f) {
        const char c = *f++;
        std::size_t n = readCount(f);
        if (orderOrSeparator(c, little)) continue;
        switch (c) {
        case 'A':
        case 'z':
        case 'p':
        case 'P':
        case 'a':
            for (; n > 0; --n) {
                std::size_t len;
                const char* s = luaL_checklstring(L, ++arg, &len);
                if (c == 'p' && len > 0xFF) luaL_argerror(L, arg, "string longer than 255 bytes for `p'");
                if (c == 'P' && len > 0xFFFF) luaL_argerror(L, arg, "string longer than 65535 bytes for `P'");
                if (c == 'p') putBytes(&b, len, 1, little);
                else if (c == 'P') putBytes(&b, len, sizeof(unsigned short), little);
                else if (c == 'a') putBytes(&b, len, sizeof(std::size_t), little);
                luaL_addlstring(&b, s, len);
                if (c == 'z') luaL_addchar(&b, '\0');
            }
            continue;
        default: break;
        }
        const NumberFormat nf = numberFormat(c);
        if (nf.size == 0) return badCode(L, c);
        for (; n > 0; --n) packNumber(&b, nf, luaL_checknumber(L, ++arg), little);
    }
    luaL_pushresult(&b);
    return 1;
}

int unpack(lua_State* L)
{
    std::size_t len;
    const char* s = luaL_checklstring(L, 1, &len);
    const char* f = luaL_checkstring(L, 2);
    const lua_Number init = luaL_optnumber(L, 3, 1);
    if (!(init >= 1)) return luaL_argerror(L, 3, "initial position must be at least 1");
    // Positions past the end all read nothing; keep them exact up to 2^53.
    const double start = std::trunc(init);
    std::size_t i = start - 1 >= static_cast<double>(len) ? len : static_cast<std::size_t>(start - 1);
    lua_pushnil(L);  // the next position, set at the end
    const int positionSlot = lua_gettop(L);
    bool little = kLittleEndianHost;
    if (start - 1 >= static_cast<double>(len)) {
        lua_pushnumber(L, start);
        return 1;
    }
    int results = 1;
    auto room = [&](std::size_t need) { return need <= len - i; };
    auto push = [&] {
        luaL_checkstack(L, 1, "too many results to unpack");
        ++results;
    };
    while (*f && i < len) {
        const char c = *f++;
        std::size_t n = readCount(f);
        if (orderOrSeparator(c, little)) continue;
        switch (c) {
        case 'A':
            // The count is the byte length of one string.
            if (!room(n)) goto done;
            push();
            lua_pushlstring(L, s + i, n);
            i += n;
            continue;
        case 'z':
            for (; n > 0; --n) {
                if (i >= len) goto done;
                const void* zero = std::memchr(s + i, '\0', len - i);
                const std::size_t l = zero ? static_cast<const char*>(zero) - (s + i) : len - i;
                push();
                lua_pushlstring(L, s + i, l);
                i += l + 1;  // past the zero, or one past the end when there is none
            }
            continue;
        case 'p':
        case 'P':
        case 'a':
            for (; n > 0; --n) {
                const unsigned prefix = c == 'p' ? 1 : c == 'P' ? sizeof(unsigned short) : sizeof(std::size_t);
                if (i > len || !room(prefix)) goto done;
                const std::uint64_t l = getBytes(s + i, prefix, little);
                if (l > len - i - prefix) goto done;
                push();
                lua_pushlstring(L, s + i + prefix, static_cast<std::size_t>(l));
                i += prefix + static_cast<std::size_t>(l);
            }
            continue;
        default: break;
        }
        const NumberFormat nf = numberFormat(c);
        if (nf.size == 0) return badCode(L, c);
        for (; n > 0; --n) {
            if (i > len || !room(nf.size)) goto done;
            push();
            lua_pushnumber(L, unpackNumber(s + i, nf, little));
            i += nf.size;
        }
    }
done:
    lua_pushnumber(L, static_cast<double>(i) + 1);
    lua_replace(L, positionSlot);
    return results;
}

// Formats of integer letters only (b c h H i I l L, order marks, separators and counts; at
// most 16 values and 64 bytes) are compiled once into a Lua function doing the same work with
// string.byte/string.char, which the JIT compiles into the caller's loop: a C function call from
// a compiled loop costs several times the whole record. Anything else (strings, floats, numbers
// beyond 2^53 or not numbers, data that runs out, bad start positions) goes to the C functions
// above, which define every result.
const char kCompiledFormats[] = R"lua(
local cpack, cunpack, byte, char, sizes, signed, nativeLittle, compile = ...
local type, tonumber, ipairs, pairs, concat = type, tonumber, ipairs, pairs, table.concat
local floor = math and math.floor or function(x) return x - x % 1 end

-- The fields of a format, or nil when it is not one for compiling.
local function parse(fmt)
    if type(fmt) ~= "string" or #fmt > 64 then return nil end
    local fields, little, total, i = {}, nativeLittle, 0, 1
    while i <= #fmt do
        local c = fmt:sub(i, i)
        i = i + 1
        local digits = fmt:match("^%d+", i)
        local n = 1
        if digits then
            i = i + #digits
            n = tonumber(digits)
        end
        if c == "<" then little = true
        elseif c == ">" then little = false
        elseif c == "=" then little = nativeLittle
        elseif c == " " or c == "," then
        elseif sizes[c] then
            if n > 16 then return nil end
            for _ = 1, n do
                fields[#fields + 1] = {size = sizes[c], signed = signed[c], little = little}
                total = total + sizes[c]
            end
            if #fields > 16 or total > 64 then return nil end
        else
            return nil
        end
    end
    if #fields == 0 then return nil end
    return fields, total
end

-- The byte names of a field from its least significant byte up.
local function byteNames(prefix, first, f)
    local names = {}
    for k = 0, f.size - 1 do names[k + 1] = prefix .. (first + (f.little and k or f.size - 1 - k)) end
    return names
end

local function sumOf(names, from, to)
    local terms, scale = {}, 1
    for k = from, to do
        terms[#terms + 1] = scale == 1 and names[k] or names[k] .. "*" .. scale
        scale = scale * 256
    end
    return concat(terms, "+")
end

local function unpacker(fields, total)
    local code = {"local byte, floor, cunpack = ...\nreturn function(s, fmt, init)\nlocal p = 1\n",
        "if init ~= nil then if type(init) ~= 'number' or not (init >= 1) then return cunpack(s, fmt, init) end ",
        "p = floor(init) end\n",
        "if type(s) ~= 'string' or p + ", total - 1, " > #s then return cunpack(s, fmt, init) end\n"}
    local all = {}
    for k = 1, total do all[k] = "b" .. k end
    code[#code + 1] = "local " .. concat(all, ",") .. " = byte(s, p, p + " .. (total - 1) .. ")\n"
    local offset, values = 1, {}
    for j, f in ipairs(fields) do
        local names = byteNames("b", offset, f)
        local v = "v" .. j
        if f.size <= 4 then
            code[#code + 1] = "local " .. v .. " = " .. sumOf(names, 1, f.size) .. "\n"
            if f.signed then
                local half = 2 ^ (8 * f.size - 1)
                code[#code + 1] = "if " .. v .. " >= " .. half .. " then " .. v .. " = " .. v .. " - " .. 2 * half .. " end\n"
            end
        else
            code[#code + 1] = "local h" .. j .. " = " .. sumOf(names, 5, 8) .. "\n"
            if f.signed then
                code[#code + 1] = "if h" .. j .. " >= 2147483648 then h" .. j .. " = h" .. j .. " - 4294967296 end\n"
            end
            code[#code + 1] = "local " .. v .. " = h" .. j .. " * 4294967296 + (" .. sumOf(names, 1, 4) .. ")\n"
        end
        values[j] = v
        offset = offset + f.size
    end
    code[#code + 1] = "return p + " .. total .. ", " .. concat(values, ", ") .. "\nend\n"
    return compile(concat(code), "=(pack format)")(byte, floor, cunpack)
end

local function packer(fields)
    local args, checks, code, out = {}, {}, {}, {}
    for j in ipairs(fields) do
        local a = "a" .. j
        args[j] = a
        checks[j] = "type(" .. a .. ") ~= 'number' or not (" .. a .. " >= -9007199254740992 and " .. a ..
            " <= 9007199254740992)"
    end
    for j, f in ipairs(fields) do
        local a, t = "a" .. j, "t" .. j
        -- truncated toward zero, then wrapped into the field's bits (exact within 2^53)
        code[#code + 1] = "local " .. t .. " = " .. a .. " >= 0 and floor(" .. a .. ") or -floor(-" .. a .. ")\n"
        local words = {}
        if f.size <= 4 then
            code[#code + 1] = "local m" .. j .. "_1 = " .. t .. " % " .. 2 ^ (8 * f.size) .. "\n"
            words[1] = {"m" .. j .. "_1", f.size}
        else
            code[#code + 1] = "local m" .. j .. "_1 = " .. t .. " % 4294967296\n"
            code[#code + 1] = "local m" .. j .. "_2 = ((" .. t .. " - m" .. j .. "_1) / 4294967296) % 4294967296\n"
            words[1] = {"m" .. j .. "_1", 4}
            words[2] = {"m" .. j .. "_2", 4}
        end
        local low = {}  -- byte names from the least significant up
        for w, word in ipairs(words) do
            local m, n = word[1], word[2]
            for k = 1, n do
                local c = "c" .. j .. "_" .. (w - 1) * 4 + k
                if k < n then
                    code[#code + 1] = "local " .. c .. " = " .. m .. " % 256; " .. m .. " = (" .. m .. " - " .. c .. ") / 256\n"
                else
                    code[#code + 1] = "local " .. c .. " = " .. m .. "\n"
                end
                low[#low + 1] = c
            end
        end
        for k = 1, f.size do out[#out + 1] = low[f.little and k or f.size + 1 - k] end
    end
    local source = "local char, floor, cpack = ...\nreturn function(fmt, ...)\nlocal " .. concat(args, ", ") .. " = ...\n" ..
        "if " .. concat(checks, " or ") .. " then return cpack(fmt, ...) end\n" .. concat(code) ..
        "return char(" .. concat(out, ", ") .. ")\nend\n"
    return compile(source, "=(pack format)")(char, floor, cpack)
end

-- Compiled functions by format, false for formats left to C; emptied when it grows large.
-- Compiled functions by format (false: left to C). The tables are never replaced, so that the JIT
-- takes them as constants; they are emptied when they hold 512 formats.
local packers, unpackers = {}, {}
local cached = 0

local function remember(cache, fmt, f)
    if type(fmt) ~= "string" then return end
    if cached >= 512 then
        for k in pairs(packers) do packers[k] = nil end
        for k in pairs(unpackers) do unpackers[k] = nil end
        cached = 0
    end
    cache[fmt] = f
    cached = cached + 1
end

local function pack(fmt, ...)
    local f = packers[fmt]
    if f == nil then
        local fields = parse(fmt)
        f = fields and packer(fields) or false
        remember(packers, fmt, f)
    end
    if f then return f(fmt, ...) end
    return cpack(fmt, ...)
end

local function unpack(s, fmt, init)
    local f = unpackers[fmt]
    if f == nil then
        local fields, total = parse(fmt)
        f = fields and unpacker(fields, total) or false
        remember(unpackers, fmt, f)
    end
    if f then return f(s, fmt, init) end
    return cunpack(s, fmt, init)
end

return pack, unpack
)lua";

// Loads generated code (for the compiled formats): the function, or an error.
int compileChunk(lua_State* L)
{
    std::size_t len;
    const char* source = luaL_checklstring(L, 1, &len);
    if (luaL_loadbuffer(L, source, len, luaL_optstring(L, 2, "=(pack format)")) != 0) return lua_error(L);
    return 1;
}

}  // namespace

extern "C" int luaopen_pack(lua_State* L)
{
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, LUA_STRLIBNAME);
    }
    const int strings = lua_gettop(L);
    // The C functions, also kept in the registry ("pack.native") for checks against them.
    lua_createtable(L, 0, 2);
    lua_pushcfunction(L, pack);
    lua_setfield(L, -2, "pack");
    lua_pushcfunction(L, unpack);
    lua_setfield(L, -2, "unpack");
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "pack.native");
    const int native = lua_gettop(L);

    lua_getfield(L, strings, "byte");
    lua_getfield(L, strings, "char");
    const bool compiled = lua_isfunction(L, -1) && lua_isfunction(L, -2) &&
                          luaL_loadbuffer(L, kCompiledFormats, sizeof kCompiledFormats - 1, "=(pack)") == 0;
    if (compiled) {
        lua_getfield(L, native, "pack");
        lua_getfield(L, native, "unpack");
        lua_pushvalue(L, native + 1);
        lua_pushvalue(L, native + 2);
        lua_createtable(L, 0, 8);
        lua_createtable(L, 0, 8);
        for (char c : {'b', 'c', 'h', 'H', 'i', 'I', 'l', 'L'}) {
            const NumberFormat nf = numberFormat(c);
            const char name[2] = {c, '\0'};
            lua_pushinteger(L, nf.size);
            lua_setfield(L, -3, name);
            lua_pushboolean(L, nf.isSigned);
            lua_setfield(L, -2, name);
        }
        lua_pushboolean(L, kLittleEndianHost);
        lua_pushcfunction(L, compileChunk);
        lua_call(L, 8, 2);
    } else {
        lua_settop(L, native);
        lua_getfield(L, native, "pack");
        lua_getfield(L, native, "unpack");
    }
    lua_setfield(L, strings, "unpack");
    lua_setfield(L, strings, "pack");
    lua_settop(L, strings - 1);
    return 0;
}
