#pragma once
// A one-line text field. The platform implementation (CCEditBoxImpl) does the editing; the
// box keeps its text, its keyboard return type and the handlers told about editing: a native
// delegate and a script handler, which gets "began", "changed", then on the end of editing the
// return type's event ("return", "returnDone", "returnSend", "returnSearch", "returnGo")
// followed by "ended". Main thread only.
#include <string>

#include "CCNode.h"
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

enum KeyboardReturnType : int {
    kKeyboardReturnTypeDefault = 0,
    kKeyboardReturnTypeDone,
    kKeyboardReturnTypeSend,
    kKeyboardReturnTypeSearch,
    kKeyboardReturnTypeGo
};

class CCEditBox;
class CCEditBoxImpl;

class CCEditBoxDelegate {
public:
    virtual ~CCEditBoxDelegate() {}
    virtual void editBoxEditingDidBegin(CCEditBox* editBox) { (void)editBox; }
    virtual void editBoxEditingDidEnd(CCEditBox* editBox) { (void)editBox; }
    virtual void editBoxTextChanged(CCEditBox* editBox, const std::string& text) { (void)editBox; (void)text; }
    virtual void editBoxReturn(CCEditBox* editBox) = 0;
};

class CCEditBox : public cocos2d::CCNodeRGBA {
public:
    // Autoreleased; size in points.
    static CCEditBox* create(const cocos2d::CCSize& size);

    CCEditBox();
    ~CCEditBox() override;

    bool initWithSize(const cocos2d::CCSize& size);

    void setDelegate(CCEditBoxDelegate* pDelegate);  // not retained
    CCEditBoxDelegate* getDelegate() { return m_pDelegate; }

    // The script function told about editing (owned by the box from here on).
    void registerScriptEditBoxHandler(int handler);
    void unregisterScriptEditBoxHandler(void);
    int getScriptEditBoxHandler(void) { return m_nScriptEditBoxHandler; }

    void setText(const char* pText);
    const char* getText(void);
    void setPlaceHolder(const char* pText);
    const char* getPlaceHolder(void) { return m_strPlaceHolder.c_str(); }
    void setMaxLength(int maxLength);
    int getMaxLength() { return m_nMaxLength; }

    // Stored here and handed to the implementation; 0 (default) on a new box.
    void setReturnType(KeyboardReturnType returnType);
    int getReturnType() { return m_eKeyboardReturnType; }

    // Starts editing / ends it (the implementation tells the handlers).
    void openKeyboard();
    void closeKeyboard();

    CCEditBoxImpl* getEditBoxImpl() { return m_pEditBoxImpl; }

protected:
    CCEditBoxImpl* m_pEditBoxImpl;
    CCEditBoxDelegate* m_pDelegate;
    std::string m_strText;
    std::string m_strPlaceHolder;
    int m_nMaxLength;
    int m_eKeyboardReturnType;
    int m_nScriptEditBoxHandler;
};

NS_CC_EXT_END
