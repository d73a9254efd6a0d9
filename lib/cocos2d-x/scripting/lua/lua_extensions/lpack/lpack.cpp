#include "lpack.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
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

}  // namespace

extern "C" int luaopen_pack(lua_State* L)
{
    static const luaL_Reg functions[] = {{"pack", pack}, {"unpack", unpack}, {nullptr, nullptr}};
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, LUA_STRLIBNAME);
    }
    luaL_register(L, nullptr, functions);
    lua_pop(L, 1);
    return 0;
}
