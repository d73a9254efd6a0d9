/*
 * Keeps a copy of GL state in file-level variables and calls GL only when a requested value
 * differs from the copy. This works as long as state changes go through these functions; code that
 * calls GL directly must restore the state or have the cache invalidated. Deleting a program or
 * texture also clears it from the copy.
 */
#include "ccGLStateCache.h"

NS_CC_BEGIN

namespace {
constexpr int kMaxTextureUnits = 16;
// All bits set stands for "unknown" here and below, so the first real value differs and reaches
// GL.
GLuint s_uCurrentShaderProgram = static_cast<GLuint>(-1);
GLuint s_uCurrentBoundTexture[kMaxTextureUnits];
GLenum s_eBlendingSource = static_cast<GLenum>(-1);
GLenum s_eBlendingDest = static_cast<GLenum>(-1);
unsigned int s_uVertexAttribFlags = 0;
GLuint s_uActiveTextureUnit = static_cast<GLuint>(-1);
bool s_bProjectionDirty = true;

void resetTextures()
{
    for (GLuint& t : s_uCurrentBoundTexture) t = static_cast<GLuint>(-1);
}
// Fills the texture table during static initialisation; left at zero, it would claim that texture
// 0 is bound on every unit.
struct Init { Init() { resetTextures(); } } s_init;
}  // namespace


void ccGLInvalidateStateCache(void)
{
    s_bProjectionDirty = true;
    // Zero matches a new context, where all attribute arrays start disabled.
    s_uVertexAttribFlags = 0;
    s_uCurrentShaderProgram = static_cast<GLuint>(-1);
    resetTextures();
    s_uActiveTextureUnit = static_cast<GLuint>(-1);
    s_eBlendingSource = static_cast<GLenum>(-1);
    s_eBlendingDest = static_cast<GLenum>(-1);
}

void ccGLUseProgram(GLuint program)
{
    if (program != s_uCurrentShaderProgram) {
        s_uCurrentShaderProgram = program;
        glUseProgram(program);
    }
}

void ccGLDeleteProgram(GLuint program)
{
    // GL may hand the same number to a later program; a stale entry would make ccGLUseProgram skip
    // that one.
    if (program == s_uCurrentShaderProgram) s_uCurrentShaderProgram = static_cast<GLuint>(-1);
    glDeleteProgram(program);
}

static void setBlending(GLenum sfactor, GLenum dfactor)
{
    // ONE and ZERO give source * 1 + destination * 0, which is plain overwriting, so blending can
    // be switched off.
    if (sfactor == GL_ONE && dfactor == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(sfactor, dfactor);
    }
}

void ccGLBlendFunc(GLenum sfactor, GLenum dfactor)
{
    if (sfactor != s_eBlendingSource || dfactor != s_eBlendingDest) {
        s_eBlendingSource = sfactor;
        s_eBlendingDest = dfactor;
        setBlending(sfactor, dfactor);
    }
}

void ccGLBlendResetToCache(void)
{
    // Calls GL without comparing, because the copy may no longer match what GL holds.
    glBlendEquation(GL_FUNC_ADD);
    setBlending(s_eBlendingSource, s_eBlendingDest);
}

void ccSetProjectionMatrixDirty(void)
{
    s_bProjectionDirty = true;
}

void ccGLEnableVertexAttribs(unsigned int flags)
{
    for (int i = 0; i < kCCVertexAttrib_MAX; ++i) {
        const unsigned int bit = 1u << i;
        const bool want = (flags & bit) != 0;
        const bool have = (s_uVertexAttribFlags & bit) != 0;
        // Only changed slots reach GL: going from 7 to 1 disables slots 1 and 2 and leaves slot 0
        // alone.
        if (want != have) {
            if (want) glEnableVertexAttribArray(static_cast<GLuint>(i));
            else glDisableVertexAttribArray(static_cast<GLuint>(i));
        }
    }
    s_uVertexAttribFlags = flags;
}

void ccGLBindTexture2D(GLuint textureId)
{
    ccGLBindTexture2DN(0, textureId);
}

void ccGLBindTexture2DN(GLuint textureUnit, GLuint textureId)
{
    // Valid units are 0 to 15; a higher one is ignored and changes nothing.
    if (textureUnit >= kMaxTextureUnits) return;
    // The unit is made active even when the texture is bound there already: callers go on to
    // set parameters of or upload pixels to "the bound texture", which is the active unit's.
    if (s_uActiveTextureUnit != textureUnit) {
        s_uActiveTextureUnit = textureUnit;
        glActiveTexture(GL_TEXTURE0 + textureUnit);
    }
    if (s_uCurrentBoundTexture[textureUnit] != textureId) {
        s_uCurrentBoundTexture[textureUnit] = textureId;
        glBindTexture(GL_TEXTURE_2D, textureId);
    }
}

void ccGLDeleteTexture(GLuint textureId)
{
    ccGLDeleteTextureN(0, textureId);
}

void ccGLDeleteTextureN(GLuint textureUnit, GLuint textureId)
{
    // The texture may be bound on several units, so each is cleared whatever textureUnit says.
    // Otherwise a new texture given the same number would not be bound.
    for (GLuint& bound : s_uCurrentBoundTexture) {
        if (bound == textureId) bound = static_cast<GLuint>(-1);
    }
    (void)textureUnit;
    glDeleteTextures(1, &textureId);
}

void ccGLEnable(ccGLServerState flags)
{
    (void)flags;  // no server state is cached in GL ES 2
}

NS_CC_END
