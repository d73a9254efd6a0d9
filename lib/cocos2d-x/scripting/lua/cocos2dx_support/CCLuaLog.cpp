#include "CCLuaLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Log.h"

namespace cocos2d {

void CCLuaLog(const char* pszFormat, ...)
{
    if (!pszFormat) return;
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, pszFormat, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(copy);
        plat::log(plat::LogChannel::Script, std::string(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pszFormat, copy);
    va_end(copy);
    text.resize(static_cast<std::size_t>(n));
    plat::log(plat::LogChannel::Script, text);
}

}  // namespace cocos2d
