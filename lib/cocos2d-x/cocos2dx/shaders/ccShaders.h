#pragma once
// GLSL sources of the engine's built-in programs (the built-in uniforms are declared by
// CCGLProgram in front of each source).
#include "CCGL.h"
#include "CCPlatformMacros.h"

NS_CC_BEGIN

extern const GLchar* ccPosition_uColor_frag;
extern const GLchar* ccPosition_uColor_vert;

extern const GLchar* ccPositionColor_frag;
extern const GLchar* ccPositionColor_vert;

extern const GLchar* ccPositionTexture_frag;
extern const GLchar* ccPositionTexture_vert;

extern const GLchar* ccPositionTextureA8Color_frag;
extern const GLchar* ccPositionTextureA8Color_vert;

extern const GLchar* ccPositionTextureColor_frag;
extern const GLchar* ccPositionTextureColor_vert;

extern const GLchar* ccPositionTextureColorAlphaTest_frag;

extern const GLchar* ccPositionTexture_uColor_frag;
extern const GLchar* ccPositionTexture_uColor_vert;

extern const GLchar* ccPositionColorLengthTexture_frag;
extern const GLchar* ccPositionColorLengthTexture_vert;

extern const GLchar* ccExSwitchMask_frag;

NS_CC_END
