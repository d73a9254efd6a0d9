#pragma once
// A cache of GL state the engine sets often: the program in use, the blend function, the
// bound textures per unit and the enabled vertex attributes. Main (GL) thread only.
#include "CCGL.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

// Vertex attribute slots of every engine program.
enum {
    kCCVertexAttrib_Position,
    kCCVertexAttrib_Color,
    kCCVertexAttrib_TexCoords,
    kCCVertexAttrib_MAX,
};

enum {
    kCCVertexAttribFlag_None = 0,
    kCCVertexAttribFlag_Position = 1 << 0,
    kCCVertexAttribFlag_Color = 1 << 1,
    kCCVertexAttribFlag_TexCoords = 1 << 2,
    kCCVertexAttribFlag_PosColorTex = (kCCVertexAttribFlag_Position | kCCVertexAttribFlag_Color | kCCVertexAttribFlag_TexCoords),
};

typedef enum {
    CC_GL_ALL = 0,
} ccGLServerState;

// Forgets the cached state (after a context change or a restart).
void ccGLInvalidateStateCache(void);
void ccGLUseProgram(GLuint program);
void ccGLDeleteProgram(GLuint program);
void ccGLBlendFunc(GLenum sfactor, GLenum dfactor);
// Sets the blend function the cache holds again (after code that bypassed the cache).
void ccGLBlendResetToCache(void);
// Asks every program to reload the projection matrix uniform.
void ccSetProjectionMatrixDirty(void);
// Enables exactly the attributes whose kCCVertexAttribFlag_ bits are set.
void ccGLEnableVertexAttribs(unsigned int flags);
// Binds textureId to unit 0 / to the given unit.
void ccGLBindTexture2D(GLuint textureId);
void ccGLBindTexture2DN(GLuint textureUnit, GLuint textureId);
void ccGLDeleteTexture(GLuint textureId);
void ccGLDeleteTextureN(GLuint textureUnit, GLuint textureId);
void ccGLEnable(ccGLServerState flags);

NS_CC_END
