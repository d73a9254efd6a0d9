#pragma once
// The engine's matrix stacks (model-view, projection, texture), in the style of the fixed
// GL pipeline. Each stack starts with the identity; popping the last entry keeps it.
// Main (GL) thread only.
#include "mat4.h"

typedef unsigned int kmGLEnum;

#define KM_GL_MODELVIEW  0x1700
#define KM_GL_PROJECTION 0x1701
#define KM_GL_TEXTURE    0x1702

void kmGLMatrixMode(kmGLEnum mode);
void kmGLPushMatrix(void);
void kmGLPopMatrix(void);
void kmGLLoadIdentity(void);
void kmGLLoadMatrix(const kmMat4* pIn);
// current = current * pIn
void kmGLMultMatrix(const kmMat4* pIn);
void kmGLTranslatef(float x, float y, float z);
void kmGLRotatef(float angle, float x, float y, float z);  // degrees
void kmGLScalef(float x, float y, float z);
// Copies the top of the given stack into pOut.
void kmGLGetMatrix(kmGLEnum mode, kmMat4* pOut);
// Resets every stack to one identity entry.
void kmGLFreeAll(void);
