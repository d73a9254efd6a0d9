#include "CCCommon.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "CCScriptSupport.h"
#include "platform/Log.h"

NS_CC_BEGIN

void CCLog(const char* pszFormat, ...)
{
    if (!pszFormat) return;
    char small[512];
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, pszFormat, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        plat::log(plat::LogChannel::Engine, std::string(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), pszFormat, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    plat::log(plat::LogChannel::Engine, big);
}

void CCMessageBox(const char* pszMsg, const char* pszTitle)
{
    CCLog("%s: %s", pszTitle ? pszTitle : "", pszMsg ? pszMsg : "");
}

bool cc_assert_script_compatible(const char* msg)
{
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    return engine && engine->handleAssert(msg ? msg : "");
}

NS_CC_END
