#pragma once
// A GL texture made from raw pixels or an image. Sizes: pixelsWide/High are the GL texture's,
// the content size is the image's (in points, divided by the content scale factor).
// Main (GL) thread only.
#include "CCGL.h"
#include "CCObject.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCImage;
class CCGLProgram;

typedef enum {
    kCCTexture2DPixelFormat_RGBA8888,
    kCCTexture2DPixelFormat_RGB888,
    kCCTexture2DPixelFormat_RGB565,
    kCCTexture2DPixelFormat_A8,
    kCCTexture2DPixelFormat_I8,
    kCCTexture2DPixelFormat_AI88,
    kCCTexture2DPixelFormat_RGBA4444,
    kCCTexture2DPixelFormat_RGB5A1,
    kCCTexture2DPixelFormat_PVRTC4,
    kCCTexture2DPixelFormat_PVRTC2,
    kCCTexture2DPixelFormat_Default = kCCTexture2DPixelFormat_RGBA8888,
} CCTexture2DPixelFormat;

class CCTexture2D : public CCObject {
public:
    CCTexture2D();
    ~CCTexture2D() override;

    // Uploads pixelsWide x pixelsHigh pixels of the given format (rows bottom to top in GL
    // terms: the first row is texture coordinate v = 0). False for a format it cannot upload.
    bool initWithData(const void* data, CCTexture2DPixelFormat pixelFormat, unsigned int pixelsWide,
                      unsigned int pixelsHigh, const CCSize& contentSize);
    // Uploads a decoded image as RGBA8888.
    bool initWithImage(CCImage* uiImage);
    // A split-alpha texture: the colour plane from the ETC1 file `file` and the alpha plane
    // (its red channel) from `alphaFile`, each through a CCTextureETC loader. False, with a
    // log line naming `file`, when either fails; no GL texture is left behind then.
    bool initWithETCFile(const char* file, const char* alphaFile);

    void setTexParameters(ccTexParams* texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    void generateMipmap();

    unsigned int bitsPerPixelForFormat();
    unsigned int bitsPerPixelForFormat(CCTexture2DPixelFormat format);
    const char* stringForFormat();

    static void setDefaultAlphaPixelFormat(CCTexture2DPixelFormat format);
    static CCTexture2DPixelFormat defaultAlphaPixelFormat();

    CCTexture2DPixelFormat getPixelFormat() { return m_ePixelFormat; }
    unsigned int getPixelsWide() { return m_uPixelsWide; }
    unsigned int getPixelsHigh() { return m_uPixelsHigh; }
    GLuint getName() { return m_uName; }
    // The alpha plane's GL name; 0 when the texture has none.
    GLuint getAlphaName() { return m_uAlphaName; }
    CCSize getContentSize();  // points
    const CCSize& getContentSizeInPixels() { return m_tContentSize; }
    GLfloat getMaxS() { return m_fMaxS; }
    void setMaxS(GLfloat maxS) { m_fMaxS = maxS; }
    GLfloat getMaxT() { return m_fMaxT; }
    void setMaxT(GLfloat maxT) { m_fMaxT = maxT; }
    bool hasPremultipliedAlpha() { return m_bHasPremultipliedAlpha; }
    bool hasMipmaps() { return m_bHasMipmaps; }
    CCGLProgram* getShaderProgram() { return m_pShaderProgram; }
    void setShaderProgram(CCGLProgram* program);

    const char* description();

protected:
    CCTexture2DPixelFormat m_ePixelFormat;
    unsigned int m_uPixelsWide;
    unsigned int m_uPixelsHigh;
    GLuint m_uName;
    GLuint m_uAlphaName;
    GLfloat m_fMaxS;
    GLfloat m_fMaxT;
    CCSize m_tContentSize;
    bool m_bHasPremultipliedAlpha;
    bool m_bHasMipmaps;
    CCGLProgram* m_pShaderProgram;
};

// For drawing a texture with an alpha plane: binds its colour plane to unit 0 and its alpha
// plane to unit 1 and points the program's "u_s2texture" / "u_s2dAlpha" at them. The
// program must be in use.
void ccGLBindSplitAlphaTexture(CCTexture2D* texture, CCGLProgram* program);
// The program a texture with an alpha plane draws with in the sprite, atlas and progress
// timer: its own (addETCImage sets it), or the colour-with-alpha-plane program when it has
// none. Used and with its built-in uniforms set.
CCGLProgram* ccGLUseSplitAlphaProgram(CCTexture2D* texture);

NS_CC_END
