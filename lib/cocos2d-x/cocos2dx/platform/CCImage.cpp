/*
 * Fills a CCImage with RGBA8 pixels, either copied from raw data or decoded from PNG and then
 * premultiplied by alpha. The file variant only loads the bytes and passes them on. Members are
 * assigned after the checks have passed, so a failed call leaves the previous image in place.
 */
#include "CCImage.h"

#include <cstring>

#include "CCFileUtils.h"
#include "platform/ui/GLSurface.h"

NS_CC_BEGIN

CCImage::CCImage() : m_nWidth(0), m_nHeight(0), m_nBitsPerComponent(0), m_bHasAlpha(false), m_bPreMulti(false) {}

CCImage::~CCImage() = default;

bool CCImage::initWithImageFile(const char* strPath, EImageFormat imageType)
{
    if (!strPath) return false;
    unsigned long size = 0;
    unsigned char* data = CCFileUtils::sharedFileUtils()->getFileData(strPath, "rb", &size);
    if (!data) return false;
    const bool ok = initWithImageData(data, static_cast<int>(size), imageType);
    // Freed on success and failure alike, since the image keeps its own pixels and not this
    // buffer.
    delete[] data;
    return ok;
}

bool CCImage::initWithImageData(void* pData, int nDataLen, EImageFormat eFmt, int nWidth, int nHeight,
                                int nBitsPerComponent)
{
    if (!pData || nDataLen <= 0) return false;
    if (eFmt == kFmtRawData) {
        // Sizes are stored as unsigned short, hence the 0xffff limit.
        if (nWidth <= 0 || nHeight <= 0 || nWidth > 0xffff || nHeight > 0xffff || nBitsPerComponent != 8) return false;
        const size_t bytes = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 4;
        // A 2 x 2 image needs 16 bytes; a longer buffer is accepted and the excess ignored.
        if (static_cast<size_t>(nDataLen) < bytes) return false;
        m_data.assign(static_cast<unsigned char*>(pData), static_cast<unsigned char*>(pData) + bytes);
        m_nWidth = static_cast<unsigned short>(nWidth);
        m_nHeight = static_cast<unsigned short>(nHeight);
        m_nBitsPerComponent = 8;
        m_bHasAlpha = true;
        m_bPreMulti = false;
        return true;
    }
    // An unknown format is tried as PNG.
    if (eFmt != kFmtPng && eFmt != kFmtUnKnown) return false;
    plat::Result<plat::Image> image = plat::decodePNG(static_cast<const std::uint8_t*>(pData), static_cast<size_t>(nDataLen));
    if (!image) {
        CCLog("cocos2d: %s", image.error().c_str());
        return false;
    }
    if (image->width <= 0 || image->height <= 0 || image->width > 0xffff || image->height > 0xffff) return false;
    m_nWidth = static_cast<unsigned short>(image->width);
    m_nHeight = static_cast<unsigned short>(image->height);
    m_nBitsPerComponent = 8;
    m_data = std::move(image->rgba);
    // Premultiply colour by alpha, as the engine's textures expect; an opaque image is
    // left as it is.
    m_bHasAlpha = false;
    // Alpha is the fourth byte of a pixel, so the scan starts at 3.
    for (size_t i = 3; i < m_data.size(); i += 4) {
        if (m_data[i] != 255) {
            m_bHasAlpha = true;
            break;
        }
    }
    if (m_bHasAlpha) {
        for (size_t i = 0; i + 3 < m_data.size(); i += 4) {
            const unsigned a = m_data[i + 3];
            // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, where plain
            // division would give 100.
            m_data[i] = static_cast<unsigned char>((m_data[i] * a + 127) / 255);
            m_data[i + 1] = static_cast<unsigned char>((m_data[i + 1] * a + 127) / 255);
            m_data[i + 2] = static_cast<unsigned char>((m_data[i + 2] * a + 127) / 255);
        }
    }
    // Holds for an opaque image too, as multiplying by 255/255 changes nothing.
    m_bPreMulti = true;
    return true;
}

NS_CC_END
