#pragma once
// Quads of one texture drawn with one call: a growable array of quads and their indices
// (two triangles per quad). The caller sets up the program and blend function; a texture
// with an alpha plane draws with its own split-alpha program. Main (GL) thread only.
#include <vector>

#include "CCGL.h"
#include "CCObject.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;

class CCTextureAtlas : public CCObject {
public:
    // Autoreleased; NULL when the texture cannot be had.
    static CCTextureAtlas* create(const char* file, unsigned int capacity);
    static CCTextureAtlas* createWithTexture(CCTexture2D* texture, unsigned int capacity);

    CCTextureAtlas();
    ~CCTextureAtlas() override;

    bool initWithFile(const char* file, unsigned int capacity);
    bool initWithTexture(CCTexture2D* texture, unsigned int capacity);

    unsigned int getTotalQuads() { return static_cast<unsigned int>(m_quads.size()); }
    unsigned int getCapacity() { return m_uCapacity; }
    CCTexture2D* getTexture() { return m_pTexture; }
    void setTexture(CCTexture2D* texture);  // retained
    ccV3F_C4B_T2F_Quad* getQuads() { return m_quads.data(); }

    // Replaces quad `index`; index == getTotalQuads() appends.
    void updateQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index);
    void insertQuad(ccV3F_C4B_T2F_Quad* quad, unsigned int index);
    void removeQuadAtIndex(unsigned int index);
    void removeAllQuads();
    bool resizeCapacity(unsigned int newCapacity);

    void drawQuads();
    void drawNumberOfQuads(unsigned int n);
    // Draws quads start .. start + n - 1 (clamped to those present).
    void drawNumberOfQuads(unsigned int n, unsigned int start);

private:
    void fillIndices(unsigned int fromQuad);

    std::vector<ccV3F_C4B_T2F_Quad> m_quads;
    std::vector<GLushort> m_indices;
    unsigned int m_uCapacity;
    CCTexture2D* m_pTexture;
};

NS_CC_END
