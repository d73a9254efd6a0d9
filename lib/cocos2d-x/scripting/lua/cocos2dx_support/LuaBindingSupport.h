#pragma once
// Argument checks and errors shared by the tolua++ bindings. A mismatch raises
// "#ferror in function '<name>'." with tolua's description of the bad argument; a null object
// raises "invalid 'self' in function '<name>'". tolua's error does not return to the binding
// (it unwinds the Lua call): nothing with a destructor may be alive where one is raised.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "tolua++.h"
#include "tolua_fix.h"

namespace luabinding {

// Raises the error whose text is `format` with the function's name put in; answers 0 for
// the binding to return (when the error returns at all). tolua reads the argument's
// description from `err` for a text that begins with '#': without one, the text is raised as
// it stands, without the '#' and the letter after it.
inline int raise(lua_State* L, const char* format, const char* name, tolua_Error* err)
{
    char message[160];
    std::snprintf(message, sizeof message, format, name);
    if (message[0] == '#' && err) {
        tolua_error(L, message, err);
        return 0;
    }
    const char* text = message;
    if (text[0] == '#' && text[1] != '\0') text += 2;
    luaL_error(L, "%s", text);
    return 0;
}

inline int raiseMismatch(lua_State* L, const char* name, tolua_Error* err)
{
    return raise(L, "#ferror in function '%s'.", name, err);
}

inline int raiseInvalidSelf(lua_State* L, const char* name)
{
    return raise(L, "invalid 'self' in function '%s'", name, nullptr);
}

// An object argument that is nil (or a userdata that holds no object any more) where one is
// needed: "#ferror in function '<name>'." with "argument #i is 'nil'; '<type>' expected."
inline int raiseNullValue(lua_State* L, const char* name, int index, const char* type)
{
    tolua_Error err{};
    err.index = index;
    err.array = 0;
    err.type = type;
    return raiseMismatch(L, name, &err);
}

template <class T>
T* objectAt(lua_State* L, int i)
{
    return static_cast<T*>(tolua_tousertype(L, i, nullptr));
}

// Script numbers to native integers, saturating: NaN reads as 0 and a number beyond the
// type's range as its nearest end (a float-to-integer conversion out of range is undefined).
template <class Int>
Int clampedInteger(lua_Number n)
{
    if (std::isnan(n)) return 0;
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    if (n <= static_cast<lua_Number>(lo)) return lo;
    if (n >= static_cast<lua_Number>(hi)) return hi;
    return static_cast<Int>(n);
}

inline int intAt(lua_State* L, int i, int def = 0)
{
    return clampedInteger<int>(tolua_tonumber(L, i, def));
}

// A script number as a float; beyond the float's range it reads as an infinity.
inline float floatAt(lua_State* L, int i, float def = 0)
{
    const lua_Number n = tolua_tonumber(L, i, def);
    if (n > static_cast<lua_Number>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (n < -static_cast<lua_Number>(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(n);
}

inline unsigned int unsignedAt(lua_State* L, int i, unsigned int def = 0)
{
    return clampedInteger<std::uint32_t>(tolua_tonumber(L, i, def));
}

// Collects the checks of one call (the first mismatch is kept); fail() raises it.
class Args {
public:
    explicit Args(lua_State* L) : L_(L) {}

    Args& self(const char* type) { return user(1, type); }
    Args& user(int i, const char* type)
    {
        ok_ = ok_ && tolua_isusertype(L_, i, type, 0, &err_);
        return *this;
    }
    Args& table(int i, const char* type)
    {
        ok_ = ok_ && tolua_isusertable(L_, i, type, 0, &err_);
        return *this;
    }
    Args& num(int i, bool optional = false)
    {
        ok_ = ok_ && tolua_isnumber(L_, i, optional ? 1 : 0, &err_);
        return *this;
    }
    // A string (or a number, which Lua turns into one); unlike tolua's own check, nil is a
    // mismatch.
    Args& str(int i)
    {
        ok_ = ok_ && notNil(i, "string") && tolua_isstring(L_, i, 0, &err_);
        return *this;
    }
    // An object of `type` (or derived from it) that must be there: nil is a mismatch, where
    // user() lets it through for calls that take an optional object.
    Args& object(int i, const char* type)
    {
        ok_ = ok_ && notNil(i, type) && tolua_isusertype(L_, i, type, 0, &err_);
        return *this;
    }
    Args& boolean(int i, bool optional = false)
    {
        ok_ = ok_ && tolua_isboolean(L_, i, optional ? 1 : 0, &err_);
        return *this;
    }
    Args& fn(int i)
    {
        ok_ = ok_ && toluafix_isfunction(L_, i, "LUA_FUNCTION", 0, &err_);
        return *this;
    }
    Args& end(int i)
    {
        ok_ = ok_ && tolua_isnoobj(L_, i, &err_);
        return *this;
    }
    bool ok() const { return ok_; }

    // Raises "#ferror in function 'name'." with tolua's description of the bad argument.
    int fail(const char* name) { return raiseMismatch(L_, name, &err_); }

    // Argument 1 as T when every check passed and it is not null; otherwise raises the
    // mismatch or the invalid-self error and answers NULL.
    template <class T>
    T* selfAs(const char* name)
    {
        if (!ok_) {
            fail(name);
            return nullptr;
        }
        T* self = objectAt<T>(L_, 1);
        if (!self) raiseInvalidSelf(L_, name);
        return self;
    }

private:
    bool notNil(int i, const char* type)
    {
        if (!lua_isnil(L_, i)) return true;
        err_.index = i;
        err_.array = 0;
        err_.type = type;
        return false;
    }

    lua_State* L_;
    tolua_Error err_{};
    bool ok_ = true;
};

// ---- registration

struct Method {
    const char* name;
    lua_CFunction fn;
};

// Registers the class `name` (derived from `base`, "" for none) with its functions; objects
// pushed with a collector are freed by it.
inline void bindClass(lua_State* L, const char* name, const char* base, lua_CFunction collector,
                      std::initializer_list<Method> methods)
{
    tolua_cclass(L, name, name, base, collector);
    tolua_beginmodule(L, name);
    for (const Method& m : methods) tolua_function(L, m.name, m.fn);
    tolua_endmodule(L);
}

inline void bindClass(lua_State* L, const char* name, const char* base, std::initializer_list<Method> methods)
{
    bindClass(L, name, base, nullptr, methods);
}

// Opens the global module holding the one class `name` whose single instance lives for the
// whole process (no collector).
inline void openProcessWideClass(lua_State* L, const char* name, std::initializer_list<Method> methods)
{
    tolua_open(L);
    tolua_usertype(L, name);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    bindClass(L, name, "", methods);
    tolua_endmodule(L);
}

// Adds functions to a class registered before.
inline void extendClass(lua_State* L, const char* name, std::initializer_list<Method> methods)
{
    tolua_beginmodule(L, name);
    for (const Method& m : methods) tolua_function(L, m.name, m.fn);
    tolua_endmodule(L);
}

}  // namespace luabinding
