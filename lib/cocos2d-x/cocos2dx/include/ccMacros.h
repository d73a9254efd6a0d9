/*
 * Supplies the checks, unit conversions, logging and draw preparation that engine code expands in
 * place. Being macros, they work on argument text: an argument may be evaluated several times or
 * not at all, so pass plain values without side effects. The pixel and point helpers all read the
 * director's content scale at the moment of use, and the draw helpers rely on names found at the
 * call site.
 */
#pragma once
// Engine macros: assertions, degree/radian conversion, content-scale helpers.
#include <cstring>

#include "CCCommon.h"
#include "CCPlatformMacros.h"

// A failed assertion is offered to the script engine's handler (which raises a script error
// inside the running script call); otherwise a non-empty message is logged as
// "Assert failed: <msg>". It never aborts: the engine goes on, as a release build does.
#define CCAssert(cond, msg)                                                        \
    do {                                                                           \
        if (!(cond)) {                                                             \
            const char* cc_assert_msg__ = (msg);                                   \
            if (!cocos2d::cc_assert_script_compatible(cc_assert_msg__) &&          \
                cc_assert_msg__ && std::strlen(cc_assert_msg__))                   \
                cocos2d::CCLog("Assert failed: %s", cc_assert_msg__);              \
        }                                                                          \
    } while (0)

// Discards its condition unevaluated, so code with a needed side effect must not go inside.
// CCAssert, by contrast, does evaluate its condition.
#define CC_ASSERT(cond) ((void)0)

#ifndef M_PI
// Fallback for math headers that do not define the constant.
#define M_PI 3.14159265358979323846
#endif

// The factor is pi / 180, so 180 gives about 3.14159. The f suffix keeps float arguments in float
// arithmetic.
#define CC_DEGREES_TO_RADIANS(__ANGLE__) ((__ANGLE__) * 0.01745329252f)
#define CC_RADIANS_TO_DEGREES(__ANGLE__) ((__ANGLE__) * 57.29577951f)

// Asks the director on every use, so results follow a later change of the factor. The CCDirector
// class must be declared where this expands.
#define CC_CONTENT_SCALE_FACTOR() cocos2d::CCDirector::sharedDirector()->getContentScaleFactor()

// Expands the rect argument four times. With a factor of 2, a pixel rect at (10, 20) sized 100 x
// 40 becomes (5, 10) sized 50 x 20.
#define CC_RECT_PIXELS_TO_POINTS(__rect_in_pixels__)                                          \
    CCRectMake((__rect_in_pixels__).origin.x / CC_CONTENT_SCALE_FACTOR(),            \
                        (__rect_in_pixels__).origin.y / CC_CONTENT_SCALE_FACTOR(),            \
                        (__rect_in_pixels__).size.width / CC_CONTENT_SCALE_FACTOR(),          \
                        (__rect_in_pixels__).size.height / CC_CONTENT_SCALE_FACTOR())
// The inverse conversion, multiplying by the factor: with 2, (5, 10) sized 50 x 20 becomes (10,
// 20) sized 100 x 40.
#define CC_RECT_POINTS_TO_PIXELS(__rect_in_points_points__)                                   \
    CCRectMake((__rect_in_points_points__).origin.x * CC_CONTENT_SCALE_FACTOR(),     \
                        (__rect_in_points_points__).origin.y * CC_CONTENT_SCALE_FACTOR(),     \
                        (__rect_in_points_points__).size.width * CC_CONTENT_SCALE_FACTOR(),   \
                        (__rect_in_points_points__).size.height * CC_CONTENT_SCALE_FACTOR())
#define CC_SIZE_PIXELS_TO_POINTS(__size_in_pixels__)                                          \
    CCSizeMake((__size_in_pixels__).width / CC_CONTENT_SCALE_FACTOR(),               \
                        (__size_in_pixels__).height / CC_CONTENT_SCALE_FACTOR())
#define CC_SIZE_POINTS_TO_PIXELS(__size_in_points__)                                          \
    CCSizeMake((__size_in_points__).width * CC_CONTENT_SCALE_FACTOR(),               \
                        (__size_in_points__).height * CC_CONTENT_SCALE_FACTOR())

// Counts one draw call in the director's statistics.
#define CC_INCREMENT_GL_DRAWS(__n__) (cocos2d::g_uNumberOfDraws += (__n__))

// Logs any GL error at the call site.
#define CHECK_GL_ERROR_DEBUG()                                                                \
    do {                                                                                      \
        GLenum __error = glGetError();                                                        \
        if (__error) cocos2d::CCLog("OpenGL error 0x%04X in %s %s %d\n", __error, __FILE__,   \
                                    __FUNCTION__, __LINE__);                                  \
    } while (0)

// Usable only inside a member function of a class that has m_eGLServerState and
// getShaderProgram(), with a program already set. use() comes before the uniforms because GL
// writes uniforms to the program in use.
#define CC_NODE_DRAW_SETUP()                                                                  \
    do {                                                                                      \
        cocos2d::ccGLEnable(m_eGLServerState);                                                \
        CCAssert(getShaderProgram(), "No shader program set for this node");                  \
        {                                                                                     \
            getShaderProgram()->use();                                                        \
            getShaderProgram()->setUniformsForBuiltins();                                     \
        }                                                                                     \
    } while (0)

// The ## drops the comma when there are no extra arguments, so a call with just a text compiles.
#define CCLOG(format, ...) cocos2d::CCLog(format, ##__VA_ARGS__)
// Info and warning logs expand to nothing and their arguments are not evaluated; errors still go
// to the log.
#define CCLOGINFO(format, ...) do {} while (0)
#define CCLOGERROR(format, ...) cocos2d::CCLog(format, ##__VA_ARGS__)
#define CCLOGWARN(...) do {} while (0)

namespace cocos2d {
// Declared here because CC_INCREMENT_GL_DRAWS names it wherever it expands; one source file has to
// define it.
extern unsigned int g_uNumberOfDraws;
}
