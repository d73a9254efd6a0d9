/*
 * Passes the edit box's settings on to the platform implementation and keeps its own copy of them.
 * Text is read the other way round: getText asks the implementation, so typed text is visible
 * before editing ends, and the local copy serves only when there is no implementation. The setters
 * work without one too, and then just store the value.
 */
#include "CCEditBox.h"

#include "CCEditBoxImpl.h"
#include "CCScriptSupport.h"

NS_CC_EXT_BEGIN

using namespace cocos2d;

CCEditBox* CCEditBox::create(const CCSize& size)
{
    CCEditBox* box = new CCEditBox();
    if (box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    // Not autoreleased yet, so a box that failed to initialise is deleted directly.
    delete box;
    return NULL;
}

CCEditBox::CCEditBox()
    : m_pEditBoxImpl(NULL), m_pDelegate(NULL), m_nMaxLength(0), m_eKeyboardReturnType(kKeyboardReturnTypeDefault),
      m_nScriptEditBoxHandler(0)
{
}

CCEditBox::~CCEditBox()
{
    delete m_pEditBoxImpl;
    unregisterScriptEditBoxHandler();
}

bool CCEditBox::initWithSize(const CCSize& size)
{
    if (!CCNodeRGBA::init()) return false;
    // A repeated init replaces the implementation, so the earlier one is freed first.
    delete m_pEditBoxImpl;
    m_pEditBoxImpl = __createSystemEditBox(this);
    if (!m_pEditBoxImpl) return false;
    m_pEditBoxImpl->initWithSize(size);
    setContentSize(size);
    return true;
}

void CCEditBox::setDelegate(CCEditBoxDelegate* pDelegate)
{
    m_pDelegate = pDelegate;
    if (m_pEditBoxImpl) m_pEditBoxImpl->setDelegate(pDelegate);
}

void CCEditBox::registerScriptEditBoxHandler(int handler)
{
    // The box has one handler at a time; the old one goes back to the script engine before its
    // number is overwritten.
    unregisterScriptEditBoxHandler();
    m_nScriptEditBoxHandler = handler;
}

void CCEditBox::unregisterScriptEditBoxHandler(void)
{
    // 0 means no handler, which makes a second call harmless. Without a script engine the number
    // is simply forgotten.
    if (m_nScriptEditBoxHandler) {
        if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
            engine->removeScriptHandler(m_nScriptEditBoxHandler);
        m_nScriptEditBoxHandler = 0;
    }
}

void CCEditBox::setText(const char* pText)
{
    // NULL leaves the text as it was; an empty string clears it.
    if (!pText) return;
    m_strText = pText;
    if (m_pEditBoxImpl) m_pEditBoxImpl->setText(pText);
}

const char* CCEditBox::getText(void)
{
    if (m_pEditBoxImpl) return m_pEditBoxImpl->getText();
    return m_strText.c_str();
}

void CCEditBox::setPlaceHolder(const char* pText)
{
    if (!pText) return;
    m_strPlaceHolder = pText;
    if (m_pEditBoxImpl) m_pEditBoxImpl->setPlaceHolder(pText);
}

void CCEditBox::setMaxLength(int maxLength)
{
    m_nMaxLength = maxLength;
    if (m_pEditBoxImpl) m_pEditBoxImpl->setMaxLength(maxLength);
}

void CCEditBox::setReturnType(KeyboardReturnType returnType)
{
    m_eKeyboardReturnType = returnType;
    if (m_pEditBoxImpl) m_pEditBoxImpl->setReturnType(returnType);
}

void CCEditBox::openKeyboard()
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->openKeyboard();
}

void CCEditBox::closeKeyboard()
{
    if (m_pEditBoxImpl) m_pEditBoxImpl->closeKeyboard();
}

// kKeyboardReturnTypeSearch gives "returnSearch", while the default type and any value not listed
// give the plain "return", so the result is never NULL.
const char* editBoxReturnEventName(int returnType)
{
    switch (returnType) {
        case kKeyboardReturnTypeDone: return "returnDone";
        case kKeyboardReturnTypeSend: return "returnSend";
        case kKeyboardReturnTypeSearch: return "returnSearch";
        case kKeyboardReturnTypeGo: return "returnGo";
        default: return "return";
    }
}

NS_CC_EXT_END
