#pragma once
// An immutable-by-convention text object, as the engine's containers hold texts.
#include <string>

#include "CCObject.h"

NS_CC_BEGIN

class CCString : public CCObject {
public:
    CCString();
    CCString(const char* str);
    CCString(const std::string& str);
    CCString(const CCString& str);
    ~CCString() override;

    CCString& operator=(const CCString& other);

    // printf-style; false on a bad format.
    bool initWithFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int intValue() const;           // 0 for an empty text
    unsigned int uintValue() const;
    float floatValue() const;
    double doubleValue() const;
    // False for "", "0", "false" (and "False"...), true otherwise.
    bool boolValue() const;

    const char* getCString() const { return m_sString.c_str(); }
    unsigned int length() const { return static_cast<unsigned int>(m_sString.length()); }
    int compare(const char* other) const;

    CCObject* copyWithZone(CCZone* pZone) override;
    bool isEqual(const CCObject* pObject) override;

    // Autoreleased factories.
    static CCString* create(const std::string& str);
    static CCString* createWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // nLen bytes of pData (which may hold NUL bytes); NULL for NULL data.
    static CCString* createWithData(const unsigned char* pData, unsigned long nLen);
    // The whole file found through the file utilities; NULL when unreadable.
    static CCString* createWithContentsOfFile(const char* pszFileName);

    std::string m_sString;
};

#define CCStringMake(str) cocos2d::CCString::create(str)
#define ccs CCStringMake

NS_CC_END
