#pragma once
// Scripts call native class methods by name:
//     local ok, ret = CCLuaObjcBridge.callStaticMethod(className, methodName, args)
// args nil (or any non-table) calls `methodName` with no argument; a table with a key that is
// not a number calls `methodName:` with that table as one dictionary; any other table calls
// `methodName:` with its elements as positional arguments, one per part of the name. The
// answer is true and the result, or false and an error code (kCCLuaBridgeError*); a failed call
// never raises a script error. Results cross by the method's result type: none gives nil, an
// object its script value (pushValue), a char a boolean, an int or a float a number; any other
// type, BOOL among them, gives nil and the log line "not support return type = <code>".
// Main thread only.
#include <optional>

extern "C" {
#include "lua.h"
}

#include "CCLuaBridge.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/base/Value.h"

NS_CC_BEGIN

enum {
    kCCLuaBridgeErrorInvalidParameters = -1,   // argument count, types or positional count
    kCCLuaBridgeErrorClassNotFound = -2,
    kCCLuaBridgeErrorMethodNotFound = -3,      // the name gives no method identifier
    kCCLuaBridgeErrorExceptionOccurred = -4,   // the platform raised an exception
    kCCLuaBridgeErrorMethodSignature = -5,     // the class has no class method of that name
};

// Tables nest at most this many levels deep (the argument table itself is level 1).
constexpr int kCCLuaBridgeMaxTableDepth = 64;

class CCLuaObjcBridge : public CCLuaBridge {
public:
    // Records L as the registry's state and sets the global table "CCLuaObjcBridge" with
    // its function "callStaticMethod". Call once for each new state; leaves the stack as is.
    static int luaopen_luaoc(lua_State* L);

    // The script function callStaticMethod: reads its arguments, always answers two values.
    static int callObjcStaticMethod(lua_State* L);

    // The value on the top of the stack as a platform object (not popped); nullopt for a value
    // that has no object (userdata, thread). "__nil__" and nil give the null object. Integral
    // numbers become integers, others reals. A function is retained in the registry and
    // becomes its id. Throws plat::rt::Exception for a table that cannot be converted (one
    // that contains itself, nests too deeply, has a key that is neither text nor number, a
    // value without object, or an array with a hole); the functions it retained are
    // released again and the stack is as it was when it throws.
    static std::optional<plat::Value> copyToObjc(lua_State* L);

    // The table on the top of the stack as a dictionary (keys as texts) or an array (key k at
    // position k - 1). Throw as copyToObjc.
    static plat::Dictionary checkDictionary(lua_State* L);
    static plat::Array checkArray(lua_State* L);

    // Pushes an object as a script value: nullptr gives nil; booleans, numbers and texts their
    // script values; dictionaries and arrays new tables; anything else its description text.
    static void pushValue(lua_State* L, const plat::Value* value);
    // A method's object result: its runtime object (as its description) or its value; a null
    // value means no object (nil).
    static void pushValue(lua_State* L, const plat::rt::Slot& object);
};

NS_CC_END
