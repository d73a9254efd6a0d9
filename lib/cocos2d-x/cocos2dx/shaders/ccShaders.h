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

// Grey of the texture (ccPositionTextureColor_vert's varyings; the vertex colour is ignored).
extern const GLchar* ccPositionTextureGray_frag;
// Split-alpha textures: colour from u_s2texture, alpha from the red channel of u_s2dAlpha.
extern const GLchar* ccPositionTextureColorGrayEtc1_frag;
extern const GLchar* ccPositionTextureColorAlphaTestEtc1_frag;

NS_CC_END
