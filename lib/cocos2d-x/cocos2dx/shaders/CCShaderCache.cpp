/*
 * Builds the engine's built-in GL programs and hands them out by name from one dictionary. A small
 * integer type ties the steps together: it picks the dictionary key in s_programKeys, the shader
 * sources in loadDefaultShader and the attribute names to bind. First use of the shared cache runs
 * init, which fills the dictionary; after that callers look programs up by key or add their own.
 * reloadDefaultShaders rebuilds the same program objects in place, so pointers that callers
 * already hold stay usable. The calls compile and link, so a GL context must be current.
 */
#include "CCShaderCache.h"

#include "ccShaders.h"

NS_CC_BEGIN

// The built-in programs in the order loadDefaultShaders builds them; the type numbers are
// part of the cache's interface (loadDefaultShader takes them).
enum {
    kCCShaderType_PositionTextureColor,
    kCCShaderType_PositionTextureGray,
    kCCShaderType_PositionTextureColorGrayEtc1,
    kCCShaderType_PositionTextureColorAlphaTest,
    kCCShaderType_PositionColor,
    kCCShaderType_PositionTexture,
    kCCShaderType_PositionTexture_uColor,
    kCCShaderType_PositionTextureA8Color,
    kCCShaderType_Position_uColor,
    kCCShaderType_PositionLengthTexureColor,
    kCCShaderType_ControlSwitch,
    kCCShaderType_PositionTextureColorAlphaTestEtc1,
    kCCShaderType_MAX,
};

// Indexed by the type numbers above, so both lists must keep the same order: type 4 is
// kCCShaderType_PositionColor and entry 4 is its key. A new type needs an entry here and a case in
// loadDefaultShader.
static const char* const s_programKeys[kCCShaderType_MAX] = {
    kCCShader_PositionTextureColor,
    kCCShader_PositionTextureGray,
    kCCShader_PositionTextureColorGrayEtc1,
    kCCShader_PositionTextureColorAlphaTest,
    kCCShader_PositionColor,
    kCCShader_PositionTexture,
    kCCShader_PositionTexture_uColor,
    kCCShader_PositionTextureA8Color,
    kCCShader_Position_uColor,
    kCCShader_PositionLengthTexureColor,
    kCCShader_ControlSwitch,
    kCCShader_PositionTextureColorAlphaTestEtc1,
};

static CCShaderCache* s_pSharedShaderCache = NULL;

CCShaderCache* CCShaderCache::sharedShaderCache()
{
    // The pointer is assigned before init runs, and CC_SAFE_DELETE sets it back to NULL if init
    // fails, so a later call would try again.
    if (!s_pSharedShaderCache) {
        s_pSharedShaderCache = new CCShaderCache();
        if (!s_pSharedShaderCache->init()) CC_SAFE_DELETE(s_pSharedShaderCache);
    }
    return s_pSharedShaderCache;
}

// Drops the cache's own reference; the next sharedShaderCache call creates a new cache and
// compiles everything again.
void CCShaderCache::purgeSharedShaderCache()
{
    CC_SAFE_RELEASE_NULL(s_pSharedShaderCache);
}

CCShaderCache::CCShaderCache() : m_pPrograms(NULL) {}

CCShaderCache::~CCShaderCache()
{
    CC_SAFE_RELEASE(m_pPrograms);
}

bool CCShaderCache::init()
{
    // The dictionary must exist before loadDefaultShaders stores into it. The cache owns this
    // reference and gives it up in the destructor.
    m_pPrograms = new CCDictionary();
    loadDefaultShaders();
    return true;
}

void CCShaderCache::loadDefaultShaders()
{
    for (int type = 0; type < kCCShaderType_MAX; ++type) {
        CCGLProgram* p = new CCGLProgram();
        loadDefaultShader(p, type);
        m_pPrograms->setObject(p, s_programKeys[type]);
        // setObject has retained the program, so this release leaves the dictionary as its owner.
        p->release();
    }
}

void CCShaderCache::reloadDefaultShaders()
{
    for (int type = 0; type < kCCShaderType_MAX; ++type) {
        CCGLProgram* p = programForKey(s_programKeys[type]);
        // A key with no program is skipped; nothing new is created for it here.
        if (!p) continue;
        // The old handles and remembered uniform values belong to the lost context, so they are
        // dropped before the same object is compiled again.
        p->reset();
        loadDefaultShader(p, type);
    }
}

void CCShaderCache::loadDefaultShader(CCGLProgram* p, int type)
{
    switch (type) {
        case kCCShaderType_PositionTextureColor:
            p->initWithVertexShaderByteArray(ccPositionTextureColor_vert, ccPositionTextureColor_frag);
            break;
        // Six of the types pair ccPositionTextureColor_vert with different fragment shaders, so a
        // change to that vertex shader reaches them all.
        case kCCShaderType_PositionTextureGray:
            p->initWithVertexShaderByteArray(ccPositionTextureColor_vert, ccPositionTextureGray_frag);
            break;
        case kCCShaderType_PositionTextureColorGrayEtc1:
            p->initWithVertexShaderByteArray(ccPositionTextureColor_vert, ccPositionTextureColorGrayEtc1_frag);
            break;
        case kCCShaderType_PositionTextureColorAlphaTest:
            p->initWithVertexShaderByteArray(ccPositionTextureColor_vert, ccPositionTextureColorAlphaTest_frag);
            break;
        case kCCShaderType_PositionColor:
            p->initWithVertexShaderByteArray(ccPositionColor_vert, ccPositionColor_frag);
            break;
        case kCCShaderType_PositionTexture:
            p->initWithVertexShaderByteArray(ccPositionTexture_vert, ccPositionTexture_frag);
            break;
        case kCCShaderType_PositionTexture_uColor:
            p->initWithVertexShaderByteArray(ccPositionTexture_uColor_vert, ccPositionTexture_uColor_frag);
            break;
        case kCCShaderType_PositionTextureA8Color:
            p->initWithVertexShaderByteArray(ccPositionTextureA8Color_vert, ccPositionTextureA8Color_frag);
            break;
        case kCCShaderType_Position_uColor:
            p->initWithVertexShaderByteArray(ccPosition_uColor_vert, ccPosition_uColor_frag);
            break;
        case kCCShaderType_PositionLengthTexureColor:
            p->initWithVertexShaderByteArray(ccPositionColorLengthTexture_vert, ccPositionColorLengthTexture_frag);
            break;
        case kCCShaderType_ControlSwitch:
            p->initWithVertexShaderByteArray(ccPositionTextureColor_vert, ccExSwitchMask_frag);
            break;
        case kCCShaderType_PositionTextureColorAlphaTestEtc1:
            p->initWithVertexShaderByteArray(ccPositionTextureColor_vert, ccPositionTextureColorAlphaTestEtc1_frag);
            break;
        default:
            CCLog("cocos2d: %s:%d, error shader type", __FUNCTION__, __LINE__);
            // Leaves before any attribute is bound or anything is linked.
            return;
    }
    // Texture programs bind all three slots; the two colour-only programs bind what they use.
    p->addAttribute(kCCAttributeNamePosition, kCCVertexAttrib_Position);
    if (type == kCCShaderType_Position_uColor) {
        // position only
    } else if (type == kCCShaderType_PositionColor) {
        p->addAttribute(kCCAttributeNameColor, kCCVertexAttrib_Color);
    } else {
        // Programs without a_color, such as PositionTexture, take this branch too; GL accepts a
        // binding for a name the shader does not declare.
        p->addAttribute(kCCAttributeNameColor, kCCVertexAttrib_Color);
        p->addAttribute(kCCAttributeNameTexCoord, kCCVertexAttrib_TexCoords);
    }
    // Attribute slots take effect only at link time, and uniform locations exist only after it, so
    // the order is bind, link, updateUniforms.
    p->link();
    p->updateUniforms();
    CHECK_GL_ERROR_DEBUG();
}

// The result is not retained for the caller. The cast holds because addProgram and
// loadDefaultShaders store nothing but CCGLProgram objects.
CCGLProgram* CCShaderCache::programForKey(const char* key)
{
    if (!key) return NULL;
    return static_cast<CCGLProgram*>(m_pPrograms->objectForKey(std::string(key)));
}

void CCShaderCache::addProgram(CCGLProgram* program, const char* key)
{
    if (!program || !key) return;
    m_pPrograms->setObject(program, std::string(key));
}

NS_CC_END
