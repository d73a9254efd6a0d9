// The end of the launch for the store kit and the analytics client, and AppController as the
// kit's delegate: the component loaded, pay results, login success, log-off and the account
// switch, reached through the runtime as the kit and its component reach them.
#include <string>
#include <vector>

#include "HostFixture.h"
#include "platform/services/Analytics.h"
#include "quellan/BuildSettings.h"

using namespace qtest;
using cocos2d::CCDirector;

namespace {

// Adds the analytics client's start to the kit's record, so that their order shows.
class StartRecordingAnalytics final : public plat::AnalyticsClient {
public:
    // The list is borrowed, here the kit's own `calls`, and must outlive this client.
    explicit StartRecordingAnalytics(std::vector<std::string>* calls) : calls_(calls) {}
    void start(const std::string& appId, const std::string& channel) override
    {
        calls_->push_back("analytics start " + appId + " " + channel);
    }
    void setAccount(const plat::OptText&) override {}
    void setAccountType(std::int32_t) override {}
    void setLevel(std::int32_t) override {}
    void setGameServer(const plat::OptText&) override {}
    void setAccountName(const plat::OptText&) override {}
    void onChargeRequest(const plat::OptText&, const plat::OptText&, double, const plat::OptText&, double,
                         const plat::OptText&) override
    {
    }
    void onChargeSuccess(const plat::OptText&) override {}
    void onPurchase(const plat::OptText&, std::int32_t, double) override {}
    void onUse(const plat::OptText&, std::int32_t) override {}
    void onBegin(const plat::OptText&) override {}
    void onCompleted(const plat::OptText&) override {}
    void onFailed(const plat::OptText&, const plat::OptText&) override {}

private:
    std::vector<std::string>* calls_;
};

// Fifteen characters long, which is where "refused 15" in the login test comes from. The tests
// search the log for this text to show that it is not written there.
const char* const kToken = "tok-5e1f-secret";

// PlatformForXQiOS as the game defines it, recording into `seen`.
const char* const kPlatformScript =
    "seen = {}\n"
    "PlatformForXQiOS = {\n"
    "  login = function(token) seen[#seen + 1] = 'login ' .. tostring(token) end,\n"
    "  restartGame = function(...) seen[#seen + 1] = 'restartGame ' .. select('#', ...) end,\n"
    "}\n";

class KitDelegateTest : public HostTest {
protected:
    void TearDown() override
    {
        // The client is a local of the test body and no longer exists at this point, so the global
        // pointer is cleared before the rest is torn down.
        plat::setAnalytics(nullptr);
        HostTest::TearDown();
    }

    // Launches with a start-up script; answers the delegate the kit was given.
    plat::rt::Object* launch(std::string_view mainScript = kPlatformScript)
    {
        // Both files have to be in the bundle before the launch, which runs the start-up script.
        writeFrameworkZip();
        writeFile(bundle + "/scripts/main.lua", sealed(mainScript));
        // Throws because ASSERT macros need a function returning void; GoogleTest reports the
        // exception as a failure of the test.
        if (!plat::Application::shared().launch("AppController")) throw std::runtime_error("launch failed");
        return storeKit.kit.delegate.get();
    }

    // Sends a delegate method through the runtime, as the kit and its component do.
    static void send(plat::rt::Object* delegate, const std::string& method, std::vector<plat::rt::Slot> args = {})
    {
        plat::rt::Invocation inv;
        inv.args = std::move(args);
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
        // line.
        ASSERT_TRUE(plat::rt::send(delegate, method, inv)) << method;
    }

    // What PlatformForXQiOS saw, one entry per call.
    std::string seen()
    {
        // Joined inside Lua and read back through a global. It needs the `seen` table from
        // kPlatformScript, and gives "" when no function has been called.
        engine()->executeString("seenText = table.concat(seen, '; ')");
        return globalText(luaState(), "seenText");
    }

    cocos2d::CCLuaEngine* engine() { return cocos2d::CCLuaEngine::defaultEngine(); }

    ScriptedKit& kit = storeKit.kit;
};

TEST_F(KitDelegateTest, LaunchEndsWithTheKitSetUpAndStartedThenTheAnalyticsClient)
{
    StartRecordingAnalytics analytics(&kit.calls);
    // Set before the launch, because the client is started at the end of it. Sharing one list with
    // the kit is what makes the order of the two checkable.
    plat::setAnalytics(&analytics);
    plat::LogCapture log;
    plat::rt::Object* delegate = launch();

    EXPECT_EQ(kit.calls, (std::vector<std::string>{
                             "setupWithDelegate " + std::to_string(QUELLAN_KIT_APP_ID) + " '" QUELLAN_KIT_APP_KEY "'",
                             "startXQSDK", "analytics start " QUELLAN_ANALYTICS_ID " 13"}));
    // Cast down to AppController and up again so that both sides are compared as the same base
    // type; pointers to different bases of one object can differ.
    EXPECT_EQ(delegate, static_cast<plat::rt::Object*>(
                            static_cast<AppController*>(plat::Application::shared().delegate())));
    EXPECT_TRUE(CCDirector::sharedDirector()->isPaused()) << "the kit's start leaves the director as it was";
    for (const std::string& line : log.texts()) EXPECT_EQ(line.find(QUELLAN_KIT_APP_KEY), std::string::npos) << line;
}

TEST_F(KitDelegateTest, TheComponentLoadedSetsTheFlagAndResumesTheDirector)
{
    plat::rt::Object* delegate = launch();
    ASSERT_TRUE(CCDirector::sharedDirector()->isPaused());
    EXPECT_FALSE(AppController::isComponentLoaded());

    send(delegate, "xqDylibLoadSucceedCallBack");
    EXPECT_TRUE(AppController::isComponentLoaded());
    EXPECT_FALSE(CCDirector::sharedDirector()->isPaused());

    // From now on becoming active resumes as well.
    plat::Application::shared().deliver(plat::AppEvent::ResignActive);
    EXPECT_TRUE(CCDirector::sharedDirector()->isPaused());
    // Becoming active resumes the director here because the component has been loaded; the launch
    // alone left it paused.
    plat::Application::shared().deliver(plat::AppEvent::BecomeActive);
    EXPECT_FALSE(CCDirector::sharedDirector()->isPaused());
}

TEST_F(KitDelegateTest, PayResultsLogTheirTwoLinesAndNothingElse)
{
    plat::rt::Object* delegate = launch();
    const std::string fail = "购买失败回调";
    const std::string contact = std::string("电话：") + QUELLAN_SUPPORT_PHONE + "\xE3\x80\x80 QQ：" + QUELLAN_SUPPORT_CHAT;
    struct Case {
        std::int32_t code;
        std::vector<std::string> lines;
    };
    // Code 0 has its own pair of lines. 1001 to 1011 and 999 share the first line and differ in
    // the second, and a code without a text, such as 998 or -1, logs "(null)" twice.
    const Case cases[] = {
        {0, {"购买成功回调", "发放道具吧"}},
        {1001, {fail, "该用户禁止访问"}},
        {1002, {fail, "该用户不存在"}},
        {1003, {fail, "必选参数丢失"}},
        {1004, {fail, "XQ币余额不足"}},
        {1005, {fail, "该游戏数据不存在"}},
        {1006, {fail, "开发者数据不存在"}},
        {1007, {fail, "该区数据不存在"}},
        {1008, {fail, "系统错误"}},
        {1009, {fail, "购买失败"}},
        {1010, {fail, "与开发商服务器通信失败，如果长时间未收到商品请联系XQ客服：" + contact}},
        {1011, {fail, "开发商服务器未成功处理该订单，如果长时间未收到商品请联系XQ客服：" + contact}},
        {999, {fail, "非法访问，可能用户已经下线"}},
        {998, {"(null)", "(null)"}},
        {-1, {"(null)", "(null)"}},
    };
    // The launch has already filled this list; cleared so that the check after the loop sees just
    // what the pay results cause.
    kit.calls.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A new capture for each code, so the comparison covers exactly the lines of that one
        // call.
        plat::LogCapture log;
        send(delegate, "xqPayResultCallBack:", {plat::rt::Slot{plat::Value(c.code), nullptr}});
        EXPECT_EQ(log.texts(), c.lines);
    }
    EXPECT_TRUE(kit.calls.empty());
    EXPECT_EQ(seen(), "") << "the scripts are told nothing";
}

TEST_F(KitDelegateTest, LoginSuccessConfirmsThenHandsTheTokenToTheScriptsWithoutLoggingIt)
{
    plat::LogCapture log;
    plat::rt::Object* delegate = launch();
    auto* app = static_cast<AppController*>(plat::Application::shared().delegate());

    std::vector<std::string> order;
    app->xqLoginSuccessCallBack(std::string(kToken), [&](bool accepted) {
        // Reads what the scripts have seen at the moment of the confirmation. The empty text shows
        // that the kit gets its answer before the login function is called.
        order.push_back(std::string("confirmed ") + (accepted ? "YES" : "NO") + ", scripts saw '" + seen() + "'");
    });
    EXPECT_EQ(order, std::vector<std::string>{"confirmed YES, scripts saw ''"});
    EXPECT_EQ(seen(), std::string("login ") + kToken);

    // Without a completion callback (the runtime path with no block), and with no token.
    send(delegate, "xqLoginSuccessCallBack:callBack:", {plat::rt::Slot{plat::Value(kToken), nullptr}});
    // A missing token reaches the script as nil, which its tostring turns into "login nil".
    app->xqLoginSuccessCallBack(std::nullopt, {});
    EXPECT_EQ(seen(), std::string("login ") + kToken + "; login " + kToken + "; login nil");

    // A login function that fails is logged, without the token it was given.
    engine()->executeString("PlatformForXQiOS.login = function(token) error('refused ' .. #token, 0) end");
    app->xqLoginSuccessCallBack(std::string(kToken), {});
    bool loggedError = false;
    for (const std::string& line : log.texts()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        // rfind from position 0 tests whether the line begins with this text; the stack trace
        // after it is left open.
        loggedError |= line.rfind("call PlatformForXQiOS login error == refused 15\nstack traceback:", 0) == 0;
    }
    EXPECT_TRUE(loggedError);
}

TEST_F(KitDelegateTest, AccountSwitchLogsOutThenInAndOnlyAnOtherLogOffRestartsTheGame)
{
    plat::rt::Object* delegate = launch();
    kit.calls.clear();

    // A script switches accounts while someone is logged in.
    kit.state = 1;
    engine()->executeString("CCLuaObjcBridge.callStaticMethod('SdkManager', 'login', nil)");
    // With someone logged in, login asks the kit to log out first and does not log in until the
    // log-off callback arrives.
    EXPECT_EQ(kit.calls, std::vector<std::string>{"logout"});
    kit.state = 0;  // the kit has logged out
    send(delegate, "xqLogOffCallBack");
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"logout", "login"}));
    // The request is used up by the login, so the next log-off counts as one nobody asked for.
    EXPECT_FALSE(SdkManager::needLogin());
    EXPECT_EQ(seen(), "");

    // A log-off nobody asked for through login: the scripts restart the game.
    send(delegate, "xqLogOffCallBack");
    // The 0 is the number of arguments: restartGame is called with none.
    EXPECT_EQ(seen(), "restartGame 0");
    EXPECT_EQ(kit.calls.size(), 2u);

    // The relogin goes round again for as long as the kit still reports someone logged in.
    kit.state = 1;
    SdkManager::login();
    send(delegate, "xqLogOffCallBack");
    send(delegate, "xqLogOffCallBack");
    // The state stays 1, so login() and each of the two callbacks ask for another logout: three
    // more entries and no login.
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"logout", "login", "logout", "logout", "logout"}));
    EXPECT_EQ(seen(), "restartGame 0");
}

TEST_F(KitDelegateTest, ScriptFailuresOnLogOffAreLoggedUnderTheirOwnLine)
{
    plat::rt::Object* delegate = launch();
    struct Case {
        const char* script;
        std::vector<std::string> lines;
    };
    // A missing table or function is passed over without a line. An error value that is not a
    // string cannot be printed, so a fixed text stands in its place.
    const Case cases[] = {
        {"PlatformForXQiOS = nil", {}},
        {"PlatformForXQiOS = {}", {}},
        {"PlatformForXQiOS = {restartGame = function() error({}) end}",
         {"call PlatformForXQiOS logout error == (error object is not a string)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine()->executeString(c.script);
        lua_State* L = luaState();
        const int top = lua_gettop(L);
        plat::LogCapture log;
        send(delegate, "xqLogOffCallBack");
        EXPECT_EQ(log.texts(), c.lines);
        // The Lua stack must be as high as before on every path, including the failing one, or
        // each log-off would leave values behind.
        EXPECT_EQ(lua_gettop(L), top);
    }
}

TEST_F(KitDelegateTest, TheCenterCallbacksDoNothing)
{
    plat::rt::Object* delegate = launch();
    kit.calls.clear();
    plat::LogCapture log;
    send(delegate, "xqCenterDidShowCallBack");
    send(delegate, "xqCenterDidCloseCallBack");
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(kit.calls.empty());
    // Still paused from the launch: neither callback counts as the component being loaded.
    EXPECT_TRUE(CCDirector::sharedDirector()->isPaused());
    EXPECT_EQ(seen(), "");
}

}  // namespace
