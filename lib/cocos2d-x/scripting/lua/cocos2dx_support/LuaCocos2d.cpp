// The engine classes scripts use, bound with tolua++: values (CCPoint, CCSize, ccColor4B),
// CCObject, CCNode, CCScene, CCLayer, CCLayerColor, CCSprite, CCDirector, CCScheduler,
// CCNotificationCenter and CCFileUtils.
//
// Each binding checks its arguments with tolua++; a mismatch raises "#ferror in function
// '<name>'." and a null object "invalid 'self' in function '<name>'". Engine objects are
// pushed through tolua_fix (a userdata holds one reference); script functions passed as
// handlers become handler ids owned by the engine object that keeps them.
#include "LuaCocos2d.h"

#include <cstdio>
#include <memory>

#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCGeometry.h"
#include "CCLayer.h"
#include "CCNode.h"
#include "CCNotificationCenter.h"
#include "CCObject.h"
#include "CCScene.h"
#include "CCScheduler.h"
#include "CCSprite.h"
#include "LuaBindingSupport.h"
#include "ccTypes.h"
#include "tolua_fix.h"

using namespace cocos2d;

namespace {

// ---- argument checking

using luabinding::Args;
using luabinding::objectAt;
using luabinding::raiseInvalidSelf;

using luabinding::floatAt;
using luabinding::intAt;
using luabinding::raiseNullValue;

// Value types live in userdata that own a heap copy, freed when collected.
template <class T>
void pushValue(lua_State* L, const T& value, const char* type)
{
    // The userdata holds a pointer to a heap copy, so the script's value does not depend on the
    // lifetime of the C++ original, which may be a temporary as in lua_ccp.
    tolua_pushusertype(L, new T(value), type);
    // Without this registration tolua++ treats the pointer as borrowed, and the copy would leak.
    // With it, the collector named in tolua_cclass for this type runs when the userdata is
    // collected, so each T pushed here needs its collectValue<T> registered under the same type
    // name.
    tolua_register_gc(L, lua_gettop(L));
}

template <class T>
int collectValue(lua_State* L)
{
    // T must be the very type pushValue allocated, because the pointer comes back untyped and is
    // deleted through this cast. A null pointer is harmless to delete.
    delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

// Checks a call on self of type T with no further arguments and fetches self.
#define SELF_OR_FAIL(T, type, name)                            \
    T* self = Args(L).self(type).end(2).selfAs<T>(name); \
    if (!self) return 0

// ---- values

int lua_ccp(lua_State* L)
{
    // Global functions get no self, so the first argument is at index 1 and end(3) marks the place
    // after the second. Both numbers are checked before either is read.
    Args args(L);
    if (!args.num(1).num(2).end(3).ok()) return args.fail("ccp");
    pushValue(L, CCPoint(floatAt(L, 1), floatAt(L, 2)), "CCPoint");
    return 1;
}

// Works like lua_ccp but yields a CCSize. The type name given to pushValue must match the one
// checked by setContentSize, or the result would not be accepted there.
int lua_CCSizeMake(lua_State* L)
{
    Args args(L);
    if (!args.num(1).num(2).end(3).ok()) return args.fail("CCSizeMake");
    pushValue(L, CCSize(floatAt(L, 1), floatAt(L, 2)), "CCSize");
    return 1;
}

// Reads a Lua number as a colour channel. The value goes through clampedInteger instead of a plain
// cast because in C++ converting a floating-point value outside the target's range is undefined.
GLubyte byteAt(lua_State* L, int i)
{
    return luabinding::clampedInteger<GLubyte>(tolua_tonumber(L, i, 0));
}

// All four channels are required, alpha included: ccc4(255, 0, 0) fails at index 4 instead of
// getting a default alpha.
int lua_ccc4(lua_State* L)
{
    Args args(L);
    if (!args.num(1).num(2).num(3).num(4).end(5).ok()) return args.fail("ccc4");
    pushValue(L, ccc4(byteAt(L, 1), byteAt(L, 2), byteAt(L, 3), byteAt(L, 4)), "ccColor4B");
    return 1;
}

// Generates a getter and a setter for one public field: FIELD(CCPoint, "CCPoint", x, floatAt)
// yields get_CCPoint_x and set_CCPoint_x, and errors name the field. The getter has no end() check
// because tolua++ calls a variable's getter with the key as a second argument, so a check for
// "nothing at index 2" would turn ordinary reads away. The setter finds the new value at index 2.
#define FIELD(T, type, field, read)                                            \
    int get_##T##_##field(lua_State* L)                                        \
    {                                                                          \
        T* self = Args(L).self(type).selfAs<T>(#field);                        \
        if (!self) return 0;                                                   \
        tolua_pushnumber(L, static_cast<lua_Number>(self->field));             \
        return 1;                                                              \
    }                                                                          \
    int set_##T##_##field(lua_State* L)                                        \
    {                                                                          \
        T* self = Args(L).self(type).num(2).selfAs<T>(#field);                 \
        if (!self) return 0;                                                   \
        self->field = read(L, 2);                                              \
        return 0;                                                              \
    }

// `read` fits the field's C++ type: floatAt for coordinates and sizes, byteAt for the channels of
// ccColor4B. The generated names are used again in tolua_Cocos2d_open, so a field added here also
// needs its tolua_variable line there.
FIELD(CCPoint, "CCPoint", x, floatAt)
FIELD(CCPoint, "CCPoint", y, floatAt)
FIELD(CCSize, "CCSize", width, floatAt)
FIELD(CCSize, "CCSize", height, floatAt)
FIELD(ccColor4B, "ccColor4B", r, byteAt)
FIELD(ccColor4B, "ccColor4B", g, byteAt)
FIELD(ccColor4B, "ccColor4B", b, byteAt)
FIELD(ccColor4B, "ccColor4B", a, byteAt)

// ---- CCObject

int lua_CCObject_retainCount(lua_State* L)
{
    // The macro expands to two statements: it declares `self` in this scope and returns 0 from the
    // binding when it is null. It therefore has to stand directly in the function body, with the
    // state parameter named L, and not as the body of an unbraced if.
    SELF_OR_FAIL(CCObject, "CCObject", "retainCount");
    // The count includes the reference held by the script's own userdata, so it is higher than
    // what the engine side alone accounts for.
    tolua_pushnumber(L, static_cast<lua_Number>(self->retainCount()));
    return 1;
}

// ---- CCNode

int lua_CCNode_create(lua_State* L)
{
    // Static functions are called with a colon, so index 1 holds the class table itself:
    // CCNode:create() passes, while CCNode.create() has nothing at index 1 and fails.
    Args args(L);
    if (!args.table(1, "CCNode").end(2).ok()) return args.fail("create");
    // A cocos2d-x create() returns an autoreleased object. The reference taken by the push keeps
    // the node alive after the autorelease pool is drained, for as long as the script holds the
    // userdata.
    toluafix_pushobject(L, CCNode::create(), "CCNode");
    return 1;
}

int lua_CCNode_addChild(lua_State* L)
{
    // Indexes count self, so the child is argument 2, the z order 3 and the tag 4. The `true`
    // marks the last two as optional, and end(5) turns away anything beyond them.
    CCNode* self = Args(L).self("CCNode").object(2, "CCNode").num(3, true).num(4, true).end(5).selfAs<CCNode>("addChild");
    if (!self) return 0;
    CCNode* child = objectAt<CCNode>(L, 2);
    // Passing the type check does not prove that the pointer behind the userdata is set, so it is
    // tested separately before the engine gets it.
    if (!child) return raiseNullValue(L, "addChild", 2, "CCNode");
    // The number of arguments picks the engine overload, so a left-out z order or tag gets the
    // engine's own default and none is repeated here. For example, node:addChild(child, 5) has n =
    // 3 and calls addChild(child, 5).
    const int n = lua_gettop(L);
    if (n >= 4) self->addChild(child, intAt(L, 3), intAt(L, 4));
    else if (n == 3) self->addChild(child, intAt(L, 3));
    else self->addChild(child);
    return 0;
}

int lua_CCNode_removeChild(lua_State* L)
{
    // Takes the child itself, not a tag. The script's userdata still holds its reference
    // afterwards, so a removed child can be added again.
    CCNode* self = Args(L).self("CCNode").object(2, "CCNode").boolean(3, true).end(4).selfAs<CCNode>("removeChild");
    if (!self) return 0;
    CCNode* child = objectAt<CCNode>(L, 2);
    if (!child) return raiseNullValue(L, "removeChild", 2, "CCNode");
    // The fallback 1 makes cleanup the default when the argument is absent. tolua_toboolean uses
    // it only for a missing stack slot; an explicit nil reads as false.
    self->removeChild(child, tolua_toboolean(L, 3, 1) != 0);
    return 0;
}

int lua_CCNode_removeFromParentAndCleanup(lua_State* L)
{
    // Here the optional flag is at index 2, as there is no child argument before it.
    CCNode* self = Args(L).self("CCNode").boolean(2, true).end(3).selfAs<CCNode>("removeFromParentAndCleanup");
    if (!self) return 0;
    // The parent drops its reference in this call, while the one held by the script's userdata
    // keeps the node itself valid for the script.
    self->removeFromParentAndCleanup(tolua_toboolean(L, 2, 1) != 0);
    return 0;
}

int lua_CCNode_removeAllChildrenWithCleanup(lua_State* L)
{
    CCNode* self = Args(L).self("CCNode").boolean(2, true).end(3).selfAs<CCNode>("removeAllChildrenWithCleanup");
    if (!self) return 0;
    // As with the other removal calls, leaving the flag out means cleanup. Children the script
    // still holds in userdata survive through those references.
    self->removeAllChildrenWithCleanup(tolua_toboolean(L, 2, 1) != 0);
    return 0;
}

int lua_CCNode_getChildByTag(lua_State* L)
{
    CCNode* self = Args(L).self("CCNode").num(2).end(3).selfAs<CCNode>("getChildByTag");
    if (!self) return 0;
    // When no child has the tag the engine returns null, which reaches the script as nil. The
    // result is pushed under the type name CCNode, the method's static return type, whatever class
    // the child was created as.
    toluafix_pushobject(L, self->getChildByTag(intAt(L, 2)), "CCNode");
    return 1;
}

int lua_CCNode_getChildrenCount(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "getChildrenCount");
    tolua_pushnumber(L, self->getChildrenCount());
    return 1;
}

int lua_CCNode_getParent(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "getParent");
    // A node without a parent gives nil, so a script can walk up the tree until the result is nil.
    toluafix_pushobject(L, self->getParent(), "CCNode");
    return 1;
}

// Two forms share this name: setPosition(point) and setPosition(x, y). The point form is tried
// first, and its mismatch is not reported, since the number form may still fit.
int lua_CCNode_setPosition(lua_State* L)
{
    // Fetched once for both forms but not used until one of them has matched. A wrong argument is
    // thus reported before a null self.
    CCNode* self = objectAt<CCNode>(L, 1);
    Args point(L);
    // node:setPosition(ccp(3, 4)) matches here. node:setPosition(3, 4) fails at index 2, where a
    // number stands instead of a CCPoint, and goes on to the second check.
    if (point.self("CCNode").object(2, "CCPoint").end(3).ok()) {
        if (!self) return raiseInvalidSelf(L, "setPosition");
        const CCPoint* p = objectAt<CCPoint>(L, 2);
        if (!p) return raiseNullValue(L, "setPosition", 2, "CCPoint");
        // The point belongs to the userdata at index 2. It stays on the stack during the call, so
        // it cannot be collected while the engine reads it.
        self->setPosition(*p);
        return 0;
    }
    // A fresh Args starts the check over, free of the failure recorded for the point form. A call
    // that fits neither form is reported in terms of this one.
    Args args(L);
    if (!args.self("CCNode").num(2).num(3).end(4).ok()) return args.fail("setPosition");
    if (!self) return raiseInvalidSelf(L, "setPosition");
    self->setPosition(floatAt(L, 2), floatAt(L, 3));
    return 0;
}

// Returns two numbers, not a CCPoint: local x, y = node:getPosition(). The pair can go straight
// back into setPosition(x, y).
int lua_CCNode_getPosition(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "getPosition");
    // The engine's getter writes through pointers, so both variables start at a defined value.
    float x = 0, y = 0;
    self->getPosition(&x, &y);
    // The push order sets the order of the results, x first; the return value 2 tells Lua how many
    // there are.
    tolua_pushnumber(L, x);
    tolua_pushnumber(L, y);
    return 2;
}

int lua_CCNode_setAnchorPoint(lua_State* L)
{
    // There is no number form here, unlike setPosition: the anchor has to come as a CCPoint, for
    // instance from ccp(0.5, 0.5).
    CCNode* self = Args(L).self("CCNode").object(2, "CCPoint").end(3).selfAs<CCNode>("setAnchorPoint");
    if (!self) return 0;
    const CCPoint* p = objectAt<CCPoint>(L, 2);
    if (!p) return raiseNullValue(L, "setAnchorPoint", 2, "CCPoint");
    self->setAnchorPoint(*p);
    return 0;
}

int lua_CCNode_getAnchorPoint(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "getAnchorPoint");
    // The script gets its own copy. Writing to the copy's x or y does not move the node's anchor;
    // the changed point has to be passed to setAnchorPoint.
    pushValue(L, self->getAnchorPoint(), "CCPoint");
    return 1;
}

int lua_CCNode_setContentSize(lua_State* L)
{
    // The size has to be a CCSize, as made by CCSizeMake or returned by getContentSize; two plain
    // numbers fail at index 2.
    CCNode* self = Args(L).self("CCNode").object(2, "CCSize").end(3).selfAs<CCNode>("setContentSize");
    if (!self) return 0;
    const CCSize* s = objectAt<CCSize>(L, 2);
    if (!s) return raiseNullValue(L, "setContentSize", 2, "CCSize");
    self->setContentSize(*s);
    return 0;
}

int lua_CCNode_getContentSize(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "getContentSize");
    // A copy again, so editing width on the result leaves the node unchanged until setContentSize
    // is called with it.
    pushValue(L, self->getContentSize(), "CCSize");
    return 1;
}

// Number setters and getters of CCNode; `convert` reads the setter's argument.
#define NODE_NUMBER(setter, getter, convert)                                          \
    int lua_CCNode_##setter(lua_State* L)                                             \
    {                                                                                 \
        CCNode* self = Args(L).self("CCNode").num(2).end(3).selfAs<CCNode>(#setter);  \
        if (!self) return 0;                                                          \
        self->setter(convert(L, 2));                                                  \
        return 0;                                                                     \
    }                                                                                 \
    int lua_CCNode_##getter(lua_State* L)                                             \
    {                                                                                 \
        SELF_OR_FAIL(CCNode, "CCNode", #getter);                                      \
        tolua_pushnumber(L, self->getter());                                          \
        return 1;                                                                     \
    }
// The macro pair keeps the C++ conversion in one place: floatAt for coordinates, scales and
// rotation, which the engine holds as floats.
#define NODE_FLOAT(setter, getter) NODE_NUMBER(setter, getter, floatAt)
// For properties that are integers in the engine, the tag and the z order.
#define NODE_INT(setter, getter) NODE_NUMBER(setter, getter, intAt)

// Each line defines two bindings, here lua_CCNode_setPositionX and lua_CCNode_getPositionX. They
// still have to be listed in the CCNode table in tolua_Cocos2d_open to be visible to scripts.
NODE_FLOAT(setPositionX, getPositionX)
NODE_FLOAT(setPositionY, getPositionY)
NODE_FLOAT(setScaleX, getScaleX)
NODE_FLOAT(setScaleY, getScaleY)
NODE_FLOAT(setRotation, getRotation)

int lua_CCNode_setScale(lua_State* L)
{
    // The second factor is optional: setScale(2) scales both axes alike, setScale(2, 3) gives x
    // and y their own factor.
    CCNode* self = Args(L).self("CCNode").num(2).num(3, true).end(4).selfAs<CCNode>("setScale");
    if (!self) return 0;
    // The count includes self, so 3 means two factors were given. Dispatching on it leaves the
    // one-factor case to the engine's own overload.
    if (lua_gettop(L) >= 3) self->setScale(floatAt(L, 2), floatAt(L, 3));
    else self->setScale(floatAt(L, 2));
    return 0;
}

int lua_CCNode_getScale(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "getScale");
    // Yields a single number. For a node scaled differently on the two axes, getScaleX and
    // getScaleY give the separate factors.
    tolua_pushnumber(L, self->getScale());
    return 1;
}

// The tag set here is the value that getChildByTag looks for, and both go through intAt, so a
// script number is converted the same way on either side.
NODE_INT(setTag, getTag)
NODE_INT(setZOrder, getZOrder)

int lua_CCNode_setVisible(lua_State* L)
{
    // The flag is required here, unlike the cleanup flags above: node:setVisible() is an error and
    // does not silently pick a state.
    CCNode* self = Args(L).self("CCNode").boolean(2).end(3).selfAs<CCNode>("setVisible");
    if (!self) return 0;
    // The fallback 0 does not come into play, because the check above has already required the
    // argument to be present.
    self->setVisible(tolua_toboolean(L, 2, 0) != 0);
    return 0;
}

int lua_CCNode_isVisible(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "isVisible");
    // tolua_pushboolean makes a real Lua boolean. That matters because the number 0 counts as true
    // in Lua.
    tolua_pushboolean(L, self->isVisible());
    return 1;
}

int lua_CCNode_isRunning(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "isRunning");
    tolua_pushboolean(L, self->isRunning());
    return 1;
}

int lua_CCNode_registerScriptHandler(lua_State* L)
{
    // fn(2) requires a Lua function, so a missing or misspelt handler is reported at the
    // registering call and not when the event arrives.
    CCNode* self = Args(L).self("CCNode").fn(2).end(3).selfAs<CCNode>("registerScriptHandler");
    if (!self) return 0;
    // The function is referenced after the checks have passed. Taken earlier, a failed call would
    // leave a reference that no engine object owns or releases. The id goes straight to the node,
    // which keeps it from then on.
    self->registerScriptHandler(toluafix_ref_function(L, 2, 0));
    return 0;
}

int lua_CCNode_unregisterScriptHandler(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "unregisterScriptHandler");
    // No id is passed, because the node knows the handler it keeps. Releasing the reference is the
    // node's part, not this binding's.
    self->unregisterScriptHandler();
    return 0;
}

int lua_CCNode_scheduleUpdateWithPriorityLua(lua_State* L)
{
    // The priority is required, not optional as the z order in addChild is.
    CCNode* self = Args(L).self("CCNode").fn(2).num(3).end(4).selfAs<CCNode>("scheduleUpdateWithPriorityLua");
    if (!self) return 0;
    // The same rule as for registerScriptHandler: reference the function after the checks, then
    // hand the id to the node, which owns it.
    self->scheduleUpdateWithPriorityLua(toluafix_ref_function(L, 2, 0), intAt(L, 3));
    return 0;
}

int lua_CCNode_unscheduleUpdate(lua_State* L)
{
    SELF_OR_FAIL(CCNode, "CCNode", "unscheduleUpdate");
    // Takes neither function nor priority; the node itself knows what it has scheduled.
    self->unscheduleUpdate();
    return 0;
}

// ---- CCScene, CCLayer, CCLayerColor, CCSprite

int lua_CCScene_create(lua_State* L)
{
    // Same pattern as CCNode's create, but the class table checked and the type pushed are
    // CCScene. The director's scene calls require that type.
    Args args(L);
    if (!args.table(1, "CCScene").end(2).ok()) return args.fail("create");
    toluafix_pushobject(L, CCScene::create(), "CCScene");
    return 1;
}

int lua_CCLayer_create(lua_State* L)
{
    // The pushed type name decides which methods the script finds: CCLayer's own first, then those
    // of its bases.
    Args args(L);
    if (!args.table(1, "CCLayer").end(2).ok()) return args.fail("create");
    toluafix_pushobject(L, CCLayer::create(), "CCLayer");
    return 1;
}

// create(), create(color), create(color, width, height).
int lua_CCLayerColor_create(lua_State* L)
{
    // The check is left open-ended, without end(), because the number of arguments is not yet
    // known. The same Args object is extended below as each longer form is considered.
    Args args(L);
    if (!args.table(1, "CCLayerColor").ok()) return args.fail("create");
    const int n = lua_gettop(L);
    // The class table counts as one argument, so n == 1 is a plain create().
    if (n == 1) {
        toluafix_pushobject(L, CCLayerColor::create(), "CCLayerColor");
        return 1;
    }
    if (!args.object(2, "ccColor4B").ok()) return args.fail("create");
    // The colour is passed on by value below, so it must be non-null before the dereference. Both
    // remaining forms share this one test.
    const ccColor4B* color = objectAt<ccColor4B>(L, 2);
    if (!color) return raiseNullValue(L, "create", 2, "ccColor4B");
    if (n == 2) {
        toluafix_pushobject(L, CCLayerColor::create(*color), "CCLayerColor");
        return 1;
    }
    // Reached with three or more stack entries. create(color, 100) has n = 3, passes num(3) and
    // fails at num(4): a width without a height is an error, not a guess.
    if (!args.num(3).num(4).end(5).ok()) return args.fail("create");
    toluafix_pushobject(L, CCLayerColor::create(*color, floatAt(L, 3), floatAt(L, 4)), "CCLayerColor");
    return 1;
}

// create() or create(file name); NULL (a missing image) comes back as nil.
int lua_CCSprite_create(lua_State* L)
{
    // The two forms share the class-table check; the file name is looked at once it is known that
    // something follows.
    Args args(L);
    if (!args.table(1, "CCSprite").ok()) return args.fail("create");
    // Just the class table on the stack means create() with no image, which calls a different
    // engine overload from the one that takes a name.
    if (lua_gettop(L) == 1) {
        toluafix_pushobject(L, CCSprite::create(), "CCSprite");
        return 1;
    }
    // Any second argument has to be a string and the last one. An extra argument raises an error
    // and is not ignored.
    if (!args.str(2).end(3).ok()) return args.fail("create");
    toluafix_pushobject(L, CCSprite::create(tolua_tostring(L, 2, "")), "CCSprite");
    return 1;
}

// ---- CCDirector

int lua_CCDirector_sharedDirector(lua_State* L)
{
    // A static call on the class table: CCDirector:sharedDirector(). The other director bindings
    // need the instance that this returns.
    Args args(L);
    if (!args.table(1, "CCDirector").end(2).ok()) return args.fail("sharedDirector");
    // The singleton goes through tolua_fix like other engine objects, so the userdata holds a
    // reference to it while the script keeps it.
    toluafix_pushobject(L, CCDirector::sharedDirector(), "CCDirector");
    return 1;
}

// Generates the director calls that take one scene. `##` builds the function name and `#method`
// the name shown in errors, so the macro argument must be spelt exactly like the engine method. A
// null scene raises an error before the director is called.
#define DIRECTOR_SCENE_CALL(method)                                                          \
    int lua_CCDirector_##method(lua_State* L)                                                \
    {                                                                                        \
        CCDirector* self =                                                                   \
            Args(L).self("CCDirector").object(2, "CCScene").end(3).selfAs<CCDirector>(#method); \
        if (!self) return 0;                                                                 \
        CCScene* scene = objectAt<CCScene>(L, 2);                                            \
        if (!scene) return raiseNullValue(L, #method, 2, "CCScene");                                            \
        self->method(scene);                                                                 \
        return 0;                                                                            \
    }

// The three calls take the same arguments and differ in the director method they reach. Each
// expects a scene typed as CCScene, such as the result of CCScene:create().
DIRECTOR_SCENE_CALL(runWithScene)
DIRECTOR_SCENE_CALL(replaceScene)
DIRECTOR_SCENE_CALL(pushScene)

#define DIRECTOR_VOID_CALL(method)                             \
    int lua_CCDirector_##method(lua_State* L)                  \
    {                                                          \
        SELF_OR_FAIL(CCDirector, "CCDirector", #method);       \
        self->method();                                        \
        return 0;                                              \
    }

DIRECTOR_VOID_CALL(popScene)
DIRECTOR_VOID_CALL(pause)
DIRECTOR_VOID_CALL(resume)
DIRECTOR_VOID_CALL(restartDirector)

int lua_CCDirector_getRunningScene(lua_State* L)
{
    SELF_OR_FAIL(CCDirector, "CCDirector", "getRunningScene");
    // While the director has no running scene the script gets nil, so a script that may run that
    // early should test the result.
    toluafix_pushobject(L, self->getRunningScene(), "CCScene");
    return 1;
}

int lua_CCDirector_getWinSize(lua_State* L)
{
    SELF_OR_FAIL(CCDirector, "CCDirector", "getWinSize");
    // A copy taken at the time of the call: a size kept by the script does not follow later
    // changes of the window.
    pushValue(L, self->getWinSize(), "CCSize");
    return 1;
}

int lua_CCDirector_isPaused(lua_State* L)
{
    SELF_OR_FAIL(CCDirector, "CCDirector", "isPaused");
    tolua_pushboolean(L, self->isPaused());
    return 1;
}

int lua_CCDirector_getAnimationInterval(lua_State* L)
{
    SELF_OR_FAIL(CCDirector, "CCDirector", "getAnimationInterval");
    // The interval is in seconds per frame, so 60 frames a second reads as about 0.0167.
    tolua_pushnumber(L, self->getAnimationInterval());
    return 1;
}

int lua_CCDirector_setAnimationInterval(lua_State* L)
{
    CCDirector* self = Args(L).self("CCDirector").num(2).end(3).selfAs<CCDirector>("setAnimationInterval");
    if (!self) return 0;
    // Read with tolua_tonumber and passed on without going through floatAt, so 1/60 keeps the
    // precision of a Lua number and is not narrowed to float first.
    self->setAnimationInterval(tolua_tonumber(L, 2, 0));
    return 0;
}

int lua_CCDirector_getScheduler(lua_State* L)
{
    SELF_OR_FAIL(CCDirector, "CCDirector", "getScheduler");
    // The scheduler is the director's own. The pushed userdata takes a reference, so the object
    // stays valid while a script keeps it.
    toluafix_pushobject(L, self->getScheduler(), "CCScheduler");
    return 1;
}

// ---- CCScheduler

int lua_CCScheduler_scheduleScriptFunc(lua_State* L)
{
    // Function, interval and paused flag are all required, so scheduleScriptFunc(f, 0) without the
    // flag fails at index 4.
    CCScheduler* self = Args(L).self("CCScheduler").fn(2).num(3).boolean(4).end(5).selfAs<CCScheduler>("scheduleScriptFunc");
    if (!self) return 0;
    // The reference is taken once the arguments and self have been accepted, as with the node
    // handlers, so a failed call leaves no orphaned function behind.
    const int handler = toluafix_ref_function(L, 2, 0);
    // Two ids are in play: `handler` identifies the Lua function and goes to the scheduler, while
    // the number returned identifies the schedule entry. The script must keep the latter, because
    // unscheduleScriptEntry takes it. In cocos2d-x an interval of 0 means a call every frame.
    tolua_pushnumber(L, self->scheduleScriptFunc(handler, floatAt(L, 3), tolua_toboolean(L, 4, 0) != 0));
    return 1;
}

int lua_CCScheduler_unscheduleScriptEntry(lua_State* L)
{
    CCScheduler* self = Args(L).self("CCScheduler").num(2).end(3).selfAs<CCScheduler>("unscheduleScriptEntry");
    if (!self) return 0;
    // Expects the number returned by scheduleScriptFunc, not the function itself. It is read with
    // unsignedAt because entry ids are unsigned.
    self->unscheduleScriptEntry(luabinding::unsignedAt(L, 2));
    return 0;
}

// ---- CCNotificationCenter

int lua_CCNotificationCenter_sharedNotificationCenter(lua_State* L)
{
    // Static access to the one center; the calls below need the instance returned here as self.
    Args args(L);
    if (!args.table(1, "CCNotificationCenter").end(2).ok()) return args.fail("sharedNotificationCenter");
    toluafix_pushobject(L, CCNotificationCenter::sharedNotificationCenter(), "CCNotificationCenter");
    return 1;
}

int lua_CCNotificationCenter_registerScriptObserver(lua_State* L)
{
    // Order of the script's arguments: the target object, the function, then the notification
    // name.
    CCNotificationCenter* self = Args(L)
        .self("CCNotificationCenter").user(2, "CCObject").fn(3).str(4).end(5)
        .selfAs<CCNotificationCenter>("registerScriptObserver");
    if (!self) return 0;
    // The target pointer is passed on as it is, with no null test here, unlike the child in
    // addChild. The function is referenced last, after the checks, and its id is handed to the
    // center to keep.
    self->registerScriptObserver(objectAt<CCObject>(L, 2), toluafix_ref_function(L, 3, 0), tolua_tostring(L, 4, ""));
    return 0;
}

int lua_CCNotificationCenter_unregisterScriptObserver(lua_State* L)
{
    // The handler function is not among the arguments. Target and name together pick out the
    // observer, so a script has to repeat the pair it registered with.
    CCNotificationCenter* self = Args(L)
        .self("CCNotificationCenter").user(2, "CCObject").str(3).end(4)
        .selfAs<CCNotificationCenter>("unregisterScriptObserver");
    if (!self) return 0;
    self->unregisterScriptObserver(objectAt<CCObject>(L, 2), tolua_tostring(L, 3, ""));
    return 0;
}

int lua_CCNotificationCenter_postNotification(lua_State* L)
{
    Args args(L);
    // No end() yet, because a third argument is allowed. The null test on self waits until the
    // argument form is settled, so a wrong argument is reported first.
    if (!args.self("CCNotificationCenter").str(2).ok()) return args.fail("postNotification");
    CCNotificationCenter* self = objectAt<CCNotificationCenter>(L, 1);
    // The stack height decides the form, self included. An explicit nil as last argument still
    // counts, so postNotification("x", nil) takes this branch.
    if (lua_gettop(L) >= 3) {
        if (!args.user(3, "CCObject").end(4).ok()) return args.fail("postNotification");
        if (!self) return raiseInvalidSelf(L, "postNotification");
        self->postNotification(tolua_tostring(L, 2, ""), objectAt<CCObject>(L, 3));
        return 0;
    }
    if (!self) return raiseInvalidSelf(L, "postNotification");
    self->postNotification(tolua_tostring(L, 2, ""));
    return 0;
}

// ---- CCFileUtils (not reference counted: the shared instance is pushed as is)

int lua_CCFileUtils_sharedFileUtils(lua_State* L)
{
    Args args(L);
    if (!args.table(1, "CCFileUtils").end(2).ok()) return args.fail("sharedFileUtils");
    // Plain tolua_pushusertype with no tolua_register_gc, in contrast to pushValue: Lua only
    // borrows the pointer, and collecting the userdata leaves the shared instance alone.
    tolua_pushusertype(L, CCFileUtils::sharedFileUtils(), "CCFileUtils");
    return 1;
}

// Generates bindings that take a string and return one. The result is kept in a local because the
// pointer from c_str() is valid only while the string lives, and Lua makes its own copy during the
// push. As a C string, it ends at the first NUL.
#define FILEUTILS_STRING_TO_STRING(method)                                                 \
    int lua_CCFileUtils_##method(lua_State* L)                                             \
    {                                                                                      \
        CCFileUtils* self = Args(L).self("CCFileUtils").str(2).end(3).selfAs<CCFileUtils>(#method); \
        if (!self) return 0;                                                               \
        const std::string result = self->method(tolua_tostring(L, 2, ""));                 \
        tolua_pushstring(L, result.c_str());                                               \
        return 1;                                                                          \
    }

// The macro argument is at once the engine method, the suffix of the binding's name and the name
// in error messages.
FILEUTILS_STRING_TO_STRING(fullPathForFilename)

int lua_CCFileUtils_isFileExist(lua_State* L)
{
    CCFileUtils* self = Args(L).self("CCFileUtils").str(2).end(3).selfAs<CCFileUtils>("isFileExist");
    if (!self) return 0;
    // Calls the method on the shared instance, so the answer can depend on search paths added
    // earlier through addSearchPath.
    tolua_pushboolean(L, self->isFileExist(tolua_tostring(L, 2, "")));
    return 1;
}

int lua_CCFileUtils_getWritablePath(lua_State* L)
{
    SELF_OR_FAIL(CCFileUtils, "CCFileUtils", "getWritablePath");
    // Held in a local so that c_str() stays valid until Lua has copied the text.
    const std::string path = self->getWritablePath();
    tolua_pushstring(L, path.c_str());
    return 1;
}

int lua_CCFileUtils_addSearchPath(lua_State* L)
{
    CCFileUtils* self = Args(L).self("CCFileUtils").str(2).end(3).selfAs<CCFileUtils>("addSearchPath");
    if (!self) return 0;
    // Changes the shared instance, so the added path affects lookups made by the engine and other
    // scripts too, not just the caller's.
    self->addSearchPath(tolua_tostring(L, 2, ""));
    return 0;
}

int lua_CCFileUtils_addSearchResolutionsOrder(lua_State* L)
{
    CCFileUtils* self = Args(L).self("CCFileUtils").str(2).end(3).selfAs<CCFileUtils>("addSearchResolutionsOrder");
    if (!self) return 0;
    // Like the search path, this is a setting of the shared instance and takes one entry per call.
    self->addSearchResolutionsOrder(tolua_tostring(L, 2, ""));
    return 0;
}

// A scrambled data file as text (up to its first NUL byte), or nil when it cannot be read.
int lua_CCFileUtils_getCrytoFileData(lua_State* L)
{
    // The method returns a new[] array that the caller owns. The unique_ptr below has the array
    // form so that it is freed with delete[] when this function returns.
    CCFileUtils* self = Args(L).self("CCFileUtils").str(2).end(3).selfAs<CCFileUtils>("getCrytoFileData");
    if (!self) return 0;
    // Released before anything can raise a script error.
    std::unique_ptr<unsigned char[]> data(self->getCrytoFileData(tolua_tostring(L, 2, nullptr)));
    if (data) {
        // Lua copies the bytes, so the script's string outlives the buffer. The cast is needed
        // because the data is unsigned char, while lua_pushstring takes a plain char pointer.
        lua_pushstring(L, reinterpret_cast<const char*>(data.get()));
    } else {
        // The nil is pushed explicitly because the function returns one result on both paths; the
        // script can then test it with a plain if.
        lua_pushnil(L);
    }
    return 1;
}

int lua_CCFileUtils_purgeCachedEntries(lua_State* L)
{
    SELF_OR_FAIL(CCFileUtils, "CCFileUtils", "purgeCachedEntries");
    // Acts on the shared instance, like the search path calls, and returns nothing to the script.
    self->purgeCachedEntries();
    return 0;
}

// ---- registration

using luabinding::bindClass;

// Creates the metatable for each type name. This is done for the whole list before a class is
// bound, since tolua++ links a class to its base by looking up metatables by name.
void registerTypes(lua_State* L)
{
    for (const char* type : {"CCPoint", "CCSize", "ccColor4B", "CCObject", "CCNode", "CCScene", "CCLayer",
                             "CCLayerRGBA", "CCLayerColor", "CCNodeRGBA", "CCSprite", "CCDirector", "CCScheduler",
                             "CCNotificationCenter", "CCFileUtils"}) {
        // CCLayerRGBA and CCNodeRGBA get no methods below, yet they are registered because
        // CCLayerColor and CCSprite name them as bases.
        tolua_usertype(L, type);
    }
}

}  // namespace

// Sets up the Lua side in a fixed order: tolua++ itself, the type names, then the global module
// with functions, value classes and engine classes. Other bindings that build on these classes
// must be opened after it.
int tolua_Cocos2d_open(lua_State* tolua_S)
{
    lua_State* L = tolua_S;
    // Creates the registry tables that the later tolua++ calls rely on, so it comes first. On a
    // state where tolua++ is already open it leaves the existing tables as they are.
    tolua_open(L);
    registerTypes(L);
    // A null name means the global table, so what is declared at this level becomes a Lua global.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);

    // ccp and CCPointMake are two names for one C function, so a wrong argument to either is
    // reported under the name ccp.
    tolua_function(L, "ccp", lua_ccp);
    tolua_function(L, "CCPointMake", lua_ccp);
    tolua_function(L, "CCSizeMake", lua_CCSizeMake);
    tolua_function(L, "ccc4", lua_ccc4);

    // collectValue<CCPoint> is the counterpart of pushValue for this type: it frees the heap
    // copies made by ccp and getAnchorPoint. Each value class names its own instantiation, so that
    // delete sees the right type.
    tolua_cclass(L, "CCPoint", "CCPoint", "", collectValue<CCPoint>);
    tolua_beginmodule(L, "CCPoint");
    // Registered as a variable, not a function: p.x reads through the getter and p.x = 5 runs the
    // setter on the copy held by p.
    tolua_variable(L, "x", get_CCPoint_x, set_CCPoint_x);
    tolua_variable(L, "y", get_CCPoint_y, set_CCPoint_y);
    tolua_endmodule(L);
    // Each beginmodule needs its matching endmodule. One left open would put the declarations that
    // follow inside the wrong class table.
    tolua_cclass(L, "CCSize", "CCSize", "", collectValue<CCSize>);
    tolua_beginmodule(L, "CCSize");
    tolua_variable(L, "width", get_CCSize_width, set_CCSize_width);
    tolua_variable(L, "height", get_CCSize_height, set_CCSize_height);
    tolua_endmodule(L);
    // Its fields use byteAt for writing, so a channel set from a script goes through the same
    // conversion as the arguments of ccc4.
    tolua_cclass(L, "ccColor4B", "ccColor4B", "", collectValue<ccColor4B>);
    tolua_beginmodule(L, "ccColor4B");
    tolua_variable(L, "r", get_ccColor4B_r, set_ccColor4B_r);
    tolua_variable(L, "g", get_ccColor4B_g, set_ccColor4B_g);
    tolua_variable(L, "b", get_ccColor4B_b, set_ccColor4B_b);
    tolua_variable(L, "a", get_ccColor4B_a, set_ccColor4B_a);
    tolua_endmodule(L);

    // Engine objects: their userdata's __gc is set by tolua_fix when first pushed.
    bindClass(L, "CCObject", "", nullptr, {{"retainCount", lua_CCObject_retainCount}});
    // Classes are bound from base to derived. tolua++ copies a base's list of ancestors when a
    // class is declared, so binding CCSprite before CCNode would make type checks for CCNode or
    // CCObject miss it. The names are what scripts call and have to match the names used in error
    // messages by hand.
    bindClass(L, "CCNode", "CCObject", nullptr,
              {{"create", lua_CCNode_create},
               {"addChild", lua_CCNode_addChild},
               {"removeChild", lua_CCNode_removeChild},
               {"removeFromParentAndCleanup", lua_CCNode_removeFromParentAndCleanup},
               {"removeAllChildrenWithCleanup", lua_CCNode_removeAllChildrenWithCleanup},
               {"getChildByTag", lua_CCNode_getChildByTag},
               {"getChildrenCount", lua_CCNode_getChildrenCount},
               {"getParent", lua_CCNode_getParent},
               {"setPosition", lua_CCNode_setPosition},
               {"getPosition", lua_CCNode_getPosition},
               {"setPositionX", lua_CCNode_setPositionX},
               {"getPositionX", lua_CCNode_getPositionX},
               {"setPositionY", lua_CCNode_setPositionY},
               {"getPositionY", lua_CCNode_getPositionY},
               {"setAnchorPoint", lua_CCNode_setAnchorPoint},
               {"getAnchorPoint", lua_CCNode_getAnchorPoint},
               {"setContentSize", lua_CCNode_setContentSize},
               {"getContentSize", lua_CCNode_getContentSize},
               {"setScale", lua_CCNode_setScale},
               {"getScale", lua_CCNode_getScale},
               {"setScaleX", lua_CCNode_setScaleX},
               {"getScaleX", lua_CCNode_getScaleX},
               {"setScaleY", lua_CCNode_setScaleY},
               {"getScaleY", lua_CCNode_getScaleY},
               {"setRotation", lua_CCNode_setRotation},
               {"getRotation", lua_CCNode_getRotation},
               {"setTag", lua_CCNode_setTag},
               {"getTag", lua_CCNode_getTag},
               {"setZOrder", lua_CCNode_setZOrder},
               {"getZOrder", lua_CCNode_getZOrder},
               {"setVisible", lua_CCNode_setVisible},
               {"isVisible", lua_CCNode_isVisible},
               {"isRunning", lua_CCNode_isRunning},
               {"registerScriptHandler", lua_CCNode_registerScriptHandler},
               {"unregisterScriptHandler", lua_CCNode_unregisterScriptHandler},
               {"scheduleUpdateWithPriorityLua", lua_CCNode_scheduleUpdateWithPriorityLua},
               {"unscheduleUpdate", lua_CCNode_unscheduleUpdate}});
    // CCScene's own create hides the one inherited from CCNode, so CCScene:create() reaches
    // lua_CCScene_create. The other node classes with a create of their own work the same way.
    bindClass(L, "CCScene", "CCNode", nullptr, {{"create", lua_CCScene_create}});
    bindClass(L, "CCLayer", "CCNode", nullptr, {{"create", lua_CCLayer_create}});
    // No methods of its own: it stands in the chain so that a CCLayerColor passes as a CCLayer and
    // inherits its functions.
    bindClass(L, "CCLayerRGBA", "CCLayer", nullptr, {});
    bindClass(L, "CCLayerColor", "CCLayerRGBA", nullptr, {{"create", lua_CCLayerColor_create}});
    bindClass(L, "CCNodeRGBA", "CCNode", nullptr, {});
    // Through CCNodeRGBA a sprite has the whole CCNode set above, which is why position, scale or
    // tag need no separate sprite bindings.
    bindClass(L, "CCSprite", "CCNodeRGBA", nullptr, {{"create", lua_CCSprite_create}});
    // sharedDirector checks for the class table at index 1, while the others check for an
    // instance: CCDirector:pause() fails, CCDirector:sharedDirector():pause() works.
    bindClass(L, "CCDirector", "CCObject", nullptr,
              {{"sharedDirector", lua_CCDirector_sharedDirector},
               {"runWithScene", lua_CCDirector_runWithScene},
               {"replaceScene", lua_CCDirector_replaceScene},
               {"pushScene", lua_CCDirector_pushScene},
               {"popScene", lua_CCDirector_popScene},
               {"getRunningScene", lua_CCDirector_getRunningScene},
               {"getWinSize", lua_CCDirector_getWinSize},
               {"pause", lua_CCDirector_pause},
               {"resume", lua_CCDirector_resume},
               {"isPaused", lua_CCDirector_isPaused},
               {"getAnimationInterval", lua_CCDirector_getAnimationInterval},
               {"setAnimationInterval", lua_CCDirector_setAnimationInterval},
               {"getScheduler", lua_CCDirector_getScheduler},
               {"restartDirector", lua_CCDirector_restartDirector}});
    // There is no create or shared accessor here; scripts get the scheduler from the director's
    // getScheduler.
    bindClass(L, "CCScheduler", "CCObject", nullptr,
              {{"scheduleScriptFunc", lua_CCScheduler_scheduleScriptFunc},
               {"unscheduleScriptEntry", lua_CCScheduler_unscheduleScriptEntry}});
    // Registering and unregistering belong together: the center holds the function reference until
    // the observer is removed with the same target and name.
    bindClass(L, "CCNotificationCenter", "CCObject", nullptr,
              {{"sharedNotificationCenter", lua_CCNotificationCenter_sharedNotificationCenter},
               {"registerScriptObserver", lua_CCNotificationCenter_registerScriptObserver},
               {"unregisterScriptObserver", lua_CCNotificationCenter_unregisterScriptObserver},
               {"postNotification", lua_CCNotificationCenter_postNotification}});
    // No collector is given, in line with sharedFileUtils, which pushes the instance without
    // handing its ownership to Lua.
    bindClass(L, "CCFileUtils", "", nullptr,
              {{"sharedFileUtils", lua_CCFileUtils_sharedFileUtils},
               {"fullPathForFilename", lua_CCFileUtils_fullPathForFilename},
               {"getCrytoFileData", lua_CCFileUtils_getCrytoFileData},
               {"isFileExist", lua_CCFileUtils_isFileExist},
               {"getWritablePath", lua_CCFileUtils_getWritablePath},
               {"addSearchPath", lua_CCFileUtils_addSearchPath},
               {"addSearchResolutionsOrder", lua_CCFileUtils_addSearchResolutionsOrder},
               {"purgeCachedEntries", lua_CCFileUtils_purgeCachedEntries}});

    // Closes the global module opened at the top and so balances the stack use of
    // tolua_beginmodule.
    tolua_endmodule(L);
    return 1;
}
