#pragma once
// The engine log. CCLog writes one line to the Engine channel of the platform log stream
// (a trailing newline is dropped). CCLuaLog, the script console, lives with the Lua support.
#include "CCPlatformMacros.h"

NS_CC_BEGIN

// printf-style; main thread or any thread (the platform log keeps the order of lines).
void CCLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The engine's message box: here a log line "<title>: <message>" (no UI to show it in).
void CCMessageBox(const char* pszMsg, const char* pszTitle);

// An assertion failed with msg: offers it to the installed script engine's handleAssert and
// answers whether the script engine took it. Used by CCAssert.
bool cc_assert_script_compatible(const char* msg);

// The languages getCurrentLanguage answers.
enum ccLanguageType {
    kLanguageEnglish = 0,
    kLanguageChinese,
    kLanguageFrench,
    kLanguageItalian,
    kLanguageGerman,
    kLanguageSpanish,
    kLanguageRussian,
    kLanguageKorean,
    kLanguageJapanese,
    kLanguageHungarian,
    kLanguagePortuguese,
    kLanguageArabic
};

NS_CC_END
