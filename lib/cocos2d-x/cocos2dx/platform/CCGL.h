#pragma once
// OpenGL ES 2 for the engine.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#define CC_GL_DEPTH24_STENCIL8 GL_DEPTH24_STENCIL8_OES
