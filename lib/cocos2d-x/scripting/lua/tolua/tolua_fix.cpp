#include "tolua_fix.h"

#include <climits>
#include <cstdlib>

#include "CCObject.h"

using cocos2d::CCObject;

namespace {

// Registry keys: addresses unique to this file.
char s_ownedKey;      // weak-keyed table: userdata -> lightuserdata(CCObject*) it holds a reference to
char s_functionsKey;  // table: handler id -> function
// Handler ids are unique for the whole process, not per state: an id kept by an engine
// object across a restart of the Lua state must never name a function of the new state.
int s_lastHandlerId = 0;

void pushRegistryTable(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// __gc of every CCObject type: gives back the reference this userdata holds.
int ccobjectCollect(lua_State* L)
{
    if (!lua_isuserdata(L, 1)) return 0;
    pushRegistryTable(L, &s_ownedKey);
    if (!lua_istable(L, -1)) {  // the state is being set up or torn down oddly: hold on
        lua_pop(L, 1);
        return 0;
    }
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    auto* obj = static_cast<CCObject*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (obj) {
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        lua_rawset(L, -3);
        void** slot = static_cast<void**>(lua_touserdata(L, 1));
        if (slot) *slot = nullptr;
    }
    lua_pop(L, 1);
    if (obj) obj->release();
    return 0;
}

}  // namespace

void toluafix_open(lua_State* L)
{
    lua_pushlightuserdata(L, &s_ownedKey);
    lua_newtable(L);
    lua_newtable(L);  // its metatable: weak keys
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, &s_functionsKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void toluafix_pushusertype_ccobject(lua_State* L, CCObject* obj, const char* type)
{
    toluafix_pushusertype_ccobject(L, static_cast<void*>(obj), obj, type);
}

void toluafix_pushusertype_ccobject(lua_State* L, void* ptr, CCObject* obj, const char* type)
{
    if (!ptr || !obj || !type) {
        lua_pushnil(L);
        return;
    }
    tolua_pushusertype(L, ptr, type);
    if (!lua_isuserdata(L, -1)) return;  // unknown type: tolua pushed nil

    // Make sure the userdata's class gives its reference back when collected.
    if (lua_getmetatable(L, -1)) {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, -2);
        const bool ours = lua_tocfunction(L, -1) == ccobjectCollect;
        lua_pop(L, 1);
        if (!ours) {
            lua_pushliteral(L, "__gc");
            lua_pushcfunction(L, ccobjectCollect);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }

    pushRegistryTable(L, &s_ownedKey);
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    const bool owned = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!owned) {
        lua_pushvalue(L, -2);
        lua_pushlightuserdata(L, obj);
        lua_rawset(L, -3);
        obj->retain();
    }
    lua_pop(L, 1);
}

int toluafix_pushusertype_ccobject(lua_State* L, int uid, int* p_refid, void* ptr, const char* type)
{
    if (!ptr) {
        lua_pushnil(L);
        return -1;
    }
    if (p_refid) *p_refid = uid ? uid : 1;
    toluafix_pushusertype_ccobject(L, static_cast<CCObject*>(ptr), type);
    return 0;
}

int toluafix_ref_function(lua_State* L, int lo, int def)
{
    (void)def;
    if (!lua_isfunction(L, lo)) return 0;
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    if (s_lastHandlerId == INT_MAX) s_lastHandlerId = 0;  // main thread only; wraps after 2^31 handlers
    const int refid = ++s_lastHandlerId;

    pushRegistryTable(L, &s_functionsKey);
    lua_pushinteger(L, refid);
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return refid;
}

void toluafix_get_function_by_refid(lua_State* L, int refid)
{
    pushRegistryTable(L, &s_functionsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void toluafix_remove_function_by_refid(lua_State* L, int refid)
{
    if (refid == 0) return;
    pushRegistryTable(L, &s_functionsKey);
    if (lua_istable(L, -1)) {
        lua_pushinteger(L, refid);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (lua_gettop(L) >= std::abs(lo) && lua_isfunction(L, lo)) return 1;
    if (def && lua_isnoneornil(L, lo)) return 1;
    err->index = lo;
    err->array = 0;
    err->type = type;
    return 0;
}

int toluafix_owned_count(lua_State* L)
{
    pushRegistryTable(L, &s_ownedKey);
    int n = 0;
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            ++n;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return n;
}
