/*
 * Runs an editing session without a field on screen: openKeyboard begins it, insertText replaces
 * the text, and closeKeyboard ends it through endEditing. m_bEditing decides whether each of these
 * calls has any effect. The native delegate is told first, then the script handler through
 * sendScriptEvent. The box is retained around these calls, because a handler may release it.
 */
#include "CCEditBoxImplLinux.h"

#include "CCScriptSupport.h"

NS_CC_EXT_BEGIN

using namespace cocos2d;

CCEditBoxImpl* __createSystemEditBox(CCEditBox* pEditBox)
{
    return new CCEditBoxImplLinux(pEditBox);
}

CCEditBoxImplLinux::CCEditBoxImplLinux(CCEditBox* pEditText)
    : CCEditBoxImpl(pEditText), m_nMaxLength(0), m_eReturnType(kKeyboardReturnTypeDefault), m_bEditing(false)
{
}

CCEditBoxImplLinux::~CCEditBoxImplLinux() {}

bool CCEditBoxImplLinux::initWithSize(const CCSize& size)
{
    (void)size;
    return true;
}

void CCEditBoxImplLinux::setText(const char* pText)
{
    m_strText = pText ? pText : "";
}

const char* CCEditBoxImplLinux::getText(void)
{
    return m_strText.c_str();
}

void CCEditBoxImplLinux::setPlaceHolder(const char* pText)
{
    m_strPlaceHolder = pText ? pText : "";
}

void CCEditBoxImplLinux::setMaxLength(int maxLength)
{
    m_nMaxLength = maxLength;
}

int CCEditBoxImplLinux::getMaxLength()
{
    return m_nMaxLength;
}

void CCEditBoxImplLinux::setReturnType(KeyboardReturnType returnType)
{
    m_eReturnType = returnType;
}

bool CCEditBoxImplLinux::isEditing()
{
    return m_bEditing;
}

void CCEditBoxImplLinux::sendScriptEvent(const char* name)
{
    CCEditBox* box = getCCEditBox();
    // The handler is looked up for each event, so one that unregisters itself during an event is
    // not called for the next.
    if (!box || !box->getScriptEditBoxHandler()) return;
    if (CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine())
        engine->executeEvent(box->getScriptEditBoxHandler(), name, box, "CCEditBox");
}

void CCEditBoxImplLinux::openKeyboard()
{
    if (m_bEditing) return;
    // Set before the handlers run, so an openKeyboard call from inside one returns at once and
    // does not send "began" again.
    m_bEditing = true;
    CCEditBox* box = getCCEditBox();
    if (box) box->retain();
    if (m_pDelegate) m_pDelegate->editBoxEditingDidBegin(box);
    sendScriptEvent("began");
    if (box) box->release();
}

void CCEditBoxImplLinux::insertText(const char* pText)
{
    if (!m_bEditing || !pText) return;
    std::string text(pText);
    // The limit counts bytes, and 0 or less means no limit: with 5, "keyboard" becomes "keybo".
    if (m_nMaxLength > 0 && text.size() > static_cast<size_t>(m_nMaxLength)) text.resize(static_cast<size_t>(m_nMaxLength));
    m_strText = text;
    CCEditBox* box = getCCEditBox();
    if (box) box->retain();
    if (m_pDelegate) m_pDelegate->editBoxTextChanged(box, m_strText);
    sendScriptEvent("changed");
    if (box) box->release();
}

void CCEditBoxImplLinux::closeKeyboard()
{
    if (m_bEditing) endEditing();
}

void CCEditBoxImplLinux::endEditing()
{
    // Cleared first, so a handler that calls closeKeyboard does not end the same session twice.
    m_bEditing = false;
    CCEditBox* box = getCCEditBox();
    // A handler may drop the last other reference to the box (and with it this object).
    if (box) box->retain();
    if (box) {
        // The box's setText calls back into setText here, so it gets a copy and not a pointer into
        // the string being assigned.
        const std::string text = m_strText;
        box->setText(text.c_str());
    }
    if (m_pDelegate) {
        m_pDelegate->editBoxEditingDidEnd(box);
        m_pDelegate->editBoxReturn(box);
    }
    if (box && box->getScriptEditBoxHandler()) {
        sendScriptEvent(editBoxReturnEventName(box->getReturnType()));
        sendScriptEvent("ended");
    }
    onEndEditing();
    // This may delete the box and this object with it, so no member may be used afterwards.
    if (box) box->release();
}

void CCEditBoxImplLinux::onEndEditing() {}

NS_CC_EXT_END
