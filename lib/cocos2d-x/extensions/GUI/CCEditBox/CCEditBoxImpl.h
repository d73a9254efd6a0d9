#pragma once
// The platform side of an edit box. __createSystemEditBox makes the implementation of the
// platform the build is for. Main thread only.
#include <string>

#include "CCEditBox.h"

NS_CC_EXT_BEGIN

class CCEditBoxImpl {
public:
    explicit CCEditBoxImpl(CCEditBox* pEditText) : m_pDelegate(NULL), m_pEditBox(pEditText) {}
    virtual ~CCEditBoxImpl() {}

    virtual bool initWithSize(const cocos2d::CCSize& size) = 0;
    virtual void setText(const char* pText) = 0;
    virtual const char* getText(void) = 0;
    virtual void setPlaceHolder(const char* pText) = 0;
    virtual void setMaxLength(int maxLength) = 0;
    virtual int getMaxLength() = 0;
    virtual void setReturnType(KeyboardReturnType returnType) = 0;
    virtual bool isEditing() = 0;
    virtual void openKeyboard() = 0;
    virtual void closeKeyboard() = 0;

    void setDelegate(CCEditBoxDelegate* pDelegate) { m_pDelegate = pDelegate; }
    CCEditBoxDelegate* getDelegate() { return m_pDelegate; }
    CCEditBox* getCCEditBox() { return m_pEditBox; }

protected:
    CCEditBoxDelegate* m_pDelegate;
    CCEditBox* m_pEditBox;
};

// The script event sent for a return type when editing ends (before "ended").
const char* editBoxReturnEventName(int returnType);

CCEditBoxImpl* __createSystemEditBox(CCEditBox* pEditBox);

NS_CC_EXT_END
