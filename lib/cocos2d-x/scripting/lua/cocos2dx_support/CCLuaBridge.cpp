// Retained functions are kept in three tables under one key of the state's registry:
// function -> id, id -> function and id -> count. Ids are process-wide and never reused while
// a function of the same state still holds them.
#include "CCLuaBridge.h"

#include <climits>

NS_CC_BEGIN

namespace {

lua_State* s_luaState = nullptr;
int s_nextFunctionId = 0;

char s_tablesKey;    // address used as the registry key of the three tables
char s_sentinelKey;  // address of the registry key of the close sentinel

enum { kFunctionToId = 1, kIdToFunction = 2, kIdToCount = 3 };

// Pushes the tables' holder of L, creating it on first use.
void pushTables(lua_State* L)
{
    lua_pushlightuserdata(L, &s_tablesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, 3, 0);
    for (int i = kFunctionToId; i <= kIdToCount; ++i) {
        lua_newtable(L);
        lua_rawseti(L, -2, i);
    }
    lua_pushlightuserdata(L, &s_tablesKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The count of id (holder on the top of the stack), 0 when unknown.
int countOf(lua_State* L, int id)
{
    lua_rawgeti(L, -1, kIdToCount);
    lua_rawgeti(L, -1, id);
    const int count = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 2);
    return count;
}

int onStateClosed(lua_State* L)
{
    if (s_luaState == L) s_luaState = nullptr;
    return 0;
}

}  // namespace

void CCLuaBridge::setLuaState(lua_State* L)
{
    s_luaState = L;
    if (!L) return;
    // A userdata held by the registry is collected when the state closes: its finaliser
    // forgets the state so no by-id call reaches freed memory.
    lua_pushlightuserdata(L, &s_sentinelKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) return;
    lua_pushlightuserdata(L, &s_sentinelKey);
    lua_newuserdata(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, onStateClosed);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

lua_State* CCLuaBridge::getLuaState()
{
    return s_luaState;
}

int CCLuaBridge::retainLuaFunction(lua_State* L, int functionIndex, int* retainCountReturn)
{
    if (retainCountReturn) *retainCountReturn = 0;
    if (!L || !lua_isfunction(L, functionIndex)) return 0;
    const int fn = functionIndex < 0 && functionIndex > LUA_REGISTRYINDEX
                       ? lua_gettop(L) + functionIndex + 1
                       : functionIndex;
    lua_checkstack(L, 4);
    pushTables(L);
    const int tables = lua_gettop(L);

    lua_rawgeti(L, tables, kFunctionToId);
    lua_pushvalue(L, fn);
    lua_rawget(L, -2);
    int id = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 2);

    if (id == 0) {
        // A fresh id; after wrapping round, skip ids still held in this state.
        lua_rawgeti(L, tables, kIdToFunction);
        do {
            s_nextFunctionId = s_nextFunctionId == INT_MAX ? 1 : s_nextFunctionId + 1;
            lua_rawgeti(L, -1, s_nextFunctionId);
            const bool taken = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!taken) break;
        } while (true);
        id = s_nextFunctionId;
        lua_pushvalue(L, fn);
        lua_rawseti(L, -2, id);
        lua_pop(L, 1);

        lua_rawgeti(L, tables, kFunctionToId);
        lua_pushvalue(L, fn);
        lua_pushinteger(L, id);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }

    const int count = countOf(L, id) + 1;
    lua_rawgeti(L, tables, kIdToCount);
    lua_pushinteger(L, count);
    lua_rawseti(L, -2, id);
    lua_settop(L, tables - 1);
    if (retainCountReturn) *retainCountReturn = count;
    return id;
}

int CCLuaBridge::releaseLuaFunctionById(int functionId)
{
    return releaseLuaFunctionById(s_luaState, functionId);
}

int CCLuaBridge::releaseLuaFunctionById(lua_State* L, int functionId)
{
    if (!L || functionId <= 0) return 0;
    lua_checkstack(L, 4);
    pushTables(L);
    const int tables = lua_gettop(L);
    int count = countOf(L, functionId);
    if (count > 0) {
        --count;
        lua_rawgeti(L, tables, kIdToCount);
        if (count > 0)
            lua_pushinteger(L, count);
        else
            lua_pushnil(L);
        lua_rawseti(L, -2, functionId);
        lua_pop(L, 1);
        if (count == 0) {
            lua_rawgeti(L, tables, kIdToFunction);
            lua_rawgeti(L, -1, functionId);  // the function
            lua_pushnil(L);
            lua_rawseti(L, -3, functionId);
            lua_rawgeti(L, tables, kFunctionToId);
            lua_insert(L, -2);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, tables - 1);
    return count;
}

int CCLuaBridge::pushLuaFunctionById(int functionId)
{
    lua_State* L = s_luaState;
    if (!L) return 0;
    lua_checkstack(L, 3);
    pushTables(L);
    lua_rawgeti(L, -1, kIdToFunction);
    lua_rawgeti(L, -1, functionId);
    lua_replace(L, -3);
    lua_pop(L, 1);
    return lua_isfunction(L, -1) ? 1 : 0;
}

int CCLuaBridge::getLuaFunctionRetainCount(int functionId)
{
    lua_State* L = s_luaState;
    if (!L) return 0;
    lua_checkstack(L, 3);
    pushTables(L);
    const int count = countOf(L, functionId);
    lua_pop(L, 1);
    return count;
}

NS_CC_END
