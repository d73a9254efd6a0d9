#pragma once
// The script console: one line on the Script channel of the platform log stream (scripts'
// print goes here). printf-style; any thread.
namespace cocos2d {

void CCLuaLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cocos2d
