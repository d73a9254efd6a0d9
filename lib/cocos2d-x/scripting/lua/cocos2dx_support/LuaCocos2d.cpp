#include "LuaCocos2d.h"

#include "CCObject.h"
#include "tolua_fix.h"

using namespace cocos2d;

namespace {

void registerTypes(lua_State* tolua_S)
{
    tolua_usertype(tolua_S, "CCObject");
}

int tolua_CCObject_retainCount(lua_State* tolua_S)
{
    tolua_Error err;
    if (!tolua_isusertype(tolua_S, 1, "CCObject", 0, &err) || !tolua_isnoobj(tolua_S, 2, &err)) {
        tolua_error(tolua_S, "#ferror in function 'retainCount'.", &err);
        return 0;
    }
    auto* self = static_cast<CCObject*>(tolua_tousertype(tolua_S, 1, nullptr));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'retainCount'", nullptr);
    tolua_pushnumber(tolua_S, static_cast<lua_Number>(self->retainCount()));
    return 1;
}

}  // namespace

int tolua_Cocos2d_open(lua_State* tolua_S)
{
    tolua_open(tolua_S);
    registerTypes(tolua_S);
    tolua_module(tolua_S, nullptr, 0);
    tolua_beginmodule(tolua_S, nullptr);
    tolua_cclass(tolua_S, "CCObject", "CCObject", "", nullptr);
    tolua_beginmodule(tolua_S, "CCObject");
    tolua_function(tolua_S, "retainCount", tolua_CCObject_retainCount);
    tolua_endmodule(tolua_S);
    tolua_endmodule(tolua_S);
    return 1;
}
