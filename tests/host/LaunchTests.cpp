// The launch sequence, the lifecycle events and what they do to the director, the audio and
// the engine notifications, a director restart asked by a script, and the root view
// controller's answers.
#include <chrono>
#include <functional>

#include "EAGLView.h"
#include "HostFixture.h"
#include "RootViewController.h"

using namespace qtest;
using cocos2d::CCDirector;
using CocosDenshion::SimpleAudioEngine;
using qtest::writeFile;

namespace {

// Records the engine notifications the host posts.
class NotificationRecorder : public cocos2d::CCObject {
public:
    explicit NotificationRecorder(std::vector<std::string>* names) : m_names(names)
    {
        auto* center = cocos2d::CCNotificationCenter::sharedNotificationCenter();
        center->addObserver(this, callfuncO_selector(NotificationRecorder::onBackground), "APP_ENTER_BACKGROUND", nullptr);
        center->addObserver(this, callfuncO_selector(NotificationRecorder::onForeground), "APP_ENTER_FOREGROUND", nullptr);
    }
    void detach() { cocos2d::CCNotificationCenter::sharedNotificationCenter()->removeAllObservers(this); }
    void onBackground(cocos2d::CCObject*) { m_names->push_back("APP_ENTER_BACKGROUND"); }
    void onForeground(cocos2d::CCObject*) { m_names->push_back("APP_ENTER_FOREGROUND"); }

private:
    std::vector<std::string>* m_names;
};

class LaunchTest : public HostTest {
protected:
    // Launches with a start-up script and lets the view appear and the application become
    // active (the run loop's next turns).
    AppController& launch(std::string_view mainScript = "print('main.lua ran')")
    {
        writeFrameworkZip();
        writeFile(bundle + "/scripts/main.lua", sealed(mainScript));
        if (!plat::Application::shared().launch("AppController")) throw std::runtime_error("launch failed");
        return controller();
    }
    AppController& controller() { return *static_cast<AppController*>(plat::Application::shared().delegate()); }
};

TEST_F(LaunchTest, LaunchRunsItsStepsInOrder)
{
    plat::LogCapture log;
    AppController& app = launch("print('main.lua ran')\n"
                                "pausedWhileStarting = tostring(CCDirector:sharedDirector():isPaused())\n");

    // Window, GL view, controller, key window and status bar came before the 1.5 s block,
    // and all of that before the engine application ran the start-up script.
    ASSERT_EQ(clock.sleeps().size(), 1u);
    EXPECT_EQ(clock.sleeps()[0], std::chrono::milliseconds(1500));
    EXPECT_EQ(recordedCalls(),
              std::vector<std::string>{"applicationDidFinishLaunching sleeps=1 keyWindow=yes statusBarHidden=yes root=set"});
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"loadChunksFromZIP() - loaded chunks count: 1", "main.lua ran",
                                                     "Analytics start channel=\"13\""}));

    // The launch ends with the director paused (after the script ran) and the frame loop
    // installed.
    CCDirector* director = CCDirector::sharedDirector();
    EXPECT_EQ(qtest::globalText(luaState(), "pausedWhileStarting"), "false");
    EXPECT_TRUE(director->isPaused());
    EXPECT_TRUE(cocos2d::CCApplication::sharedApplication()->isMainLoopRunning());

    plat::Window* window = app.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame(), plat::mainScreen().bounds);
    EXPECT_EQ(plat::Application::shared().keyWindow(), window);
    EXPECT_EQ(window->rootViewController(), app.viewController());
    EXPECT_EQ(AppController::getRootViewController(), app.viewController());
    EXPECT_TRUE(app.viewController()->wantsFullScreenLayout());
    auto glView = std::dynamic_pointer_cast<EAGLView>(app.viewController()->view());
    ASSERT_TRUE(glView);
    EXPECT_EQ(glView->frame(), window->bounds());
    EXPECT_EQ(glView->pixelFormat(), kEAGLColorFormatRGBA8);
    EXPECT_EQ(glView->depthFormat(), 0x88F0u);
    EXPECT_FALSE(glView->multiSampling());
    EXPECT_EQ(glView->numberOfSamples(), 0u);
    EXPECT_TRUE(plat::Application::shared().statusBarHidden());

    // On the next turn the view appears (resume, start animation); becoming active alone
    // changes nothing before the kit's component has loaded.
    log.clear();
    plat::RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.texts(), std::vector<std::string>{"View Did Appear...."});
    EXPECT_FALSE(director->isPaused());
    EXPECT_TRUE(director->isAnimating());
    EXPECT_TRUE(plat::Application::shared().active());
}

TEST_F(LaunchTest, RootViewControllerAnswers)
{
    EXPECT_EQ(AppController::getRootViewController(), nullptr);  // before the launch
    RootViewController controller;
    EXPECT_EQ(controller.supportedInterfaceOrientations(), 0x18u);
    EXPECT_TRUE(controller.shouldAutorotate());
    EXPECT_TRUE(controller.prefersStatusBarHidden());
}

TEST_F(LaunchTest, OpenedURLsGoToTheStoreKitAreAcceptedAndNothingElseMoves)
{
    AppController& app = launch();
    plat::RunLoop::main().runUntilIdle();
    storeKit.kit.calls.clear();
    EXPECT_TRUE(app.handleOpenURL("xq7037://pay?result=ok"));
    EXPECT_TRUE(app.openURL("xq7037://pay?result=9000", "com.alipay.iphoneclient"));
    plat::Application::shared().deliver(plat::AppEvent::OpenURL, "xq7037://pay?result=4000", "com.alipay.iphoneclient");
    EXPECT_FALSE(CCDirector::sharedDirector()->isPaused());
    EXPECT_EQ(storeKit.kit.calls, (std::vector<std::string>{"alixPayResult 'xq7037://pay?result=ok'",
                                                            "alixPayResult 'xq7037://pay?result=9000'",
                                                            "alixPayResult 'xq7037://pay?result=4000'"}));
}

struct LifecycleCase {
    const char* name;
    std::vector<std::string> steps;
    bool paused;
    bool animating;
    SimpleAudioEngine::State audio;  // music and effect alike
    std::vector<std::string> notifications;
};

TEST_F(LaunchTest, LifecycleTable)
{
    using State = SimpleAudioEngine::State;
    const std::vector<LifecycleCase> cases = {
        {"launched", {}, false, true, State::Playing, {}},
        {"resign", {"resign"}, true, true, State::Playing, {}},
        {"resign, become active before the component", {"resign", "active"}, true, true, State::Playing, {}},
        {"resign, component loaded, become active", {"resign", "loaded", "active"}, false, true, State::Playing, {}},
        {"background", {"resign", "background"}, true, false, State::Paused, {"APP_ENTER_BACKGROUND"}},
        {"foreground before the component", {"resign", "background", "foreground"}, false, true, State::Playing,
         {"APP_ENTER_BACKGROUND", "APP_ENTER_FOREGROUND"}},
        {"foreground, then active", {"resign", "background", "foreground", "active"}, false, true, State::Playing,
         {"APP_ENTER_BACKGROUND", "APP_ENTER_FOREGROUND"}},
        {"controller presented", {"present"}, true, false, State::Playing, {}},
        {"controller presented and dismissed", {"present", "dismiss"}, false, true, State::Playing, {}},
        {"background while presented", {"present", "background"}, true, false, State::Paused, {"APP_ENTER_BACKGROUND"}},
    };
    for (const LifecycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AppController& app = launch();
        plat::RunLoop::main().runUntilIdle();
        SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
        audio->playBackgroundMusic("bgm.mp3", true);
        const unsigned effect = audio->playEffect("hit.wav", true);
        std::vector<std::string> posted;
        auto* recorder = new NotificationRecorder(&posted);
        auto overlay = std::make_shared<plat::ViewController>();

        const std::map<std::string, std::function<void()>> steps = {
            {"resign", [] { plat::Application::shared().deliver(plat::AppEvent::ResignActive); }},
            {"active", [] { plat::Application::shared().deliver(plat::AppEvent::BecomeActive); }},
            {"background", [] { plat::Application::shared().deliver(plat::AppEvent::EnterBackground); }},
            {"foreground", [] { plat::Application::shared().deliver(plat::AppEvent::EnterForeground); }},
            {"loaded", [] { AppController::setComponentLoaded(); }},
            {"present", [&] { app.viewController()->presentViewController(overlay, false); }},
            {"dismiss", [&] { overlay->dismissViewController(false); }},
        };
        for (const std::string& step : c.steps) {
            steps.at(step)();
            advance(1.0 / 60);
        }
        CCDirector* director = CCDirector::sharedDirector();
        EXPECT_EQ(director->isPaused(), c.paused);
        EXPECT_EQ(director->isAnimating(), c.animating);
        EXPECT_EQ(cocos2d::CCApplication::sharedApplication()->isMainLoopRunning(), c.animating);
        EXPECT_EQ(audio->backgroundMusicState(), c.audio);
        EXPECT_EQ(audio->effectState(effect), c.audio);
        EXPECT_EQ(posted, c.notifications);
        recorder->detach();
        recorder->release();
    }
}

TEST_F(LaunchTest, FramesRunWhileResumedAndStopInTheBackground)
{
    launch();
    plat::RunLoop::main().runUntilIdle();
    CCDirector* director = CCDirector::sharedDirector();
    const unsigned before = director->getTotalFrames();
    for (int i = 0; i < 10; ++i) advance(1.0 / 60);
    EXPECT_EQ(director->getTotalFrames(), before + 10);
    plat::Application::shared().deliver(plat::AppEvent::EnterBackground);
    const unsigned stopped = director->getTotalFrames();
    for (int i = 0; i < 10; ++i) advance(1.0 / 60);
    EXPECT_EQ(director->getTotalFrames(), stopped);
}

// A restart asked by a script runs the whole start-up again on a new script engine: key and
// sign (the start-up file is encrypted), the three search paths, the chunk zip and the
// start-up file; the host does not pause the restarted director.
TEST_F(LaunchTest, DirectorRestartFromAScriptRunsTheStartUpAgain)
{
    plat::LogCapture log;
    launch("print('main.lua ran: ' .. require('framework.hello').name)\n"
           "function restartGame() CCDirector:sharedDirector():restartDirector() end\n");
    plat::RunLoop::main().runUntilIdle();
    cocos2d::CCLuaEngine* engine = cocos2d::CCLuaEngine::defaultEngine();
    engine->executeString("marker = 'first state'");
    engine->executeGlobalFunction("restartGame");
    EXPECT_EQ(recordedCalls().size(), 1u);  // never inside the script call
    advance(1.0 / 60);

    ASSERT_EQ(recordedCalls().size(), 2u);
    int ran = 0;
    for (const std::string& line : log.texts()) ran += line == "main.lua ran: hello";
    EXPECT_EQ(ran, 2);
    lua_State* second = luaState();
    EXPECT_EQ(qtest::globalText(second, "marker"), "nil");  // a fresh state
    EXPECT_EQ(qtest::globalText(second, "__LUA_STARTUP_FILE__"), bundle + "/scripts/main.lua");
    // The new state's package path got the three search paths once each.
    engine = cocos2d::CCLuaEngine::defaultEngine();
    engine->executeString("searchPath = package.path");
    const std::string path = qtest::globalText(second, "searchPath");
    const std::string tail = ";" + documents() + "/scripts/?.lua;" + bundle + "/scripts/?.lua;" + bundle + "/?.lua";
    EXPECT_TRUE(path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) << path;
    EXPECT_EQ(path.find(documents() + "/scripts/?.lua"), path.rfind(documents() + "/scripts/?.lua")) << path;
    CCDirector* director = CCDirector::sharedDirector();
    EXPECT_FALSE(director->isPaused());
    EXPECT_TRUE(director->isAnimating());
    EXPECT_EQ(director->getProjection(), cocos2d::kCCDirectorProjection2D);
}

// A hot update's copies in the writable folder win over the bundle's, through require and
// through the resource lookup, after either search-path call of the scripts; files only the
// bundle has are still found (the bundle is searched after the listed paths). The same holds
// for the scripts that a director restart runs again on fresh file utilities.
TEST_F(LaunchTest, UpdatedCopiesWinAndBundleOnlyFilesAreFoundAlsoAfterARestart)
{
    struct Case {
        const char* call;
        const char* updatedScripts;  // where the update's modules lie, in the Documents folder
        const char* updatedRes;      // where the update's resources lie
        std::vector<std::string> paths;  // the listed search paths, relative to the Documents folder
    };
    const std::vector<Case> cases = {
        {"setRootAsSearchPath", "scripts", "res", {"", "scripts/", "res/"}},
        {"setWritableAsSearchPath", "update/scripts", "update/res", {"", "update/scripts/", "update/res/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TearDown();
        SetUp();
        const std::string docs = documents();
        writeFile(bundle + "/app/updated.lua", sealed("return { from = 'bundle' }"));
        writeFile(bundle + "/app/bundled.lua", sealed("return { from = 'bundle only' }"));
        writeFile(bundle + "/img/updated.png", std::string_view("bundle"));
        writeFile(bundle + "/img/bundled.png", std::string_view("bundle only"));
        writeFile(docs + "/" + c.updatedScripts + "/app/updated.lua", sealed("return { from = 'update' }"));
        writeFile(docs + "/" + c.updatedRes + "/img/updated.png", std::string_view("update"));

        launch(std::string("LuaAssetsUtil:sharedLuaAsstsUtil():") + c.call +
               "()\n"
               "local fu = CCFileUtils:sharedFileUtils()\n"
               "found = table.concat({require('app.updated').from, require('app.bundled').from,\n"
               "    fu:fullPathForFilename('img/updated.png'), fu:fullPathForFilename('img/bundled.png')}, '|')\n"
               "function restartGame() CCDirector:sharedDirector():restartDirector() end\n");
        plat::RunLoop::main().runUntilIdle();
        std::vector<std::string> listed;
        for (const std::string& path : c.paths) listed.push_back(docs + "/" + path);
        const std::string expected =
            "update|bundle only|" + docs + "/" + c.updatedRes + "/img/updated.png|" + bundle + "/img/bundled.png";

        for (const char* when : {"first launch", "after a restart"}) {
            SCOPED_TRACE(when);
            EXPECT_EQ(qtest::globalText(luaState(), "found"), expected);
            EXPECT_EQ(cocos2d::CCFileUtils::sharedFileUtils()->getSearchPaths(), listed);
            cocos2d::CCLuaEngine::defaultEngine()->executeGlobalFunction("restartGame");
            advance(1.0 / 60);
        }
        EXPECT_EQ(recordedCalls().size(), 3u) << "launched, then restarted twice";
    }
}

}  // namespace
