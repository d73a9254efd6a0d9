/*
 * Formats engine messages into log lines and offers failed assertions to the script engine; text
 * that cannot be formatted is dropped.
 */
#include "CCCommon.h"

#include <cstdarg>
#include <optional>
#include <string>

#include "CCScriptSupport.h"
#include "platform/base/Log.h"

NS_CC_BEGIN

void CCLog(const char* pszFormat, ...)
{
    if (!pszFormat) return;
    va_list args;
    va_start(args, pszFormat);
    std::optional<std::string> text = plat::vformat(pszFormat, args);
    va_end(args);
    if (text) plat::log(plat::LogChannel::Engine, *text);
}

void CCMessageBox(const char* pszMsg, const char* pszTitle)
{
    // The message is passed as an argument, so a percent sign in it is printed as it stands.
    CCLog("%s: %s", pszTitle ? pszTitle : "", pszMsg ? pszMsg : "");
}

bool cc_assert_script_compatible(const char* msg)
{
    CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
    return engine && engine->handleAssert(msg ? msg : "");
}

NS_CC_END
