/*
 * Passes script calls on to the native LocalNotification object. The open function registers three
 * handlers; a script fetches the shared object through the first and then calls send or cancel on
 * it. Each handler checks its stack slots before it reads them or touches the object.
 */
#include "LuaLocalNotification.h"

#include "LocalNotification.h"
#include "LuaBindingSupport.h"

using cocos2d::extension::LocalNotification;
using luabinding::Args;

namespace {

int tolua_LocalNotification_sharedLocalNotification(lua_State* tolua_S)
{
    // Slot 1 holds the class table, as in a colon call on the class, so the first free slot is 2.
    Args args(tolua_S);
    if (!args.table(1, "LocalNotification").end(2).ok()) return args.fail("sharedLocalNotification");
    // Pushed without handing ownership to Lua, so collecting the script's reference does not
    // delete the object.
    tolua_pushusertype(tolua_S, LocalNotification::sharedLocalNotification(), "LocalNotification");
    return 1;
}

int tolua_LocalNotification_send(lua_State* tolua_S)
{
    // Slot 1 is the object and slots 2 to 7 the six arguments, hence the end at 8.
    auto* self = Args(tolua_S)
                     .self("LocalNotification").num(2).str(3).num(4).num(5).num(6).num(7).end(8)
                     .selfAs<LocalNotification>("send");
    if (!self) return 0;
    const unsigned int delay = luabinding::unsignedAt(tolua_S, 2);
    // Lua owns these characters; they stay valid because slot 3 remains on the stack until the
    // return.
    const char* text = tolua_tostring(tolua_S, 3, nullptr);
    const int type = luabinding::intAt(tolua_S, 4);
    const int id = luabinding::intAt(tolua_S, 5);
    const int hour = luabinding::intAt(tolua_S, 6);
    const int minute = luabinding::intAt(tolua_S, 7);
    self->send(delay, text, type, id, hour, minute);
    tolua_pushstring(tolua_S, text);
    return 1;
}

int tolua_LocalNotification_cancel(lua_State* tolua_S)
{
    auto* self = Args(tolua_S).self("LocalNotification").num(2).num(3).end(4).selfAs<LocalNotification>("cancel");
    if (!self) return 0;
    self->cancel(luabinding::intAt(tolua_S, 2), luabinding::intAt(tolua_S, 3));
    return 0;
}

}  // namespace

int tolua_LocalNotification_open(lua_State* tolua_S)
{
    luabinding::openProcessWideClass(tolua_S, "LocalNotification",
                                     {{"sharedLocalNotification", tolua_LocalNotification_sharedLocalNotification},
                                      {"send", tolua_LocalNotification_send},
                                      {"cancel", tolua_LocalNotification_cancel}});
    return 1;
}
