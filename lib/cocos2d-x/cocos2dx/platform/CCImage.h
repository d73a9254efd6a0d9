#pragma once
// A decoded image: RGBA8 rows, top row first. PNG files are decoded with libpng through the
// platform layer; colour is premultiplied by alpha, as the engine's textures expect.
#include <cstdint>
#include <vector>

#include "CCObject.h"

NS_CC_BEGIN

class CCImage : public CCObject {
public:
    CCImage();
    ~CCImage() override;

    enum EImageFormat {
        kFmtJpg = 0,
        kFmtPng,
        kFmtTiff,
        kFmtWebp,
        kFmtRawData,
        kFmtUnKnown
    };

    // Reads a file by its path (resolved through the file utilities); false when it cannot be
    // read or decoded (only PNG is decoded here).
    bool initWithImageFile(const char* strPath, EImageFormat imageType = kFmtPng);
    // Decodes bytes; for kFmtRawData takes nWidth x nHeight RGBA8 pixels as they are.
    bool initWithImageData(void* pData, int nDataLen, EImageFormat eFmt = kFmtUnKnown, int nWidth = 0,
                           int nHeight = 0, int nBitsPerComponent = 8);

    unsigned char* getData() { return m_data.empty() ? nullptr : m_data.data(); }
    int getDataLen() const { return static_cast<int>(m_data.size()); }
    bool hasAlpha() const { return m_bHasAlpha; }
    bool isPremultipliedAlpha() const { return m_bPreMulti; }
    unsigned short getWidth() const { return m_nWidth; }
    unsigned short getHeight() const { return m_nHeight; }
    int getBitsPerComponent() const { return m_nBitsPerComponent; }

private:
    std::vector<unsigned char> m_data;
    unsigned short m_nWidth;
    unsigned short m_nHeight;
    int m_nBitsPerComponent;
    bool m_bHasAlpha;
    bool m_bPreMulti;
};

NS_CC_END
