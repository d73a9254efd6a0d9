// Script values cross to the class runtime as property-list values: booleans, integers, reals,
// texts, arrays and dictionaries, with the null value standing for the platform's null object.
// A value that has no object at all (userdata, a thread, a text that is not UTF-8) is an
// std::nullopt, which no container accepts: putting one in raises the platform exception.
#include "CCLuaObjcBridge.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CCCommon.h"
#include "platform/base/Value.h"

extern "C" {
#include "lauxlib.h"
}

NS_CC_BEGIN

namespace {

using plat::Array;
using plat::Dictionary;
using plat::Value;
namespace rt = plat::rt;

const char* const kNilMarker = "__nil__";

[[noreturn]] void raise(const std::string& reason)
{
    throw rt::Exception("NSInvalidArgumentException", reason);
}

// Whole, shortest-form UTF-8 without surrogates (what the platform accepts as a text).
bool isUtf8(std::string_view s)
{
    return plat::isValidUtf8(s);
}

const char* luaTypeName(lua_State* L, int index)
{
    return lua_typename(L, lua_type(L, index));
}

// An integral number that fits 64 bits stays an integer; anything else is a real.
Value numberValue(double d)
{
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return Value(static_cast<std::int64_t>(d));
    return Value(d);
}

// One conversion of a script value: the tables on the way down (to find one that contains
// itself) and the functions retained so far (released again when the conversion fails).
class Conversion {
public:
    explicit Conversion(lua_State* L) : L_(L) {}
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Gives the retained functions back to the registry (the values never reached anyone).
    void releaseRetained()
    {
        for (int id : retained_) CCLuaBridge::releaseLuaFunctionById(L_, id);
        retained_.clear();
    }

    std::optional<Value> top()
    {
        switch (lua_type(L_, -1)) {
            case LUA_TNIL:
                return Value();
            case LUA_TBOOLEAN:
                return Value(lua_toboolean(L_, -1) != 0);
            case LUA_TNUMBER:
                return numberValue(lua_tonumber(L_, -1));
            case LUA_TSTRING: {
                size_t len = 0;
                const char* s = lua_tolstring(L_, -1, &len);
                std::string_view text(s, len);
                if (text == kNilMarker) return Value();
                if (!isUtf8(text)) return std::nullopt;
                return Value(std::string(text));
            }
            case LUA_TTABLE: {
                std::size_t count = 0;
                if (isDictionary(count)) return Value(dictionary());
                return Value(array(count));
            }
            case LUA_TFUNCTION: {
                const int id = CCLuaBridge::retainLuaFunction(L_, -1, nullptr);
                retained_.push_back(id);
                return Value(static_cast<std::int64_t>(id));
            }
            default:  // userdata, threads, cdata: no object
                return std::nullopt;
        }
    }

    // The table on the top: true when a key is not a number; otherwise count is its size.
    bool isDictionary(std::size_t& count)
    {
        if (!lua_checkstack(L_, 3)) raise("the Lua stack cannot grow to convert a table");
        count = 0;
        lua_pushnil(L_);
        while (lua_next(L_, -2)) {
            if (lua_type(L_, -2) != LUA_TNUMBER) {
                lua_pop(L_, 2);
                return true;
            }
            ++count;
            lua_pop(L_, 1);
        }
        return false;
    }

    Dictionary dictionary()
    {
        Enter enter(*this);
        Dictionary out;
        lua_pushnil(L_);
        while (lua_next(L_, -2)) {
            // key at -2, value at -1
            std::string key;
            if (lua_type(L_, -2) == LUA_TSTRING) {
                size_t len = 0;
                const char* s = lua_tolstring(L_, -2, &len);
                key.assign(s, len);
                if (!isUtf8(key)) raise("dictionary key is not a UTF-8 text");
            } else if (lua_type(L_, -2) == LUA_TNUMBER) {
                lua_pushvalue(L_, -2);  // a copy, so the traversal's key stays a number
                size_t len = 0;
                const char* s = lua_tolstring(L_, -1, &len);
                key.assign(s, len);
                lua_pop(L_, 1);
            } else {
                raise(std::string("dictionary key must be a text or a number, not a ") + luaTypeName(L_, -2));
            }
            std::optional<Value> value = top();
            if (!value) raise("object for key '" + key + "' cannot be nil (a " + luaTypeName(L_, -1) + " has no object)");
            out.insert_or_assign(std::move(key), std::move(*value));
            lua_pop(L_, 1);
        }
        return out;
    }

    // The table on the top, whose count keys are all numbers: key k goes to position k - 1.
    // The keys must be exactly 1 to count, whatever order the traversal meets them in.
    Array array(std::size_t count)
    {
        Enter enter(*this);
        Array out(count);
        lua_pushnil(L_);
        while (lua_next(L_, -2)) {
            if (lua_type(L_, -2) != LUA_TNUMBER)
                raise(std::string("array index must be a number, not a ") + luaTypeName(L_, -2));
            const double k = lua_tonumber(L_, -2);
            if (!(k >= 1 && k <= static_cast<double>(count) && k == std::trunc(k))) {
                char reason[96];
                std::snprintf(reason, sizeof reason, "index %.14g beyond bounds [1 .. %zu] of an array", k, count);
                raise(reason);
            }
            std::optional<Value> value = top();
            if (!value)
                raise(std::string("array element cannot be nil (a ") + luaTypeName(L_, -1) + " has no object)");
            out[static_cast<std::size_t>(k) - 1] = std::move(*value);
            lua_pop(L_, 1);
        }
        return out;
    }

private:
    // Marks the table on the top as being converted for the lifetime of the guard.
    class Enter {
    public:
        explicit Enter(Conversion& c) : c_(c)
        {
            const void* table = lua_topointer(c.L_, -1);
            if (std::find(c.path_.begin(), c.path_.end(), table) != c.path_.end())
                raise("a table cannot contain itself");
            if (c.path_.size() >= static_cast<std::size_t>(kCCLuaBridgeMaxTableDepth))
                raise("tables nest deeper than " + std::to_string(kCCLuaBridgeMaxTableDepth) + " levels");
            // key, value and a key copy at this level
            if (!lua_checkstack(c.L_, 4)) raise("the Lua stack cannot grow to convert a table");
            c.path_.push_back(table);
        }
        ~Enter() { c_.path_.pop_back(); }
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;
    private:
        Conversion& c_;
    };

    lua_State* L_;
    std::vector<const void*> path_;
    std::vector<int> retained_;
};

// Runs one conversion; on failure the functions it retained are released and the stack is
// restored before rethrowing.
template <typename F>
auto convertOrRelease(lua_State* L, F&& f)
{
    const int top = lua_gettop(L);
    Conversion c(L);
    try {
        return f(c);
    } catch (const std::exception&) {  // not a Lua error: that one unwinds untouched
        lua_settop(L, top);
        c.releaseRetained();
        throw;
    }
}

bool isIntegerCode(char code, std::int64_t& lo, std::int64_t& hi)
{
    switch (code) {
        case 's': lo = INT16_MIN; hi = INT16_MAX; return true;
        case 'S': lo = 0; hi = UINT16_MAX; return true;
        case 'i': lo = INT32_MIN; hi = INT32_MAX; return true;
        case 'I': lo = 0; hi = UINT32_MAX; return true;
        case 'l': case 'q': lo = INT64_MIN; hi = INT64_MAX; return true;
        case 'L': case 'Q': lo = 0; hi = INT64_MAX; return true;
        default: return false;
    }
}

// The argument a value makes for a parameter of type code, or nullopt when its kind does not
// fit: objects (texts, tables, the null object) go to '@', numbers and booleans to BOOL,
// integer (within range, fractions truncated), float and double parameters.
std::optional<Value> argumentFor(char code, const Value& v)
{
    const bool isNumber = v.type() == Value::Type::Boolean || v.type() == Value::Type::Integer ||
                          v.type() == Value::Type::Real;
    if (code == '@') {
        if (isNumber) return std::nullopt;
        return v;
    }
    if (!isNumber) return std::nullopt;
    const double d = v.asBool() ? (*v.asBool() ? 1.0 : 0.0) : *v.asNumber();
    if (code == 'B' || code == 'c') return Value(v.asBool() ? *v.asBool() : d != 0);
    if (code == 'd') return Value(d);
    if (code == 'f') {
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return std::nullopt;
        return Value(static_cast<double>(static_cast<float>(d)));
    }
    std::int64_t lo = 0, hi = 0;
    if (!isIntegerCode(code, lo, hi)) return std::nullopt;
    if (const auto i = v.asInteger()) {
        if (*i < lo || *i > hi) return std::nullopt;
        return Value(*i);
    }
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    if (t < static_cast<double>(lo) || t >= static_cast<double>(hi) + 1.0) return std::nullopt;
    return Value(static_cast<std::int64_t>(t));
}

void pushNumberOrZero(lua_State* L, const Value& v)
{
    if (const auto b = v.asBool())
        lua_pushnumber(L, *b ? 1 : 0);
    else if (const auto i = v.asInteger())
        lua_pushnumber(L, static_cast<lua_Number>(*i));
    else
        lua_pushnumber(L, v.asReal().value_or(0));
}

bool truthOf(const Value& v)
{
    if (const auto b = v.asBool()) return *b;
    if (const auto d = v.asNumber()) return *d != 0;
    return false;
}

// The result by its type code: nothing, an object, a char (as a boolean), an int or a float.
// Every other code, BOOL and double among them, reaches the script as nil with one log line.
void pushResult(lua_State* L, char code, const rt::Slot& result)
{
    switch (code) {
        case 'v':
            lua_pushnil(L);
            return;
        case '@':
            CCLuaObjcBridge::pushValue(L, result);
            return;
        case 'c':
            lua_pushboolean(L, truthOf(result.value));
            return;
        case 'i':
        case 'f':
            pushNumberOrZero(L, result.value);
            return;
        default: {
            const char typeCode[2] = {code, '\0'};
            CCLog("not support return type = %s", typeCode);
            lua_pushnil(L);
        }
    }
}

std::string dataDescription(const plat::Data& data)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "<";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[data[i] >> 4];
        out += hex[data[i] & 0xF];
    }
    out += '>';
    return out;
}

void pushText(lua_State* L, const std::string& s)
{
    lua_pushlstring(L, s.data(), s.size());
}

}  // namespace

int CCLuaObjcBridge::luaopen_luaoc(lua_State* L)
{
    CCLuaBridge::setLuaState(L);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, callObjcStaticMethod);
    lua_setfield(L, -2, "callStaticMethod");
    lua_setglobal(L, "CCLuaObjcBridge");
    return 0;
}

std::optional<plat::Value> CCLuaObjcBridge::copyToObjc(lua_State* L)
{
    return convertOrRelease(L, [](Conversion& c) { return c.top(); });
}

plat::Dictionary CCLuaObjcBridge::checkDictionary(lua_State* L)
{
    return convertOrRelease(L, [](Conversion& c) { return c.dictionary(); });
}

plat::Array CCLuaObjcBridge::checkArray(lua_State* L)
{
    return convertOrRelease(L, [L](Conversion& c) {
        std::size_t count = 0;
        if (!lua_checkstack(L, 3)) raise("the Lua stack cannot grow to convert a table");
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++count;
            lua_pop(L, 1);
        }
        return c.array(count);
    });
}

void CCLuaObjcBridge::pushValue(lua_State* L, const plat::Value* value)
{
    if (!value) {
        lua_pushnil(L);
        return;
    }
    switch (value->type()) {
        case Value::Type::Null:
            lua_pushliteral(L, "<null>");  // the null object's description
            return;
        case Value::Type::Boolean:
            lua_pushboolean(L, *value->asBool());
            return;
        case Value::Type::Integer:
        case Value::Type::Real:
            lua_pushnumber(L, *value->asNumber());
            return;
        case Value::Type::Text:
            pushText(L, *value->asText());
            return;
        case Value::Type::Data:
            pushText(L, dataDescription(*value->asData()));
            return;
        case Value::Type::Dictionary: {
            const Dictionary& d = *value->asDictionary();
            lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(d.size(), INT32_MAX)));
            if (!lua_checkstack(L, 3)) {
                CCLog("a returned dictionary nests too deeply to reach the script; it arrives empty");
                return;
            }
            for (const auto& [key, element] : d) {
                pushText(L, key);
                pushValue(L, &element);
                lua_rawset(L, -3);
            }
            return;
        }
        case Value::Type::Array: {
            const Array& a = *value->asArray();
            lua_createtable(L, static_cast<int>(std::min<std::size_t>(a.size(), INT32_MAX)), 0);
            if (!lua_checkstack(L, 2)) {
                CCLog("a returned array nests too deeply to reach the script; it arrives empty");
                return;
            }
            int index = 0;
            for (const Value& element : a) {
                pushValue(L, &element);
                lua_rawseti(L, -2, ++index);
            }
            return;
        }
    }
    lua_pushnil(L);
}

void CCLuaObjcBridge::pushValue(lua_State* L, const plat::rt::Slot& object)
{
    if (object.object) {
        char description[160];
        const rt::Class* cls = object.object->cls;
        std::snprintf(description, sizeof description, "<%s: %p>", cls ? cls->name().c_str() : "Object",
                      static_cast<const void*>(object.object.get()));
        lua_pushstring(L, description);
        return;
    }
    pushValue(L, object.value.isNull() ? nullptr : &object.value);
}

int CCLuaObjcBridge::callObjcStaticMethod(lua_State* L)
{
    const int top = lua_gettop(L);
    auto fail = [L, top](int code) {
        lua_settop(L, top);
        lua_pushboolean(L, 0);
        lua_pushinteger(L, code);
        return 2;
    };

    if (top != 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2)) return fail(kCCLuaBridgeErrorInvalidParameters);
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    const std::string className(s, len);
    s = lua_tolstring(L, 2, &len);
    const std::string methodName(s, len);

    const rt::Class* cls = isUtf8(className) ? rt::findClass(className) : nullptr;
    if (!cls) return fail(kCCLuaBridgeErrorClassNotFound);

    const bool withTable = lua_istable(L, 3);
    const std::string selector = withTable ? methodName + ":" : methodName;
    if (selector.empty() || selector.find('\0') != std::string::npos || !isUtf8(selector))
        return fail(kCCLuaBridgeErrorMethodNotFound);

    const rt::Method* method = cls->classMethod(selector);
    if (!method || !method->impl) return fail(kCCLuaBridgeErrorMethodSignature);
    const rt::MethodSignature& signature = method->signature;

    // From here on the platform may raise; the answer is then false and -4.
    std::string exception;
    Conversion conversion(L);
    bool invoked = false;
    try {
        rt::Invocation invocation;
        if (withTable) {
            lua_pushvalue(L, 3);
            std::optional<Value> argument = conversion.top();
            lua_settop(L, top);
            if (argument->asDictionary()) {
                // one dictionary argument, whatever the method's parameter count
                if (signature.params.empty() || signature.params[0] != '@') {
                    CCLog("Argument 1 does not fit type %c in %s~", signature.params.empty() ? 'v' : signature.params[0],
                          methodName.c_str());
                    conversion.releaseRetained();
                    return fail(kCCLuaBridgeErrorInvalidParameters);
                }
                invocation.args.push_back(rt::Slot{std::move(*argument), nullptr});
            } else {
                Array& elements = *argument->asArray();
                const std::size_t parts = rt::argumentCount(methodName) + 1;
                if (elements.size() != parts) {
                    CCLog(elements.size() < parts ? "Arguments are too much in %s~" : "Arguments are too less in %s~",
                          methodName.c_str());
                    conversion.releaseRetained();
                    return fail(kCCLuaBridgeErrorInvalidParameters);
                }
                for (std::size_t k = 0; k < elements.size(); ++k) {
                    const char code = signature.params[k];
                    std::optional<Value> fitted = argumentFor(code, elements[k]);
                    if (!fitted) {
                        CCLog("Argument %zu does not fit type %c in %s~", k + 1, code, methodName.c_str());
                        conversion.releaseRetained();
                        return fail(kCCLuaBridgeErrorInvalidParameters);
                    }
                    invocation.args.push_back(rt::Slot{std::move(*fitted), nullptr});
                }
            }
        }
        invoked = true;
        if (!rt::sendClass(cls->name(), selector, invocation)) return fail(kCCLuaBridgeErrorMethodSignature);
        lua_settop(L, top);
        lua_pushboolean(L, 1);
        pushResult(L, signature.result, invocation.result);
        return 2;
    } catch (const rt::Exception& e) {
        exception = e.what();
    } catch (const std::exception& e) {
        exception = e.what();
    }
    if (!invoked) conversion.releaseRetained();
    CCLog("EXCEPTION THROW: %s", exception.c_str());
    return fail(kCCLuaBridgeErrorExceptionOccurred);
}

NS_CC_END
