/*
 * Defines the plain value types that carry colour, position and texture coordinates to GL, with
 * small inline constructors and converters. Byte colours run from 0 to 255 and float colours from
 * 0 to 1. The vertex structs are memory layouts as well as data, so the order and size of their
 * fields matter to any code that passes them to GL by offset.
 */
#pragma once
// Colours, vertices, quads and blend functions shared by the drawing code.
#include <string>

#include "CCGL.h"
#include "CCGeometry.h"

NS_CC_BEGIN

struct ccColor3B { GLubyte r, g, b; };
static inline ccColor3B ccc3(GLubyte r, GLubyte g, GLubyte b) { return ccColor3B{r, g, b}; }
// Static constants in a header give each source file its own copy, so compare colours by
// component, not by address.
static const ccColor3B ccWHITE = {255, 255, 255};
static const ccColor3B ccYELLOW = {255, 255, 0};
static const ccColor3B ccBLUE = {0, 0, 255};
static const ccColor3B ccGREEN = {0, 255, 0};
static const ccColor3B ccRED = {255, 0, 0};
static const ccColor3B ccMAGENTA = {255, 0, 255};
static const ccColor3B ccBLACK = {0, 0, 0};
static const ccColor3B ccORANGE = {255, 127, 0};
static const ccColor3B ccGRAY = {166, 166, 166};

struct ccColor4B { GLubyte r, g, b, a; };
static inline ccColor4B ccc4(GLubyte r, GLubyte g, GLubyte b, GLubyte o) { return ccColor4B{r, g, b, o}; }

struct ccColor4F { GLfloat r, g, b, a; };
static inline ccColor4F ccc4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { return ccColor4F{r, g, b, a}; }
// Dividing by 255 maps a byte to 0..1, so 51 becomes 0.2. Alpha is 1 because the source has none.
static inline ccColor4F ccc4FFromccc3B(ccColor3B c) { return ccColor4F{c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f}; }
static inline ccColor4F ccc4FFromccc4B(ccColor4B c) { return ccColor4F{c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f}; }
static inline ccColor4B ccc4BFromccc4F(ccColor4F c)
{
    // The casts truncate: 0.5 gives 127.5 and is stored as 127. Components must lie in 0..1, since
    // a float outside the byte's range has no defined conversion.
    return ccColor4B{(GLubyte)(c.r * 255), (GLubyte)(c.g * 255), (GLubyte)(c.b * 255), (GLubyte)(c.a * 255)};
}
// Exact comparison without tolerance: colours that differ only by rounding are unequal.
static inline bool ccc4FEqual(ccColor4F a, ccColor4F b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

struct ccVertex2F { GLfloat x, y; };
static inline ccVertex2F vertex2(float x, float y) { return ccVertex2F{x, y}; }
struct ccVertex3F { GLfloat x, y, z; };
static inline ccVertex3F vertex3(float x, float y, float z) { return ccVertex3F{x, y, z}; }
struct ccTex2F { GLfloat u, v; };
static inline ccTex2F tex2(float u, float v) { return ccTex2F{u, v}; }

// One vertex of a sprite quad: 3 floats position, 4 bytes colour, 2 floats texture
// coordinates (24 bytes, interleaved).
struct ccV3F_C4B_T2F {
    // The fields sit at offsets 0, 12 and 16.
    ccVertex3F vertices;
    ccColor4B colors;
    ccTex2F texCoords;
};

// A sprite's quad: top-left, bottom-left, top-right, bottom-right.
struct ccV3F_C4B_T2F_Quad {
    // In this order the four vertices also form a triangle strip: tl, bl, tr, then bl, tr, br.
    ccV3F_C4B_T2F tl;
    ccV3F_C4B_T2F bl;
    ccV3F_C4B_T2F tr;
    ccV3F_C4B_T2F br;
};

// The flat variant takes 20 bytes, with colours at offset 8 and texture coordinates at 12.
struct ccV2F_C4B_T2F {
    ccVertex2F vertices;
    ccColor4B colors;
    ccTex2F texCoords;
};

struct ccBlendFunc {
    GLenum src;
    GLenum dst;
};
// The source is multiplied by 1 and the destination by 0, so drawing overwrites what was there.
static const ccBlendFunc kCCBlendFuncDisable = {GL_ONE, GL_ZERO};

struct ccTexParams {
    GLuint minFilter;
    GLuint magFilter;
    GLuint wrapS;
    GLuint wrapT;
};

enum CCTextAlignment { kCCTextAlignmentLeft, kCCTextAlignmentCenter, kCCTextAlignmentRight };
enum CCVerticalTextAlignment { kCCVerticalTextAlignmentTop, kCCVerticalTextAlignmentCenter, kCCVerticalTextAlignmentBottom };

NS_CC_END
