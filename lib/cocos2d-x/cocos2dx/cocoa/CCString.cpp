/*
 * Holds a text in a reference-counted object and converts, compares, copies and builds it. The
 * factories all end in create(), which autoreleases, so callers retain what they keep. Both
 * printf-style entry points share formatInto(), which takes a va_list because variadic arguments
 * cannot be forwarded directly.
 */
#include "CCString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <strings.h>

#include "CCFileUtils.h"
#include "platform/base/Log.h"

NS_CC_BEGIN

CCString::CCString() = default;
CCString::CCString(const char* str) : m_sString(str ? str : "") {}
CCString::CCString(const std::string& str) : m_sString(str) {}
// The base is default-constructed, so the copy gets its own id and a reference count of 1 instead
// of the source's bookkeeping.
CCString::CCString(const CCString& str) : CCObject(), m_sString(str.m_sString) {}
CCString::~CCString() = default;

CCString& CCString::operator=(const CCString& other)
{
    // Only the text is assigned; the id and reference count belong to each object and stay as they
    // are.
    m_sString = other.m_sString;
    return *this;
}

static bool formatInto(std::string& out, const char* format, va_list args)
{
    std::optional<std::string> text = plat::vformat(format, args);
    // out is left untouched on failure, so the callers start from an empty string.
    if (!text) return false;
    out = std::move(*text);
    return true;
}

bool CCString::initWithFormat(const char* format, ...)
{
    m_sString.clear();
    if (!format) return false;
    va_list args;
    va_start(args, format);
    const bool ok = formatInto(m_sString, format, args);
    va_end(args);
    return ok;
}

int CCString::intValue() const
{
    // atoi stops at the first character that does not fit: "12px" gives 12 and "abc" gives 0.
    return m_sString.empty() ? 0 : std::atoi(m_sString.c_str());
}

unsigned int CCString::uintValue() const
{
    return m_sString.empty() ? 0 : static_cast<unsigned int>(std::strtoul(m_sString.c_str(), nullptr, 10));
}

float CCString::floatValue() const
{
    return m_sString.empty() ? 0.0f : static_cast<float>(std::atof(m_sString.c_str()));
}

double CCString::doubleValue() const
{
    return m_sString.empty() ? 0.0 : std::atof(m_sString.c_str());
}

bool CCString::boolValue() const
{
    if (m_sString.empty()) return false;
    // The test covers the whole text, so "0.0", "no" and a single space all count as true.
    return !(m_sString == "0" || strcasecmp(m_sString.c_str(), "false") == 0);
}

int CCString::compare(const char* other) const
{
    // Stops at the first NUL byte, whereas isEqual() compares the full length. A null argument
    // compares as an empty text.
    return std::strcmp(getCString(), other ? other : "");
}

CCObject* CCString::copyWithZone(CCZone* pZone)
{
    CCAssert(pZone == NULL, "CCString should not be inherited.");
    return new CCString(m_sString);
}

bool CCString::isEqual(const CCObject* pObject)
{
    const CCString* other = dynamic_cast<const CCString*>(pObject);
    return other && other->m_sString == m_sString;
}

CCString* CCString::create(const std::string& str)
{
    CCString* ret = new CCString(str);
    ret->autorelease();
    return ret;
}

CCString* CCString::createWithFormat(const char* format, ...)
{
    // Made before the format is checked, so a null or bad format still returns an empty string
    // object, not NULL.
    CCString* ret = CCString::create("");
    if (!format) return ret;
    va_list args;
    va_start(args, format);
    formatInto(ret->m_sString, format, args);
    va_end(args);
    return ret;
}

CCString* CCString::createWithData(const unsigned char* pData, unsigned long nLen)
{
    if (!pData) return NULL;
    return CCString::create(std::string(reinterpret_cast<const char*>(pData), nLen));
}

CCString* CCString::createWithContentsOfFile(const char* pszFileName)
{
    unsigned long size = 0;
    unsigned char* data = CCFileUtils::sharedFileUtils()->getFileData(pszFileName, "rb", &size);
    if (!data) return NULL;
    CCString* ret = createWithData(data, size);
    // createWithData() has copied the bytes into a std::string, so the buffer can be freed here.
    delete[] data;
    return ret;
}

NS_CC_END
