#pragma once
// A small application whose launch installs the Lua engine and runs a script, over a real
// GL view, a manual clock and the main run loop driven frame by frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineShutdown.h"
#include "LuaTestSupport.h"
#include "cocos2d.h"
#include "platform/base/Clock.h"
#include "platform/ui/GLSurface.h"
#include "platform/runtime/RunLoop.h"

namespace qtest {

using namespace cocos2d;

// The host's start-up in small: installs the Lua engine and runs the launch script.
class ScriptApplication : public CCApplication {
public:
    bool applicationDidFinishLaunching() override
    {
        ++launches;
        CCDirector* director = CCDirector::sharedDirector();
        director->setProjection(kCCDirectorProjection2D);
        director->setAnimationInterval(1.0 / 60);
        CCLuaEngine* engine = CCLuaEngine::defaultEngine();
        CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
        engine->executeString(launchScript.c_str());
        return true;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    std::string launchScript;
    int launches = 0;
};

class ScriptAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setClock(&clock);
        plat::RunLoop::resetMainForTesting();
        auto surface = plat::GLSurface::create(kWidth, kHeight);
        ASSERT_TRUE(surface) << surface.error();
        CCEGLView* view = CCEGLView::sharedOpenGLView();
        view->setGLSurface(std::move(surface.value()));
        CCDirector::sharedDirector()->setOpenGLView(view);
    }

    // The RGB of the pixel at (x, y), origin bottom-left, as "r,g,b".
    std::string pixel(int x, int y)
    {
        const std::vector<std::uint8_t> rgba = CCEGLView::sharedOpenGLView()->getGLSurface()->readPixels();
        const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + static_cast<size_t>(x)) * 4;
        return std::to_string(rgba[i]) + "," + std::to_string(rgba[i + 1]) + "," + std::to_string(rgba[i + 2]);
    }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    void TearDown() override
    {
        if (HasFailure())
            for (const std::string& line : log.texts()) std::printf("log: %s\n", line.c_str());
        qtest::endDirectorAndScriptEngine();
        CCPoolManager::sharedPoolManager()->pop();
        application.reset();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
    }
    void launch(const std::string& script)
    {
        application = std::make_unique<ScriptApplication>();
        application->launchScript = script;
        application->run();
    }
    void frame()
    {
        clock.advanceSeconds(1.0 / 60);
        plat::RunLoop::main().runOnce();
    }
    lua_State* L() { return CCLuaEngine::defaultEngine()->getLuaStack()->getLuaState(); }
    std::string global(const char* name) { return globalText(L(), name); }

    AppFixture app;
    plat::ManualClock clock;
    std::unique_ptr<ScriptApplication> application;
    plat::LogCapture log;
};

}  // namespace qtest
