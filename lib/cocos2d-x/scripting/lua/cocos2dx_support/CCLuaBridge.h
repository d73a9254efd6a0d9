#pragma once
// The registry of script functions that native code holds. A function handed to native code
// (through the Objective-C bridge's argument conversion) is retained under an integer id; the
// holder pushes it by id when it wants to call it and releases the id when it is done. The
// functions live in the Lua state's own registry, so closing the state drops them all.
// Main thread only.
extern "C" {
#include "lua.h"
}

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCLuaBridge {
public:
    // The state whose functions the by-id calls reach (recorded by luaopen_luaoc). Closing
    // that state forgets it, so the by-id calls never touch a closed state.
    static void setLuaState(lua_State* L);
    static lua_State* getLuaState();

    // Retains the function at functionIndex of L and answers its id (> 0); a function that is
    // already retained keeps its id and gains one count. retainCountReturn, when given,
    // receives the count after the call. A value that is not a function answers 0.
    static int retainLuaFunction(lua_State* L, int functionIndex, int* retainCountReturn);

    // Drops one count of an id on the recorded state; at zero the function is forgotten.
    // Answers the count left (0 also for an unknown id or without a state).
    static int releaseLuaFunctionById(int functionId);
    // The same on a given state (code that converted values on a state it did not record).
    static int releaseLuaFunctionById(lua_State* L, int functionId);

    // Pushes the function of that id onto the recorded state, or nil when the id is unknown;
    // answers 1 when a function was pushed. Without a recorded state nothing is pushed.
    static int pushLuaFunctionById(int functionId);

    // The count of an id on the recorded state, 0 when unknown.
    static int getLuaFunctionRetainCount(int functionId);
};

NS_CC_END
