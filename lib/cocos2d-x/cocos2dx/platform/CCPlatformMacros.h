/*
 * Text substitutions that expand inside other files, so their names are resolved where they are
 * used: CC_SYNTHESIZE_RETAIN can rely on the retain and release helpers defined further down. The
 * accessor macros are written in a class body and switch its access level as they go. Members
 * declared after one of them are therefore public until the next access label. The helpers taking
 * a pointer evaluate their argument more than once, so pass a plain variable and not an expression
 * with side effects.
 */
#pragma once
// The engine's helper macros: namespaces, property accessors, safe delete/release.
#include "CCPlatformConfig.h"

#define NS_CC_BEGIN namespace cocos2d {
#define NS_CC_END }
#define USING_NS_CC using namespace cocos2d

#define CC_DLL

// A protected member with a virtual getter and setter.
#define CC_SYNTHESIZE(varType, varName, funName)            \
protected: varType varName;                                 \
public: virtual varType get##funName(void) const { return varName; } \
public: virtual void set##funName(varType var) { varName = var; }

// No setter is generated, so only the class, its friends and derived classes can change the value,
// by assigning the protected member directly.
#define CC_SYNTHESIZE_READONLY(varType, varName, funName)   \
protected: varType varName;                                 \
public: virtual varType get##funName(void) const { return varName; }

// The getter's reference is to the member itself, so it lives no longer than the object and shows
// later changes.
#define CC_SYNTHESIZE_PASS_BY_REF(varType, varName, funName) \
protected: varType varName;                                  \
public: virtual const varType& get##funName(void) const { return varName; } \
public: virtual void set##funName(const varType& var) { varName = var; }

// A retained object member: the setter retains the new value and releases the old one.
#define CC_SYNTHESIZE_RETAIN(varType, varName, funName)     \
private: varType varName;                                   \
public: virtual varType get##funName(void) const { return varName; } \
public: virtual void set##funName(varType var) {            \
    if (varName != var) {                                   \
        CC_SAFE_RETAIN(var);                                \
        CC_SAFE_RELEASE(varName);                           \
        varName = var;                                      \
    }                                                       \
}

// Declares the accessors without bodies; the class must define both of them.
#define CC_PROPERTY(varType, varName, funName)              \
protected: varType varName;                                 \
public: virtual varType get##funName(void);                 \
public: virtual void set##funName(varType var);

#define CC_PROPERTY_READONLY(varType, varName, funName)     \
protected: varType varName;                                 \
public: virtual varType get##funName(void);

// Needs no null test because delete accepts null. Clearing the pointer makes a second use
// harmless.
#define CC_SAFE_DELETE(p)          do { delete (p); (p) = 0; } while (0)
#define CC_SAFE_DELETE_ARRAY(p)    do { delete[] (p); (p) = 0; } while (0)
#define CC_SAFE_FREE(p)            do { if (p) { free(p); (p) = 0; } } while (0)
// Leaves the pointer as it was, so it suits destructors or a pointer about to be overwritten;
// elsewhere CC_SAFE_RELEASE_NULL avoids a dangling one.
#define CC_SAFE_RELEASE(p)         do { if (p) { (p)->release(); } } while (0)
#define CC_SAFE_RELEASE_NULL(p)    do { if (p) { (p)->release(); (p) = 0; } } while (0)
#define CC_SAFE_RETAIN(p)          do { if (p) { (p)->retain(); } } while (0)
// Not wrapped in do/while like its neighbours: the break would then leave only the wrapper and not
// the caller's loop.
#define CC_BREAK_IF(cond)          if (cond) break

#define CC_UNUSED_PARAM(unusedparam) (void)(unusedparam)

// Builds a create() that news, inits and autoreleases (NULL when init fails).
#define CREATE_FUNC(__TYPE__)                               \
static __TYPE__* create()                                   \
{                                                           \
    __TYPE__* pRet = new __TYPE__();                        \
    if (pRet && pRet->init()) {                             \
        pRet->autorelease();                                \
        return pRet;                                        \
    }                                                       \
    delete pRet;                                            \
    return NULL;                                            \
}

#define CC_DEPRECATED_ATTRIBUTE
