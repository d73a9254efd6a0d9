#pragma once
// Argument checks and errors shared by the tolua++ bindings. A mismatch raises
// "error in function '<name>'." with tolua's description of the bad argument; a null object
// raises "invalid 'self' in function '<name>'". Each error begins with the place of the script
// line that made the call ("main.lua:12: "). A raised error does not return to the binding (it
// unwinds the Lua call): nothing with a destructor may be alive where one is raised.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "tolua++.h"
#include "tolua_fix.h"

namespace luabinding {

// Pushes the place of the nearest script line in the call stack ("main.lua:12: "), or "" when
// no script function is running. luaL_where looks at the direct caller alone, which is no script
// line when the binding is called through pcall or in a tail call.
inline void pushScriptWhere(lua_State* L)
{
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushliteral(L, "");
}

// Raises the error whose text is `format` with the function's name put in, after the place of
// the script line; answers 0 for the binding to return (when the error returns at all). A text
// that begins with "#f" is followed by the description of the argument in `err`, in tolua's
// words; otherwise the text is raised as it stands, without the '#' and the letter after it.
inline int raise(lua_State* L, const char* format, const char* name, tolua_Error* err)
{
    char message[160];
    std::snprintf(message, sizeof message, format, name);
    const bool describe = message[0] == '#' && message[1] == 'f' && err;
    // Named before anything is pushed above the arguments (pushed, and left there).
    const char* given = describe ? tolua_typename(L, err->index) : nullptr;
    pushScriptWhere(L);
    if (describe) {
        lua_pushfstring(L, "%s\n     argument #%d is '%s'; '%s' expected.\n", message + 2, err->index, given,
                        err->type);
    } else {
        const char* text = message;
        if (text[0] == '#' && text[1] != '\0') text += 2;
        lua_pushstring(L, text);
    }
    lua_concat(L, 2);
    lua_error(L);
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
    // The class table of `type` (a class function's first argument); a mismatch expects
    // "class <type>", as tolua names a class table.
    Args& table(int i, const char* type)
    {
        if (ok_ && !tolua_isusertable(L_, i, type, 0, &err_)) {
            ok_ = false;
            std::snprintf(classType_, sizeof classType_, "class %s", type);
            err_.type = classType_;
        }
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
    char classType_[80] = {};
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
