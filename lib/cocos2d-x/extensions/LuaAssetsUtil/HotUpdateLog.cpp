/*
 * Formats a printf-style line of any length and hands it to the script log channel.
 */
#include "HotUpdateLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Log.h"

namespace hotupdate {

void consoleLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call uses up args, so the formatting call needs its own copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<std::size_t>(n));
    plat::log(plat::LogChannel::Script, text);
}

}  // namespace hotupdate
