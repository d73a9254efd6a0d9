#pragma once
// An ETC1 (".pkm") image uploaded as one GL texture. The phone's engine has no ETC1 decoder
// and every load fails; so does this one unless a loader is installed with setLoader (the
// seam a platform with an ETC1 decoder, or a test, fills in). A successful load leaves its GL
// name to whoever takes it (CCTexture2D::initWithETCFile): the loader never deletes it.
// Main (GL) thread only.
#include <functional>
#include <string>

#include "CCGL.h"
#include "CCObject.h"

NS_CC_BEGIN

class CCTextureETC : public CCObject {
public:
    // What a loader produces: a GL texture name and the image's size in pixels.
    struct Upload {
        GLuint name = 0;
        unsigned int width = 0;
        unsigned int height = 0;
    };
    // Decodes and uploads the file at the given path; false when it cannot, leaving no GL
    // texture behind.
    using Loader = std::function<bool(const std::string& path, Upload* out)>;

    CCTextureETC();
    ~CCTextureETC() override;

    // False when no file is given or the loader fails (always with the default loader).
    bool initWithFile(const char* file);

    GLuint getName() const { return m_uName; }
    unsigned int getWidth() const { return m_uWidth; }
    unsigned int getHeight() const { return m_uHeight; }

    // Installs the loader of every later load; an empty function restores the default,
    // which fails every load as the phone does.
    static void setLoader(Loader loader);

private:
    GLuint m_uName;
    unsigned int m_uWidth;
    unsigned int m_uHeight;
};

NS_CC_END
