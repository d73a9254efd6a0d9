/*
 * Formats the arguments first and hands the log finished text; a null format or a failed
 * formatting logs nothing.
 */
#include "CCLuaLog.h"

#include <cstdarg>
#include <optional>
#include <string>

#include "platform/base/Log.h"

namespace cocos2d {

void CCLuaLog(const char* pszFormat, ...)
{
    if (!pszFormat) return;
    va_list args;
    va_start(args, pszFormat);
    std::optional<std::string> text = plat::vformat(pszFormat, args);
    va_end(args);
    if (text) plat::log(plat::LogChannel::Script, *text);
}

}  // namespace cocos2d
