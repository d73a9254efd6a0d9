#pragma once
// A host under test: temporary home and bundle, a manual clock and a fresh run loop, the
// platform application with "AppController" registered, a small screen, a scripted store kit,
// and an engine torn down after each test. The test program's one engine application object is a
// RecordingAppDelegate (see HostTestsMain.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "AppController.h"
#include "AppDelegate.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCLuaEngine.h"
#include "CCNotificationCenter.h"
#include "ChunkPack.h"
#include "ScriptedKit.h"
#include "SimpleAudioEngine.h"
#include "platform/ui/Application.h"
#include "platform/base/Clock.h"
#include "platform/runtime/RunLoop.h"

namespace qtest {

// What the test program's application object saw, in order.
std::vector<std::string>& recordedCalls();

// Records each script start-up (with the launch state at that moment) and runs the real one.
class RecordingAppDelegate : public AppDelegate {
public:
    bool applicationDidFinishLaunching() override;
};

// The test program's engine application object.
RecordingAppDelegate& testApplication();

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
        plat::Application::resetForTesting();
        AppController::resetForTesting();
        AppController::registerClass();
        recordedCalls().clear();
        plat::mainScreen() = plat::Screen{{0, 0, 96, 64}, 1.0};
        root = qtest::makeTempFolder("quellan-host");
        useBundle(root + "/Game.app");
    }

    void TearDown() override
    {
        plat::Application::resetForTesting();  // the delegate, its window and controller go
        AppController::resetForTesting();
        cocos2d::CCDirector* director = cocos2d::CCDirector::sharedDirector();
        director->end();
        director->mainLoop();
        if (auto* app = cocos2d::CCApplication::sharedApplication()) app->stopMainLoop();
        cocos2d::CCScriptEngineManager::purgeSharedManager();
        cocos2d::CCFileUtils::purgeFileUtils();
        cocos2d::CCNotificationCenter::purgeNotificationCenter();
        CocosDenshion::SimpleAudioEngine::end();
        cocos2d::CCPoolManager::sharedPoolManager()->pop();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
        plat::setAppLocations({});
        plat::fs::removeTree(root);
    }

    // Points the application at a (new) bundle folder; the file utilities and the script
    // engine start afresh on it.
    void useBundle(const std::string& folder)
    {
        bundle = folder;
        plat::fs::createDirectories(bundle);
        plat::setAppLocations({root + "/home", bundle, {}});
        cocos2d::CCScriptEngineManager::purgeSharedManager();
        cocos2d::CCFileUtils::purgeFileUtils();
    }

    std::string documents() const { return plat::documentsPath(); }

    // An encrypted chunk of text, with the build's key and sign.
    static qtest::Bytes sealed(std::string_view text)
    {
        auto chunk = chunkpack::sealChunk(qtest::bytesOf(text), chunkpack::buildKeyAndSign());
        if (!chunk) throw std::runtime_error(chunk.error());
        return *chunk;
    }

    // res/framework_precompiled.zip with one encrypted module, "framework.hello".
    void writeFrameworkZip()
    {
        auto zip = chunkpack::makeZip({{"framework.hello", sealed("return { name = 'hello' }")}});
        if (!zip) throw std::runtime_error(zip.error());
        qtest::writeFile(bundle + "/res/framework_precompiled.zip", *zip);
    }

    lua_State* luaState() { return cocos2d::CCLuaEngine::defaultEngine()->getLuaStack()->getLuaState(); }

    // Runs what is due on the main run loop after the clock moves by seconds.
    void advance(double seconds)
    {
        clock.advanceSeconds(seconds);
        plat::RunLoop::main().runUntilIdle();
    }

    plat::ManualClock clock;
    std::string root;
    std::string bundle;
    ScriptedKitInstalled storeKit;  // the store kit the host talks to
};

}  // namespace qtest
