#pragma once
// The engine's part of a test's tear-down.
#include "CCDirector.h"
#include "CCScriptSupport.h"

namespace qtest {

// Ends the director: end() takes effect at the start of the next frame, run here (scenes,
// caches, the view and the director itself go); then the script engine goes.
inline void endDirectorAndScriptEngine()
{
    cocos2d::CCDirector* director = cocos2d::CCDirector::sharedDirector();
    director->end();
    director->mainLoop();
    cocos2d::CCScriptEngineManager::sharedManager()->removeScriptEngine();
}

}  // namespace qtest
