/*
 * Owns the GL texture behind a sprite and the facts needed to draw it: pixel size, content size,
 * the used share of the texture and the shader. Raw pixels and images go through initWithData,
 * which creates the GL name on first use and uploads to it. ETC pictures take another path, with
 * colour and alpha in two GL textures that the two split-alpha functions combine at draw time. The
 * filter and mipmap methods act on the texture they have just bound, and m_bHasMipmaps decides
 * which minifying filters they choose.
 */
#include "CCTexture2D.h"

#include <vector>

#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCImage.h"
#include "CCShaderCache.h"
#include "CCString.h"
#include "CCTextureETC.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

static CCTexture2DPixelFormat g_defaultAlphaPixelFormat = kCCTexture2DPixelFormat_Default;

CCTexture2D::CCTexture2D()
    : m_ePixelFormat(kCCTexture2DPixelFormat_Default), m_uPixelsWide(0), m_uPixelsHigh(0), m_uName(0), m_uAlphaName(0),
      m_fMaxS(0), m_fMaxT(0), m_bHasPremultipliedAlpha(false), m_bHasMipmaps(false), m_pShaderProgram(NULL)
{
}

CCTexture2D::~CCTexture2D()
{
    CC_SAFE_RELEASE(m_pShaderProgram);
    if (m_uName) ccGLDeleteTexture(m_uName);
    if (m_uAlphaName) ccGLDeleteTexture(m_uAlphaName);
}

// The size is stored in pixels and returned in points: 200 pixels at a content scale of 2 come
// back as 100.
CCSize CCTexture2D::getContentSize()
{
    const float scale = CCDirector::sharedDirector()->getContentScaleFactor();
    return CCSize(m_tContentSize.width / scale, m_tContentSize.height / scale);
}

void CCTexture2D::setShaderProgram(CCGLProgram* program)
{
    // Retained before the old one is released, so setting the program already held cannot destroy
    // it in between. NULL simply drops the current one.
    CC_SAFE_RETAIN(program);
    CC_SAFE_RELEASE(m_pShaderProgram);
    m_pShaderProgram = program;
}

// Uploads tightly packed pixels. Calling it again on the same object reuses the GL name and
// replaces the contents. The compressed PVRTC formats have no case here and end in the default
// branch.
bool CCTexture2D::initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, unsigned int pixelsWide,
                               unsigned int pixelsHigh, const CCSize& contentSize)
{
    GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    switch (pixelFormat) {
        case kCCTexture2DPixelFormat_RGBA8888: format = GL_RGBA; type = GL_UNSIGNED_BYTE; break;
        case kCCTexture2DPixelFormat_RGB888: format = GL_RGB; type = GL_UNSIGNED_BYTE; break;
        case kCCTexture2DPixelFormat_RGBA4444: format = GL_RGBA; type = GL_UNSIGNED_SHORT_4_4_4_4; break;
        case kCCTexture2DPixelFormat_RGB5A1: format = GL_RGBA; type = GL_UNSIGNED_SHORT_5_5_5_1; break;
        case kCCTexture2DPixelFormat_RGB565: format = GL_RGB; type = GL_UNSIGNED_SHORT_5_6_5; break;
        case kCCTexture2DPixelFormat_AI88: format = GL_LUMINANCE_ALPHA; type = GL_UNSIGNED_BYTE; break;
        case kCCTexture2DPixelFormat_A8: format = GL_ALPHA; type = GL_UNSIGNED_BYTE; break;
        case kCCTexture2DPixelFormat_I8: format = GL_LUMINANCE; type = GL_UNSIGNED_BYTE; break;
        default:
            CCAssert(0, "NSInternalInconsistencyException");
            return false;
    }
    const unsigned int bitsPerPixel = bitsPerPixelForFormat(pixelFormat);
    const unsigned int bytesPerRow = pixelsWide * bitsPerPixel / 8;
    // GL assumes that rows start at multiples of this alignment, so it has to divide the real row
    // length. An RGB888 row 3 pixels wide has 9 bytes and needs 1; at 4, GL would step 12 bytes
    // per row, skewing the picture and reading past the data. A width of 4 gives 12 bytes and
    // allows 4.
    if (bytesPerRow % 8 == 0) glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    else if (bytesPerRow % 4 == 0) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    else if (bytesPerRow % 2 == 0) glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    else glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    if (!m_uName) glGenTextures(1, &m_uName);
    ccGLBindTexture2D(m_uName);
    // GL's default minifying filter expects mipmaps, and a texture without them would be
    // incomplete and not sample properly. Clamping also suits sizes that are not powers of two,
    // which OpenGL ES 2 does not let repeat.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // OpenGL ES 2 wants the internal format to equal the pixel format, hence format is passed
    // twice.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(pixelsWide),
                 static_cast<GLsizei>(pixelsHigh), 0, format, type, data);

    m_tContentSize = contentSize;
    m_uPixelsWide = pixelsWide;
    m_uPixelsHigh = pixelsHigh;
    m_ePixelFormat = pixelFormat;
    // The share of the texture that the content covers: 100 pixels of content in a texture 128
    // wide give 0.78125. A zero dimension gives 0 instead of a division by zero.
    m_fMaxS = pixelsWide ? contentSize.width / static_cast<float>(pixelsWide) : 0;
    m_fMaxT = pixelsHigh ? contentSize.height / static_cast<float>(pixelsHigh) : 0;
    m_bHasPremultipliedAlpha = false;
    m_bHasMipmaps = false;
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTexture));
    return true;
}

bool CCTexture2D::initWithImage(CCImage* uiImage)
{
    if (!uiImage || !uiImage->getData()) {
        CCLog("cocos2d: CCTexture2D. Can't create Texture. UIImage is nil");
        return false;
    }
    const unsigned int w = uiImage->getWidth();
    const unsigned int h = uiImage->getHeight();
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // Checked up front because GL would only record an error for an oversized image and leave the
    // texture without contents. If the query yields 0, the check is skipped.
    if (maxTextureSize > 0 && (w > static_cast<unsigned int>(maxTextureSize) || h > static_cast<unsigned int>(maxTextureSize))) {
        CCLog("cocos2d: WARNING: Image (%u x %u) is bigger than the supported %d x %d", w, h, maxTextureSize, maxTextureSize);
        return false;
    }
    // The image's rows run top to bottom; texture coordinate v = 0 is the first row, which the
    // sprite maps to its top edge.
    const bool ok = initWithData(uiImage->getData(), kCCTexture2DPixelFormat_RGBA8888, w, h,
                                 CCSize(static_cast<float>(w), static_cast<float>(h)));
    // Has to follow initWithData, which resets the flag to false.
    m_bHasPremultipliedAlpha = uiImage->isPremultipliedAlpha();
    return ok;
}

// Loads both files before touching this object, so a failure in either leaves the present texture
// as it was.
bool CCTexture2D::initWithETCFile(const char* file, const char* alphaFile)
{
    CCTextureETC* colour = new CCTextureETC();
    CCTextureETC* alpha = NULL;
    bool ok = colour->initWithFile(file);
    if (ok) {
        alpha = new CCTextureETC();
        ok = alpha->initWithFile(alphaFile);
    }
    if (!ok) {
        CCLog("cocos2d: Couldn't load ETC image %s", file ? file : "");
        // The loaders hand their GL names over instead of deleting them: nothing takes
        // them here, so they go now.
        if (colour->getName()) ccGLDeleteTexture(colour->getName());
        if (alpha && alpha->getName()) ccGLDeleteTexture(alpha->getName());
        colour->release();
        CC_SAFE_RELEASE(alpha);
        return false;
    }
    // The old names can go now that both replacements exist. Overwriting the fields without this
    // would leak them.
    if (m_uName) ccGLDeleteTexture(m_uName);
    if (m_uAlphaName) ccGLDeleteTexture(m_uAlphaName);
    // From here on this object owns both names and deletes them in its destructor; releasing the
    // loaders below does not take them away.
    m_uName = colour->getName();
    m_uAlphaName = alpha->getName();
    m_fMaxS = 1;
    m_fMaxT = 1;
    // The dimensions come from the colour file alone. Content fills the whole texture on this
    // path, hence the coordinates of 1 above.
    m_uPixelsWide = colour->getWidth();
    m_uPixelsHigh = colour->getHeight();
    m_tContentSize = CCSize(static_cast<float>(m_uPixelsWide), static_cast<float>(m_uPixelsHigh));
    m_bHasPremultipliedAlpha = true;
    colour->release();
    alpha->release();
    return true;
}

// Sets sampler uniforms, which GL applies to the program in use, so ccGLUseSplitAlphaProgram
// should have been called with this texture first.
void ccGLBindSplitAlphaTexture(CCTexture2D* texture, CCGLProgram* program)
{
    const GLint colourLocation = program->getUniformLocationForName(kCCUniformSplitAlphaColor_s);
    const GLint alphaLocation = program->getUniformLocationForName(kCCUniformSplitAlphaAlpha_s);
    ccGLBindTexture2DN(0, texture->getName());
    // A sampler uniform takes the number of the texture unit, not the GL texture name: colour is
    // on unit 0 and alpha on unit 1.
    program->setUniformLocationWith1i(colourLocation, 0);
    ccGLBindTexture2DN(1, texture->getAlphaName());
    program->setUniformLocationWith1i(alphaLocation, 1);
}

CCGLProgram* ccGLUseSplitAlphaProgram(CCTexture2D* texture)
{
    CCGLProgram* program = texture->getShaderProgram();
    // initWithETCFile sets no shader, so a texture loaded only that way falls back to the
    // split-alpha program here. A program set on the texture takes precedence and must declare the
    // same two sampler uniforms.
    if (!program) program = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionTextureColorAlphaTestEtc1);
    program->use();
    program->setUniformsForBuiltins();
    return program;
}

void CCTexture2D::setTexParameters(ccTexParams* texParams)
{
    if (!texParams) return;
    // glTexParameteri changes whichever texture is bound, so the bind must come first.
    ccGLBindTexture2D(m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texParams->minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texParams->magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(texParams->wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(texParams->wrapT));
}

void CCTexture2D::setAliasTexParameters()
{
    ccGLBindTexture2D(m_uName);
    // A mipmap filter is valid only once the levels exist; without them the texture would be
    // incomplete. Magnifying never uses mipmaps, so its filter needs no such choice.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_bHasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void CCTexture2D::setAntiAliasTexParameters()
{
    ccGLBindTexture2D(m_uName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_bHasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Leaves the minifying filter alone, so after initWithData the new levels go unused until one of
// the filter setters is called. Call this first, then setAliasTexParameters or
// setAntiAliasTexParameters. OpenGL ES 2 by itself builds mipmaps only for power-of-two sizes.
void CCTexture2D::generateMipmap()
{
    ccGLBindTexture2D(m_uName);
    glGenerateMipmap(GL_TEXTURE_2D);
    m_bHasMipmaps = true;
}

// initWithData derives its row length from this. A value outside the listed formats gives 0.
unsigned int CCTexture2D::bitsPerPixelForFormat(CCTexture2DPixelFormat format)
{
    switch (format) {
        case kCCTexture2DPixelFormat_RGBA8888: return 32;
        case kCCTexture2DPixelFormat_RGB888: return 24;
        case kCCTexture2DPixelFormat_RGB565:
        case kCCTexture2DPixelFormat_RGBA4444:
        case kCCTexture2DPixelFormat_RGB5A1:
        case kCCTexture2DPixelFormat_AI88: return 16;
        case kCCTexture2DPixelFormat_A8:
        case kCCTexture2DPixelFormat_I8: return 8;
        case kCCTexture2DPixelFormat_PVRTC4: return 4;
        case kCCTexture2DPixelFormat_PVRTC2: return 2;
    }
    return 0;
}

unsigned int CCTexture2D::bitsPerPixelForFormat()
{
    return bitsPerPixelForFormat(m_ePixelFormat);
}

const char* CCTexture2D::stringForFormat()
{
    switch (m_ePixelFormat) {
        case kCCTexture2DPixelFormat_RGBA8888: return "RGBA8888";
        case kCCTexture2DPixelFormat_RGB888: return "RGB888";
        case kCCTexture2DPixelFormat_RGB565: return "RGB565";
        case kCCTexture2DPixelFormat_RGBA4444: return "RGBA4444";
        case kCCTexture2DPixelFormat_RGB5A1: return "RGB5A1";
        case kCCTexture2DPixelFormat_AI88: return "AI88";
        case kCCTexture2DPixelFormat_A8: return "A8";
        case kCCTexture2DPixelFormat_I8: return "I8";
        case kCCTexture2DPixelFormat_PVRTC4: return "PVRTC4";
        case kCCTexture2DPixelFormat_PVRTC2: return "PVRTC2";
    }
    // Reached only for a format not listed above, so callers should expect NULL before printing
    // the result.
    return NULL;
}

// One value shared by the whole process; changing it does not convert textures that already exist.
void CCTexture2D::setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format)
{
    g_defaultAlphaPixelFormat = format;
}

CCTexture2DPixelFormat CCTexture2D::defaultAlphaPixelFormat()
{
    return g_defaultAlphaPixelFormat;
}

const char* CCTexture2D::description()
{
    // The text belongs to an autoreleased CCString, so the pointer is good only until the
    // autorelease pool is next drained. Copy it to keep it longer.
    return CCString::createWithFormat("<CCTexture2D | Name = %u | Dimensions = %u x %u | Coordinates = (%.2f, %.2f)>",
                                      m_uName, m_uPixelsWide, m_uPixelsHigh, m_fMaxS, m_fMaxT)->getCString();
}

NS_CC_END
