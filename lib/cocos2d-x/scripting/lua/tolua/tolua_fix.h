#pragma once
// Glue between tolua++ and the engine's reference counting, and the table of script
// functions held by native code (handler ids).
//
// Ownership: a Lua userdata for a CCObject holds exactly one reference. Pushing an object
// that has no live userdata creates one and retains the object; pushing it again while that
// userdata lives gives the same userdata and no new reference; collecting the userdata
// (or closing the Lua state) releases the reference.
#include "tolua++.h"

namespace cocos2d {
class CCObject;
}

// Creates the registry tables used below. Called once per Lua state, before any push.
void toluafix_open(lua_State* L);

// Pushes an engine object as a userdata of the tolua++ type `type` (nil for NULL). ptr is the
// object as the binding's class (what tolua_tousertype gives back), obj the same object as
// CCObject (the reference the userdata holds).
void toluafix_pushusertype_ccobject(lua_State* L, void* ptr, cocos2d::CCObject* obj, const char* type);

// The same for an object whose class pointer is its CCObject pointer.
void toluafix_pushusertype_ccobject(lua_State* L, cocos2d::CCObject* obj, const char* type);

// Typed form for bindings: converts both pointers correctly.
template <class T>
inline void toluafix_pushobject(lua_State* L, T* obj, const char* type)
{
    toluafix_pushusertype_ccobject(L, static_cast<void*>(obj), obj, type);
}

// The engine's form: uid and p_refid are the object's id fields; *p_refid is set to uid to
// mark the object as known to scripts. ptr is the object as its binding type.
int toluafix_pushusertype_ccobject(lua_State* L, int uid, int* p_refid, void* ptr, const char* type);

// Script function handlers. ref_function keeps the function at stack index lo and returns
// its handler id (> 0), or 0 when the value is not a function. get pushes the function (nil
// when unknown). remove forgets it; 0 and unknown ids are ignored.
int toluafix_ref_function(lua_State* L, int lo, int def);
void toluafix_get_function_by_refid(lua_State* L, int refid);
void toluafix_remove_function_by_refid(lua_State* L, int refid);

// tolua++-style check that the value at lo is a function (for bindings taking handlers).
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

// Number of userdata that currently hold a reference (for tests).
int toluafix_owned_count(lua_State* L);
