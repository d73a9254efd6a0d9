/*
 * Layers keep opacity and colour twice: the real value is the one a setter was given, and the
 * displayed value can also be scaled by the parent's. With cascading on, a new displayed value is
 * handed on to the children. CCLayerColor turns its displayed values and its content size into two
 * four-entry arrays, colours and corners, which draw sends to GL as one strip. Its setters refresh
 * the colours through updateColor and setContentSize refreshes the corners, so draw computes no
 * geometry itself. The director's window size must be known before a layer's init runs.
 */
#include "CCLayer.h"

#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCShaderCache.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

// CCLayer

CCLayer::CCLayer() : m_bTouchEnabled(false), m_bKeypadEnabled(false)
{
    // With the anchor ignored for positioning, the layer's position sets its lower left corner,
    // while scaling and rotation still work about the centre set here.
    m_bIgnoreAnchorPointForPosition = true;
    setAnchorPoint(ccp(0.5f, 0.5f));
}

CCLayer::~CCLayer() = default;

bool CCLayer::init()
{
    setContentSize(CCDirector::sharedDirector()->getWinSize());
    m_bTouchEnabled = false;
    m_bKeypadEnabled = false;
    return true;
}

CCLayer* CCLayer::create()
{
    CCLayer* layer = new CCLayer();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    // On this path autorelease was not called, so no pool will release the layer and it is deleted
    // directly.
    delete layer;
    return NULL;
}

// CCLayerRGBA

CCLayerRGBA::CCLayerRGBA()
    : _displayedOpacity(255), _realOpacity(255), _displayedColor(ccWHITE), _realColor(ccWHITE),
      _cascadeOpacityEnabled(false), _cascadeColorEnabled(false)
{
}

CCLayerRGBA::~CCLayerRGBA() = default;

bool CCLayerRGBA::init()
{
    if (!CCLayer::init()) return false;
    _displayedOpacity = _realOpacity = 255;
    _displayedColor = _realColor = ccWHITE;
    setCascadeOpacityEnabled(false);
    setCascadeColorEnabled(false);
    return true;
}

GLubyte CCLayerRGBA::getOpacity() { return _realOpacity; }
GLubyte CCLayerRGBA::getDisplayedOpacity() { return _displayedOpacity; }

// The displayed value is first set as if there were no parent. With cascading on, it is worked out
// again from the parent's opacity and passed to the children.
void CCLayerRGBA::setOpacity(GLubyte opacity)
{
    _displayedOpacity = _realOpacity = opacity;
    if (_cascadeOpacityEnabled) updateDisplayedOpacity(ccCascadedParentOpacity(m_pParent));
}

void CCLayerRGBA::updateDisplayedOpacity(GLubyte parentOpacity)
{
    // A parent at 255 changes nothing; a real 128 under a parent at 128 gives 64.25, cut to 64.
    // Starting from the real value keeps repeated calls from fading the layer further.
    _displayedOpacity = static_cast<GLubyte>(_realOpacity * parentOpacity / 255.0);
    if (_cascadeOpacityEnabled) ccCascadeOpacityToChildren(m_pChildren, _displayedOpacity);
}

bool CCLayerRGBA::isCascadeOpacityEnabled() { return _cascadeOpacityEnabled; }
// Stores the flag only: the displayed opacity of this layer and its children stays as it is until
// the next opacity update.
void CCLayerRGBA::setCascadeOpacityEnabled(bool v) { _cascadeOpacityEnabled = v; }
const ccColor3B& CCLayerRGBA::getColor() { return _realColor; }
const ccColor3B& CCLayerRGBA::getDisplayedColor() { return _displayedColor; }

void CCLayerRGBA::setColor(const ccColor3B& color)
{
    _displayedColor = _realColor = color;
    if (_cascadeColorEnabled) updateDisplayedColor(ccCascadedParentColor(m_pParent));
}

void CCLayerRGBA::updateDisplayedColor(const ccColor3B& parentColor)
{
    // Starts from the real colour rather than the last displayed one, so tints from successive
    // parent updates do not pile up.
    _displayedColor = ccColorModulate(_realColor, parentColor);
    if (_cascadeColorEnabled) ccCascadeColorToChildren(m_pChildren, _displayedColor);
}

bool CCLayerRGBA::isCascadeColorEnabled() { return _cascadeColorEnabled; }
void CCLayerRGBA::setCascadeColorEnabled(bool v) { _cascadeColorEnabled = v; }

// CCLayerColor

CCLayerColor::CCLayerColor()
{
    m_tBlendFunc.src = GL_SRC_ALPHA;
    m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    for (int i = 0; i < 4; ++i) {
        m_pSquareVertices[i] = vertex2(0, 0);
        m_pSquareColors[i] = ccc4f(0, 0, 0, 1);
    }
}

CCLayerColor::~CCLayerColor() = default;

CCLayerColor* CCLayerColor::create()
{
    CCLayerColor* layer = new CCLayerColor();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return NULL;
}

CCLayerColor* CCLayerColor::create(const ccColor4B& color, GLfloat width, GLfloat height)
{
    CCLayerColor* layer = new CCLayerColor();
    if (layer->initWithColor(color, width, height)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return NULL;
}

CCLayerColor* CCLayerColor::create(const ccColor4B& color)
{
    CCLayerColor* layer = new CCLayerColor();
    if (layer->initWithColor(color)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return NULL;
}

bool CCLayerColor::init()
{
    const CCSize s = CCDirector::sharedDirector()->getWinSize();
    return initWithColor(ccc4(0, 0, 0, 0), s.width, s.height);
}

// CCLayer::init already calls the overridden setContentSize with the window size, so the corners
// are cleared afterwards and then set to w by h by the second call. Clearing them after that call
// would shrink the quad to a point. CCLayerRGBA::init is bypassed, so the cascade flags are left
// as they were.
bool CCLayerColor::initWithColor(const ccColor4B& color, GLfloat w, GLfloat h)
{
    if (!CCLayer::init()) return false;
    m_tBlendFunc.src = GL_SRC_ALPHA;
    m_tBlendFunc.dst = GL_ONE_MINUS_SRC_ALPHA;
    _displayedColor.r = _realColor.r = color.r;
    _displayedColor.g = _realColor.g = color.g;
    _displayedColor.b = _realColor.b = color.b;
    _displayedOpacity = _realOpacity = color.a;
    for (ccVertex2F& v : m_pSquareVertices) v = vertex2(0, 0);
    updateColor();
    setContentSize(CCSize(w, h));
    setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey(kCCShader_PositionColor));
    return true;
}

bool CCLayerColor::initWithColor(const ccColor4B& color)
{
    const CCSize s = CCDirector::sharedDirector()->getWinSize();
    return initWithColor(color, s.width, s.height);
}

void CCLayerColor::setContentSize(const CCSize& size)
{
    // Corners run lower left, lower right, upper left, upper right, as the triangle strip needs.
    // Only the coordinates that depend on the size are written; the others stay at zero.
    m_pSquareVertices[1].x = size.width;
    m_pSquareVertices[2].y = size.height;
    m_pSquareVertices[3].x = size.width;
    m_pSquareVertices[3].y = size.height;
    CCLayer::setContentSize(size);
}

void CCLayerColor::changeWidthAndHeight(GLfloat w, GLfloat h)
{
    setContentSize(CCSize(w, h));
}

void CCLayerColor::changeWidth(GLfloat w)
{
    setContentSize(CCSize(w, m_obContentSize.height));
}

void CCLayerColor::changeHeight(GLfloat h)
{
    setContentSize(CCSize(m_obContentSize.width, h));
}

// Scales bytes to floats from 0 to 1, so 51 becomes 0.2, with the same value at all four corners.
// Alpha is not multiplied into the colour, which suits the default source-alpha blending.
void CCLayerColor::updateColor()
{
    for (ccColor4F& c : m_pSquareColors) {
        c.r = _displayedColor.r / 255.0f;
        c.g = _displayedColor.g / 255.0f;
        c.b = _displayedColor.b / 255.0f;
        c.a = _displayedOpacity / 255.0f;
    }
}

void CCLayerColor::draw()
{
    CCGLProgram* program = getShaderProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins();
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position | kCCVertexAttribFlag_Color);
    // Stride 0 means tightly packed entries. GL reads these member arrays when glDrawArrays runs.
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, m_pSquareVertices);
    glVertexAttribPointer(kCCVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, m_pSquareColors);
    ccGLBlendFunc(m_tBlendFunc.src, m_tBlendFunc.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    CC_INCREMENT_GL_DRAWS(1);
}

void CCLayerColor::setColor(const ccColor3B& color)
{
    // The base setter must run first, because updateColor reads the displayed colour that it sets.
    CCLayerRGBA::setColor(color);
    updateColor();
}

void CCLayerColor::setOpacity(GLubyte opacity)
{
    CCLayerRGBA::setOpacity(opacity);
    updateColor();
}

NS_CC_END
