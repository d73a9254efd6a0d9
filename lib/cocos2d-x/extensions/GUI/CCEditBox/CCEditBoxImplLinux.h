#pragma once
// The Linux edit box: no text field on screen. Editing starts with openKeyboard, text comes
// in through insertText (what a keyboard would type) and editing ends when told
// (closeKeyboard), telling the handlers as the phone's text field does. Main thread only.
#include <string>

#include "CCEditBoxImpl.h"

NS_CC_EXT_BEGIN

class CCEditBoxImplLinux : public CCEditBoxImpl {
public:
    explicit CCEditBoxImplLinux(CCEditBox* pEditText);
    ~CCEditBoxImplLinux() override;

    bool initWithSize(const cocos2d::CCSize& size) override;
    void setText(const char* pText) override;
    const char* getText(void) override;
    void setPlaceHolder(const char* pText) override;
    void setMaxLength(int maxLength) override;
    int getMaxLength() override;
    void setReturnType(KeyboardReturnType returnType) override;
    bool isEditing() override;
    void openKeyboard() override;
    void closeKeyboard() override;

    // Typed text while editing: replaces the text (cut to the maximum length, when one is
    // set) and tells the handlers "changed". Ignored when not editing.
    void insertText(const char* pText);
    KeyboardReturnType getPlatformReturnType() { return m_eReturnType; }

protected:
    // After the handlers heard of the end of editing.
    virtual void onEndEditing();

private:
    void endEditing();
    void sendScriptEvent(const char* name);

    std::string m_strText;
    std::string m_strPlaceHolder;
    int m_nMaxLength;
    KeyboardReturnType m_eReturnType;
    bool m_bEditing;
};

NS_CC_EXT_END
