// tolua++ bindings of the engine additions. Overloads follow tolua++'s chain: each form
// checks its arguments and falls back to the next shorter form; the last one raises
// "#ferror in function '<name>'." A null self raises "invalid 'self' in function '<name>'".
// Engine objects are pushed through tolua_fix (a userdata holds one reference).
#include "LuaCocos2dAdditions.h"

#include <initializer_list>

#include "CCAction.h"
#include "CCArmature.h"
#include "CCArmatureDataManager.h"
#include "CCEditBox.h"
#include "CCGeometry.h"
#include "CCGraySprite.h"
#include "CCLinkPosition.h"
#include "CCNode.h"
#include "CCSpriteFrame.h"
#include "CCTexture2D.h"
#include "CCTextureCache.h"
#include "LuaBindingSupport.h"
#include "tolua_fix.h"

using namespace cocos2d;
using namespace cocos2d::extension;

namespace {

using luabinding::Args;
using luabinding::floatAt;
using luabinding::objectAt;
using luabinding::raiseInvalidSelf;
using luabinding::raiseMismatch;

// ---- CCRect (only when the core bindings have none)

int collectRect(lua_State* L)
{
    // Counterpart of lua_CCRectMake, which allocates the rectangle with new. It is registered
    // together with that function or not at all.
    delete static_cast<CCRect*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

int lua_CCRectMake(lua_State* L)
{
    // The checks stop at the first failure, so err describes the earliest wrong argument and that
    // is the one raiseMismatch reports.
    tolua_Error err{};
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isnumber(L, 4, 0, &err) || !tolua_isnoobj(L, 5, &err))
        return raiseMismatch(L, "CCRectMake", &err);
    // Allocated after the argument checks, so a call with wrong arguments has nothing to free.
    CCRect* rect = new CCRect(floatAt(L, 1), floatAt(L, 2), floatAt(L, 3), floatAt(L, 4));
    tolua_pushusertype(L, rect, "CCRect");
    // Makes Lua the owner of the rectangle; without it collectRect would not run and the rectangle
    // would leak.
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// ---- CCTextureCache

int lua_CCTextureCache_sharedTextureCache(lua_State* L)
{
    // Index 1 must be the class table, as in CCTextureCache:sharedTextureCache(), and nothing may
    // follow it.
    tolua_Error err{};
    if (!tolua_isusertable(L, 1, "CCTextureCache", 0, &err) || !tolua_isnoobj(L, 2, &err))
        return raiseMismatch(L, "sharedTextureCache", &err);
    toluafix_pushobject(L, CCTextureCache::sharedTextureCache(), "CCTextureCache");
    return 1;
}

// addETCImage(path) and addImage(path): the texture, nil when it cannot be loaded.
int textureCacheAdd(lua_State* L, const char* name, CCTexture2D* (CCTextureCache::*add)(const char*))
{
    // The shared body of both loaders. `name` is used for error messages only, and `add` decides
    // which engine method runs, so the two have to be passed as a matching pair.
    CCTextureCache* self = Args(L).self("CCTextureCache").str(2).end(3).selfAs<CCTextureCache>(name);
    if (!self) return 0;
    // `->*` calls the chosen member on self. The cache may return a texture it already holds; the
    // push then adds the script's reference to that same object.
    toluafix_pushobject(L, (self->*add)(tolua_tostring(L, 2, nullptr)), "CCTexture2D");
    return 1;
}

int lua_CCTextureCache_addETCImage(lua_State* L)
{
    // The member must have exactly the signature in textureCacheAdd's parameter, taking a const
    // char* and returning a CCTexture2D*. That type also picks the right overload if the engine
    // has several.
    return textureCacheAdd(L, "addETCImage", &CCTextureCache::addETCImage);
}

int lua_CCTextureCache_addImage(lua_State* L)
{
    return textureCacheAdd(L, "addImage", &CCTextureCache::addImage);
}

// ---- CCGraySprite

void pushGray(lua_State* L, CCGraySprite* sprite)
{
    toluafix_pushusertype_ccobject(L, sprite ? static_cast<int>(sprite->m_uID) : -1,
                                   sprite ? &sprite->m_nLuaID : nullptr, static_cast<void*>(sprite), "CCGraySprite");
}

// create(), then create(file) falling back to it, then create(file, rect) falling back to
// create(file).
int lua_CCGraySprite_create00(lua_State* L)
{
    // The shortest form ends the chain, so it is the one that raises. Its complaint refers to the
    // empty argument list even if the script meant one of the longer forms.
    tolua_Error err{};
    if (!tolua_isusertable(L, 1, "CCGraySprite", 0, &err) || !tolua_isnoobj(L, 2, &err)) return raiseMismatch(L, "create", &err);
    pushGray(L, CCGraySprite::create());
    return 1;
}

int lua_CCGraySprite_create01(lua_State* L)
{
    Args args(L);
    // The failed check leaves the stack as it was, so the next form sees the same arguments. The
    // mismatch found here is dropped, not raised.
    if (!args.table(1, "CCGraySprite").str(2).end(3).ok()) return lua_CCGraySprite_create00(L);
    pushGray(L, CCGraySprite::create(tolua_tostring(L, 2, nullptr)));
    return 1;
}

int lua_CCGraySprite_create02(lua_State* L)
{
    Args args(L);
    // Entry point of the chain. create("a.png") fails here for want of a CCRect at index 3 and
    // matches create01; create(true) fails here and in create01, and create00 then raises because
    // index 2 is not empty.
    if (!args.table(1, "CCGraySprite").str(2).object(3, "CCRect").end(4).ok()) return lua_CCGraySprite_create01(L);
    const CCRect* rect = objectAt<CCRect>(L, 3);
    pushGray(L, CCGraySprite::create(tolua_tostring(L, 2, nullptr), *rect));
    return 1;
}

int lua_CCGraySprite_createWithTexture00(lua_State* L)
{
    Args args(L);
    // Last form of its chain: it raises where lua_CCGraySprite_createWithTexture01 falls back. The
    // texture has to be typed CCTexture2D, which is how addImage and addETCImage push it.
    if (!args.table(1, "CCGraySprite").object(2, "CCTexture2D").end(3).ok()) return args.fail("createWithTexture");
    pushGray(L, CCGraySprite::createWithTexture(objectAt<CCTexture2D>(L, 2)));
    return 1;
}

int lua_CCGraySprite_createWithTexture01(lua_State* L)
{
    Args args(L);
    // With a rectangle at index 3 this form applies; with the texture alone the check fails and
    // the shorter form takes the call.
    if (!args.table(1, "CCGraySprite").object(2, "CCTexture2D").object(3, "CCRect").end(4).ok())
        return lua_CCGraySprite_createWithTexture00(L);
    const CCRect* rect = objectAt<CCRect>(L, 3);
    pushGray(L, CCGraySprite::createWithTexture(objectAt<CCTexture2D>(L, 2), *rect));
    return 1;
}

int lua_CCGraySprite_createWithSpriteFrame(lua_State* L)
{
    Args args(L);
    // A single form with no fallback, so a mismatch is raised at once. The frame is an object
    // here; a frame's name goes to createWithSpriteFrameName.
    if (!args.table(1, "CCGraySprite").object(2, "CCSpriteFrame").end(3).ok()) return args.fail("createWithSpriteFrame");
    pushGray(L, CCGraySprite::createWithSpriteFrame(objectAt<CCSpriteFrame>(L, 2)));
    return 1;
}

int lua_CCGraySprite_createWithSpriteFrameName(lua_State* L)
{
    Args args(L);
    // A method of its own and not an overload of createWithSpriteFrame, so a wrong type is
    // reported under the name the script used.
    if (!args.table(1, "CCGraySprite").str(2).end(3).ok()) return args.fail("createWithSpriteFrameName");
    pushGray(L, CCGraySprite::createWithSpriteFrameName(tolua_tostring(L, 2, nullptr)));
    return 1;
}

// ---- CCLinkPosition and actions on nodes

int lua_CCLinkPosition_create(lua_State* L)
{
    Args args(L);
    // CCLinkPosition is bound below as a subclass of CCAction, so the object made here for a node
    // can be handed to runAction.
    if (!args.table(1, "CCLinkPosition").object(2, "CCNode").end(3).ok()) return args.fail("create");
    toluafix_pushobject(L, CCLinkPosition::create(objectAt<CCNode>(L, 2)), "CCLinkPosition");
    return 1;
}

int lua_CCNode_runAction(lua_State* L)
{
    // Accepts objects whose bound class descends from CCAction, which is why the inheritance given
    // to bindClass matters to scripts.
    CCNode* self = Args(L).self("CCNode").object(2, "CCAction").end(3).selfAs<CCNode>("runAction");
    if (!self) return 0;
    // The result of the engine call is pushed, not argument 2, so the script gets whatever action
    // the engine reports as running.
    CCAction* action = self->runAction(objectAt<CCAction>(L, 2));
    toluafix_pushobject(L, action, "CCAction");
    return 1;
}

int lua_CCNode_stopAllActions(lua_State* L)
{
    CCNode* self = Args(L).self("CCNode").end(2).selfAs<CCNode>("stopAllActions");
    if (!self) return 0;
    // Acts on the actions of this node; the script's own userdata keep their references to action
    // objects it still holds.
    self->stopAllActions();
    return 0;
}

int lua_CCNode_numberOfRunningActions(lua_State* L)
{
    CCNode* self = Args(L).self("CCNode").end(2).selfAs<CCNode>("numberOfRunningActions");
    if (!self) return 0;
    // Can be used to see whether actions are still running: after node:stopAllActions() a script
    // can compare the count with 0.
    tolua_pushnumber(L, self->numberOfRunningActions());
    return 1;
}

// ---- CCArmature

int lua_CCArmature_create(lua_State* L)
{
    tolua_Error err{};
    // Takes no arguments besides the class table; extra ones raise an error.
    if (!tolua_isusertable(L, 1, "CCArmature", 0, &err) || !tolua_isnoobj(L, 2, &err)) return raiseMismatch(L, "create", &err);
    toluafix_pushobject(L, CCArmature::create(), "CCArmature");
    return 1;
}

int lua_CCArmature_setOutsideTest(lua_State* L)
{
    CCArmature* self = Args(L).self("CCArmature").boolean(2).end(3).selfAs<CCArmature>("setOutsideTest");
    if (!self) return 0;
    // Writes the public field directly, so nothing else happens at this point; the new value
    // matters when the armature next reads it.
    self->m_bOutsideTest = tolua_toboolean(L, 2, 0) != 0;
    return 0;
}

// ---- CCArmatureDataManager (a singleton that purgeArmatureSystem frees: the methods act on
// the current instance, so a script still holding an old one reaches no freed memory)

int lua_CCArmatureDataManager_sharedArmatureDataManager(lua_State* L)
{
    tolua_Error err{};
    if (!tolua_isusertable(L, 1, "CCArmatureDataManager", 0, &err) || !tolua_isnoobj(L, 2, &err))
        return raiseMismatch(L, "sharedArmatureDataManager", &err);
    // Pushed as a plain pointer, without tolua_fix or a registered collector: the manager is not
    // reference counted for scripts, and collecting the userdata does not delete it.
    tolua_pushusertype(L, CCArmatureDataManager::sharedArmatureDataManager(), "CCArmatureDataManager");
    return 1;
}

int lua_CCArmatureDataManager_addSpriteFrameFromFile(lua_State* L)
{
    Args args(L);
    if (!args.self("CCArmatureDataManager").str(2).str(3).end(4).ok()) return args.fail("addSpriteFrameFromFile");
    // self is tested for null but not called through. It merely shows that the script used an
    // instance; the work goes to the manager fetched afresh in the next statement.
    if (!objectAt<CCArmatureDataManager>(L, 1)) return raiseInvalidSelf(L, "addSpriteFrameFromFile");
    CCArmatureDataManager::sharedArmatureDataManager()->addSpriteFrameFromFile(tolua_tostring(L, 2, nullptr),
                                                                               tolua_tostring(L, 3, nullptr));
    return 0;
}

int lua_CCArmatureDataManager_purgeArmatureSystem(lua_State* L)
{
    tolua_Error err{};
    // Called on the class table, CCArmatureDataManager:purgeArmatureSystem(), and not on an
    // instance, so a script needs no manager in hand to purge.
    if (!tolua_isusertable(L, 1, "CCArmatureDataManager", 0, &err) || !tolua_isnoobj(L, 2, &err))
        return raiseMismatch(L, "purgeArmatureSystem", &err);
    CCArmatureDataManager::purgeArmatureSystem();
    return 0;
}

// ---- CCEditBox

int lua_CCEditBox_create(lua_State* L)
{
    Args args(L);
    // One form: the size as a CCSize, for instance from CCSizeMake(200, 40).
    if (!args.table(1, "CCEditBox").object(2, "CCSize").end(3).ok()) return args.fail("create");
    toluafix_pushobject(L, CCEditBox::create(*objectAt<CCSize>(L, 2)), "CCEditBox");
    return 1;
}

int lua_CCEditBox_getReturnType(lua_State* L)
{
    CCEditBox* self = Args(L).self("CCEditBox").end(2).selfAs<CCEditBox>("getReturnType");
    if (!self) return 0;
    // The enum value goes out as a number, which a script can compare with the kKeyboardReturnType
    // constants registered below.
    tolua_pushnumber(L, self->getReturnType());
    return 1;
}

int lua_CCEditBox_setReturnType(lua_State* L)
{
    CCEditBox* self = Args(L).self("CCEditBox").num(2).end(3).selfAs<CCEditBox>("setReturnType");
    if (!self) return 0;
    // The number is cast to the enum as it stands. The values meant for it are the
    // kKeyboardReturnType constants, available to scripts as globals.
    self->setReturnType(static_cast<KeyboardReturnType>(luabinding::intAt(L, 2)));
    return 0;
}

int lua_CCEditBox_registerScriptEditBoxHandler(lua_State* L)
{
    CCEditBox* self = Args(L).self("CCEditBox").fn(2).end(3).selfAs<CCEditBox>("registerScriptEditBoxHandler");
    if (!self) return 0;
    // The function is referenced after self and the argument have been checked, so a failed call
    // leaves no reference behind. The edit box gets the id.
    self->registerScriptEditBoxHandler(toluafix_ref_function(L, 2, 0));
    return 0;
}

int lua_CCEditBox_unregisterScriptEditBoxHandler(lua_State* L)
{
    CCEditBox* self = Args(L).self("CCEditBox").end(2).selfAs<CCEditBox>("unregisterScriptEditBoxHandler");
    if (!self) return 0;
    // No id is needed from the script, because the box knows the handler it was given.
    self->unregisterScriptEditBoxHandler();
    return 0;
}

int lua_CCEditBox_getText(lua_State* L)
{
    CCEditBox* self = Args(L).self("CCEditBox").end(2).selfAs<CCEditBox>("getText");
    if (!self) return 0;
    // Lua copies the characters, so the script's string is unaffected when the box's text changes
    // later.
    tolua_pushstring(L, self->getText());
    return 1;
}

int lua_CCEditBox_setText(lua_State* L)
{
    CCEditBox* self = Args(L).self("CCEditBox").str(2).end(3).selfAs<CCEditBox>("setText");
    if (!self) return 0;
    // The pointer passed belongs to the Lua string at index 2, which stays on the stack and so
    // remains valid during the call.
    self->setText(tolua_tostring(L, 2, ""));
    return 0;
}

// ---- registration

using luabinding::bindClass;
using luabinding::extendClass;

// tolua_usertype creates a metatable in the registry under the type name, so finding a table there
// means that some binding has registered the type.
bool typeRegistered(lua_State* L, const char* type)
{
    luaL_getmetatable(L, type);
    const bool known = lua_istable(L, -1);
    // luaL_getmetatable pushes a value in either case, nil when the name is unknown, so it has to
    // be popped on both paths to keep the stack level.
    lua_pop(L, 1);
    return known;
}

}  // namespace

// Needs tolua_Cocos2d_open to have run on the same state: CCObject, CCNode, CCSprite and
// CCNodeRGBA are used as bases here but registered there, and tolua_open is called there too.
int tolua_Cocos2dAdditions_open(lua_State* tolua_S)
{
    lua_State* L = tolua_S;
    // Asked before the type is registered a few lines below; afterwards the answer would be true
    // in any case. Opening these bindings a second time also finds CCRect known and skips it.
    const bool haveRect = typeRegistered(L, "CCRect");
    for (const char* type : {"CCTexture2D", "CCTextureCache", "CCSpriteFrame", "CCGraySprite", "CCAction",
                             "CCLinkPosition", "CCArmature", "CCArmatureDataManager", "CCEditBox"}) {
        tolua_usertype(L, type);
    }
    if (!haveRect) tolua_usertype(L, "CCRect");

    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    // The class and its maker go together. If another binding supplies CCRect, its own collector
    // must stay in charge, and a second CCRectMake would replace that binding's function.
    if (!haveRect) {
        tolua_cclass(L, "CCRect", "CCRect", "", collectRect);
        tolua_function(L, "CCRectMake", lua_CCRectMake);
    }
    // Bound without methods: scripts get textures from the cache and pass them on, for example to
    // createWithTexture, using just what CCObject offers.
    bindClass(L, "CCTexture2D", "CCObject", {});
    bindClass(L, "CCTextureCache", "CCObject",
              {{"sharedTextureCache", lua_CCTextureCache_sharedTextureCache},
               {"addETCImage", lua_CCTextureCache_addETCImage},
               {"addImage", lua_CCTextureCache_addImage}});
    bindClass(L, "CCSpriteFrame", "CCObject", {});
    // Order matters for names listed more than once. In tolua++ a later function replaces an
    // earlier one of the same name, so the longest form has to come last: it is the one scripts
    // reach, and the shorter ones are called from it in C++. With the order reversed,
    // create("a.png") would end in create00 and fail.
    bindClass(L, "CCGraySprite", "CCSprite",
              {{"create", lua_CCGraySprite_create00},
               {"create", lua_CCGraySprite_create01},
               {"create", lua_CCGraySprite_create02},
               {"createWithTexture", lua_CCGraySprite_createWithTexture00},
               {"createWithTexture", lua_CCGraySprite_createWithTexture01},
               {"createWithSpriteFrame", lua_CCGraySprite_createWithSpriteFrame},
               {"createWithSpriteFrameName", lua_CCGraySprite_createWithSpriteFrameName}});
    bindClass(L, "CCAction", "CCObject", {});
    // Follows CCAction because the base has to be declared first for its ancestors to be taken
    // over.
    bindClass(L, "CCLinkPosition", "CCAction", {{"create", lua_CCLinkPosition_create}});
    // Adds to the class that the core bindings have already set up, so the new functions stand
    // beside addChild and the rest, and classes derived from CCNode find them as well.
    extendClass(L, "CCNode",
                {{"runAction", lua_CCNode_runAction},
                 {"stopAllActions", lua_CCNode_stopAllActions},
                 {"numberOfRunningActions", lua_CCNode_numberOfRunningActions}});
    // As a CCNodeRGBA an armature also has the node functions, so it can be passed to addChild and
    // positioned like a sprite.
    bindClass(L, "CCArmature", "CCNodeRGBA",
              {{"create", lua_CCArmature_create}, {"setOutsideTest", lua_CCArmature_setOutsideTest}});
    // The accessor and the purge are called on the class table, addSpriteFrameFromFile on the
    // instance.
    bindClass(L, "CCArmatureDataManager", "",
              {{"sharedArmatureDataManager", lua_CCArmatureDataManager_sharedArmatureDataManager},
               {"addSpriteFrameFromFile", lua_CCArmatureDataManager_addSpriteFrameFromFile},
               {"purgeArmatureSystem", lua_CCArmatureDataManager_purgeArmatureSystem}});
    bindClass(L, "CCEditBox", "CCNodeRGBA",
              {{"create", lua_CCEditBox_create},
               {"getReturnType", lua_CCEditBox_getReturnType},
               {"setReturnType", lua_CCEditBox_setReturnType},
               {"registerScriptEditBoxHandler", lua_CCEditBox_registerScriptEditBoxHandler},
               {"unregisterScriptEditBoxHandler", lua_CCEditBox_unregisterScriptEditBoxHandler},
               {"getText", lua_CCEditBox_getText},
               {"setText", lua_CCEditBox_setText}});
    // Declared inside the global module, so scripts use them as plain globals:
    // box:setReturnType(kKeyboardReturnTypeDone).
    tolua_constant(L, "kKeyboardReturnTypeDefault", kKeyboardReturnTypeDefault);
    tolua_constant(L, "kKeyboardReturnTypeDone", kKeyboardReturnTypeDone);
    tolua_constant(L, "kKeyboardReturnTypeSend", kKeyboardReturnTypeSend);
    tolua_constant(L, "kKeyboardReturnTypeSearch", kKeyboardReturnTypeSearch);
    tolua_constant(L, "kKeyboardReturnTypeGo", kKeyboardReturnTypeGo);
    // Closes the global module opened above; the constants have to be declared before it to land
    // there.
    tolua_endmodule(L);
    return 1;
}
