#include "AppDelegate.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <quellan/BuildSettings.h>

#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "CCNotificationCenter.h"
#include "CCScriptSupport.h"
#include "SimpleAudioEngine.h"

using namespace cocos2d;
using CocosDenshion::SimpleAudioEngine;

namespace {

const char* const kFrameworkZip = "res/framework_precompiled.zip";
const char* const kStartupFile = "scripts/main.lua";

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    SimpleAudioEngine::end();
}

bool AppDelegate::applicationDidFinishLaunching()
{
    CCDirector* director = CCDirector::sharedDirector();
    director->setOpenGLView(CCEGLView::sharedOpenGLView());
    director->setProjection(kCCDirectorProjection2D);
    director->setAnimationInterval(1.0 / 60);

    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    CCLuaStack* stack = engine->getLuaStack();
    // The key setting is 32 characters; its own length is passed so that a shorter release
    // key is never read past its end.
    stack->setXXTEAKeyAndSign(QUELLAN_CHUNK_KEY, static_cast<int>(std::strlen(QUELLAN_CHUNK_KEY)),
                              QUELLAN_CHUNK_SIGN, static_cast<int>(std::strlen(QUELLAN_CHUNK_SIGN)));

    CCFileUtils* fileUtils = CCFileUtils::sharedFileUtils();
    engine->addSearchPath((fileUtils->getWritablePath() + "scripts").c_str());
    stack->loadChunksFromZIP(kFrameworkZip);

    const std::string found = fileUtils->fullPathForFilename(kStartupFile);
    std::string path = found;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t p = path.find_last_of("/\\");
    if (p != std::string::npos) {
        const std::string folder = path.substr(0, p);
        engine->addSearchPath(folder.c_str());
        const std::size_t q = folder.find_last_of("/\\");
        if (q != std::string::npos) engine->addSearchPath(folder.substr(0, q).c_str());
    }

    // Set as a value through the Lua API: the path is never part of a script text, so a quote
    // or a line break in a folder name can neither break it nor run as code.
    lua_State* L = stack->getLuaState();
    lua_pushlstring(L, path.data(), path.size());
    lua_setglobal(L, "__LUA_STARTUP_FILE__");

    // The scripts see the path with slashes only; the file that runs is the one found.
    engine->executeScriptFile(found.c_str());
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    CCDirector::sharedDirector()->stopAnimation();
    CCDirector::sharedDirector()->pause();
    SimpleAudioEngine::sharedEngine()->pauseBackgroundMusic();
    SimpleAudioEngine::sharedEngine()->pauseAllEffects();
    CCNotificationCenter::sharedNotificationCenter()->postNotification("APP_ENTER_BACKGROUND");
}

void AppDelegate::applicationWillEnterForeground()
{
    CCDirector::sharedDirector()->startAnimation();
    CCDirector::sharedDirector()->resume();
    SimpleAudioEngine::sharedEngine()->resumeBackgroundMusic();
    SimpleAudioEngine::sharedEngine()->resumeAllEffects();
    CCNotificationCenter::sharedNotificationCenter()->postNotification("APP_ENTER_FOREGROUND");
}
