#include "LuaCocos2d.h"

#include <memory>

#include "CCFileUtils.h"
#include "CCObject.h"
#include "tolua_fix.h"

using namespace cocos2d;

namespace {

void registerTypes(lua_State* tolua_S)
{
    tolua_usertype(tolua_S, "CCObject");
    tolua_usertype(tolua_S, "CCFileUtils");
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

// CCFileUtils: the shared instance lives outside the script's reach (never collected).
int tolua_CCFileUtils_sharedFileUtils(lua_State* tolua_S)
{
    tolua_Error err;
    if (!tolua_isusertable(tolua_S, 1, "CCFileUtils", 0, &err) || !tolua_isnoobj(tolua_S, 2, &err)) {
        tolua_error(tolua_S, "#ferror in function 'sharedFileUtils'.", &err);
        return 0;
    }
    tolua_pushusertype(tolua_S, CCFileUtils::sharedFileUtils(), "CCFileUtils");
    return 1;
}

int tolua_CCFileUtils_fullPathForFilename(lua_State* tolua_S)
{
    tolua_Error err;
    if (!tolua_isusertype(tolua_S, 1, "CCFileUtils", 0, &err) || !tolua_isstring(tolua_S, 2, 0, &err) ||
        !tolua_isnoobj(tolua_S, 3, &err)) {
        tolua_error(tolua_S, "#ferror in function 'fullPathForFilename'.", &err);
        return 0;
    }
    auto* self = static_cast<CCFileUtils*>(tolua_tousertype(tolua_S, 1, nullptr));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'fullPathForFilename'", nullptr);
    const std::string path = self->fullPathForFilename(tolua_tostring(tolua_S, 2, nullptr));
    tolua_pushcppstring(tolua_S, path);
    return 1;
}

// A scrambled data file as text (up to its first NUL byte), or nil when it cannot be read.
int tolua_CCFileUtils_getCrytoFileData(lua_State* tolua_S)
{
    tolua_Error err;
    if (!tolua_isusertype(tolua_S, 1, "CCFileUtils", 0, &err) || !tolua_isstring(tolua_S, 2, 0, &err) ||
        !tolua_isnoobj(tolua_S, 3, &err)) {
        tolua_error(tolua_S, "#ferror in function 'getCrytoFileData'.", &err);
        return 0;
    }
    auto* self = static_cast<CCFileUtils*>(tolua_tousertype(tolua_S, 1, nullptr));
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'getCrytoFileData'", nullptr);
    // Released before anything can raise a script error.
    std::unique_ptr<unsigned char[]> data(self->getCrytoFileData(tolua_tostring(tolua_S, 2, nullptr)));
    if (data) {
        lua_pushstring(tolua_S, reinterpret_cast<const char*>(data.get()));
    } else {
        lua_pushnil(tolua_S);
    }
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
    tolua_cclass(tolua_S, "CCFileUtils", "CCFileUtils", "", nullptr);
    tolua_beginmodule(tolua_S, "CCFileUtils");
    tolua_function(tolua_S, "sharedFileUtils", tolua_CCFileUtils_sharedFileUtils);
    tolua_function(tolua_S, "fullPathForFilename", tolua_CCFileUtils_fullPathForFilename);
    tolua_function(tolua_S, "getCrytoFileData", tolua_CCFileUtils_getCrytoFileData);
    tolua_endmodule(tolua_S);
    tolua_endmodule(tolua_S);
    return 1;
}
