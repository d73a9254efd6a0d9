/*
 * Exercises the service's load of a component library and the calls it forwards to it. A load
 * checks the Documents copy against its hash code, opens it, obtains the instance and initialises
 * it in the background; the main thread then tells the delegate, or shows an alert whose button
 * quits. Later calls go to that instance by method name, and one that finds no answer is logged
 * and yields 0. Tests must place a component before calling load(), which returns once both the
 * background part and the main loop are idle. Results are read from the log, the delegate's calls,
 * the overlay's calls and the recorded quits.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ServiceFixture.h"
#include "platform/files/FileSystem.h"

namespace kittest {
namespace {

// The name of the method sent follows this prefix. Finding no line that starts with it shows that
// no send went unanswered.
const std::string kNotAnswered = "[module:ALL level:ERROR] 动态库调用失败:";

// The component is a separately built library found by these texts at run time, so a changed
// spelling would still compile and fail only when called. There is one colon per argument:
// exchangeGoods takes five and has five.
TEST(ServiceSelectors, ExportedMethodNames) {
    const std::pair<const char*, const char*> names[] = {
        {ShareInstance, "share"},
        {InitSDKWithConfigSelector, "initSDKWithConfig:"},
        {ShowSDKCenterByDylibSelector, "showSDKCenter"},
        {LoginByDylibSelector, "login"},
        {LogoutByDylibSelector, "logout"},
        {GetLoginStateByDylibSelector, "getLoginState"},
        {AlixPayResultByDylibSelector, "alixPayResult:"},
        {ExchangeGoodsByDylibSelector, "exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:"},
        {ExchangeBollViewByDylibSelector, "exchangeBollView:"},
        {ShowBollViewByDylibSelector, "showBollView:"},
        {GetDylibDigitVersionSelector, "getDylibDigitVersion"},
        {PrivateDylibContextSelector, "privateDylibContext"},
    };
    // Compares the characters; plain equality on two C strings would compare their addresses.
    for (const auto& [constant, text] : names) EXPECT_STREQ(constant, text);
}

// The copy that the build packed into the sample bundle loads as it is: its hash code was
// made with the kit's digest and key.
TEST_F(ServiceTest, TheBuildsBundleCopyLoadsAndInitialisesOffTheMainThread) {
    ASSERT_TRUE(plat::fs::copyTree(KIT_SAMPLE_BUNDLE_COPY, ZKDylibManager::docDylibFolderPath()));
    config->setAppId(7037);
    // The delegate's calls now also go into the log, so their order against the component's own
    // lines can be checked.
    delegate->log = &log;
    // When the component runs its initialisation, the instance is not yet handed out.
    bool publishedDuringInit = true;
    // Setting a null sink is only a way to get hold of the fixture's sink, which the wrapper below
    // calls first so that the log still fills.
    plat::LogSink threadLog = plat::setLogSink(nullptr);
    plat::setLogSink([&](const plat::LogLine& l) {
        threadLog(l);
        // The component writes this line from inside its initialisation, so the instance is looked
        // up at exactly that moment. The flag starts as true, so the test also fails if the line
        // never comes.
        if (l.text.rfind("XQAppPlatformKitDylib initSDKWithConfig:", 0) == 0) publishedDuringInit = service->dylibKit() != nullptr;
    });
    load();
    // Put back before the locals that the wrapper holds by reference go out of scope.
    plat::setLogSink(threadLog);

    EXPECT_EQ(delegate->calls, std::vector<std::string>{"loaded"});
    EXPECT_TRUE(service->isDylibLoaded());
    ASSERT_NE(service->dylibKit(), nullptr);
    EXPECT_NE(service->libHandler(), nullptr);
    EXPECT_FALSE(publishedDuringInit);

    auto begin = log.find("begin:");
    auto created = log.find("[module:USER level:DEBUG] 初始化动态库结束:<XQAppPlatformKitDylib: ");
    auto init = log.find("XQAppPlatformKitDylib initSDKWithConfig: appId 7037");
    // Stops the test here if a line is missing, since the optionals are dereferenced below.
    ASSERT_TRUE(begin && created && init);
    EXPECT_FALSE(begin->onMain);
    EXPECT_FALSE(created->onMain);
    EXPECT_FALSE(init->onMain);
    EXPECT_LT(log.indexOf("XQAppPlatformKitDylib entry"), log.indexOf("[module:USER level:DEBUG] 初始化动态库结束:"));
    EXPECT_LT(log.indexOf("XQAppPlatformKitDylib initSDKWithConfig:"), log.indexOf("delegate loaded"));
    // The background part does the loading, but the host is called on the main thread.
    EXPECT_TRUE(log.find("delegate loaded")->onMain);
    EXPECT_EQ(log.indexOf(kNotAnswered), -1);
    // The overlay showed while loading and went away; no alert, no quit.
    EXPECT_EQ(panels, (std::vector<std::string>{"showStatus 玩命加载中，即将进入游戏", "hideStatus animated"}));
    EXPECT_EQ(alert(), "");
    EXPECT_TRUE(quits.empty());
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"loaded"});
}

TEST_F(ServiceTest, FailedLoads) {
    const std::string path = ZKDylibManager::docDylibExecutablePath();
    const std::string refusedCopy = "[module:UNKNOWN level:ERROR] 错误==动态库校验失败:" + path;
    struct Case {
        const char* what;
        std::function<void()> install;
        std::string line;      // the failure's log line (a prefix)
        // Tells whether the library was opened, not whether it is usable: it is true for a library
        // without the class, although there is no instance.
        bool loadedFlag;       // isDylibLoaded afterwards
        bool entryRan;         // whether the library's code ran at all
    };
    // The cases follow the stages of a load. A changed or missing hash code is refused before any
    // library code runs. The text that is no ELF file has a matching hash code, so it passes that
    // check and fails in dlopen. The last three open, so their entry code has run, and fail on the
    // instance or its initialisation.
    const Case cases[] = {
        {"no executable", [] {}, "[module:UNKNOWN level:ERROR] 错误==动态库打开错误了", false, false},
        {"an empty framework folder", [] { plat::fs::createDirectories(ZKDylibManager::docDylibFolderPath()); },
         "[module:UNKNOWN level:ERROR] 错误==动态库打开错误了", false, false},
        {"not a library", [] { installComponentBytes("these bytes are no ELF file", HashCode::Matching); },
         "dlopen failer error:" + path, false, false},
        {"bytes changed after the hash code was written",
         [] { installComponent(KIT_SAMPLE_COMPONENT, HashCode::ChangedAfterwards); }, refusedCopy, false, false},
        {"no hash code", [] { installComponent(KIT_SAMPLE_COMPONENT, HashCode::Missing); }, refusedCopy, false, false},
        {"a folder in place of the executable",
         [] { plat::fs::createDirectories(ZKDylibManager::docDylibExecutablePath()); }, "dlopen failer error:", false,
         false},
        {"no class", [] { installComponent(KIT_COMPONENT_NO_CLASS); },
         "[module:USER level:DEBUG] 初始化动态库结束:(null)", true, true},
        {"share answers null", [] { installComponent(KIT_COMPONENT_NULL_SHARE); },
         "[module:USER level:DEBUG] 初始化动态库结束:(null)", true, true},
        {"initialisation raises", [] { installComponent(KIT_COMPONENT_RAISES); },
         "component raised while loading: the sample refuses to start", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh service by running the fixture by hand. The pair stays balanced:
        // the framework's own SetUp is closed here, and its final TearDown closes the last SetUp
        // of the loop.
        TearDown();
        // The sandbox is a member and outlives the manual TearDown, so the previous case's files
        // would still be there, as would the log and the lists cleared below.
        plat::fs::removeTree(ZKDylibManager::docDylibFolderPath());
        log.clear();
        panels.clear();
        quits.clear();
        SetUp();
        c.install();
        load();
        // Matched as a prefix, because some failures carry further text, such as the reason given
        // by dlopen.
        EXPECT_NE(log.indexOf(c.line), -1) << ::testing::PrintToString(log.texts());
        EXPECT_EQ(service->isDylibLoaded(), c.loadedFlag);
        // No failure leaves an instance behind, not even one that came after the library was
        // opened.
        EXPECT_EQ(service->dylibKit(), nullptr);
        EXPECT_EQ(log.indexOf("XQAppPlatformKitDylib entry") != -1, c.entryRan);
        EXPECT_EQ(panels, (std::vector<std::string>{"showStatus 玩命加载中，即将进入游戏", "hideStatus animated"}));
        // The game stays paused behind the alert until its one button ends the process.
        EXPECT_EQ(alert(), "加载资源失败|<none>|确定");
        EXPECT_TRUE(quits.empty());
        press(0);
        // The exit hook records the status instead of ending the test process; the button quits
        // with 0.
        EXPECT_EQ(quits, std::vector<int>{0});
        EXPECT_TRUE(delegate->calls.empty());
    }
}

// A missing initialisation method is not a failed load: it is logged, the instance is kept and the
// host is told. An initialisation that raises, as in FailedLoads, drops the instance.
TEST_F(ServiceTest, AComponentWithoutInitialisationStillCountsAsLoaded) {
    installComponent(KIT_COMPONENT_NO_INIT);
    load();
    EXPECT_TRUE(log.contains(kNotAnswered + "initSDKWithConfig:")) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"loaded"});
    EXPECT_TRUE(service->isDylibLoaded());
    EXPECT_NE(service->dylibKit(), nullptr);
}

TEST_F(ServiceTest, ADelegateThatDoesNotAnswerTheLoadCallbackHearsNothing) {
    // A host object of a class that answers none of the kit's methods.
    auto silent = std::make_shared<plat::rt::Object>();
    // The class is registered without methods, so a lookup for the load callback finds nothing.
    silent->cls = &plat::rt::registerClass("SilentKitDelegate");
    config->setDelegate(silent);
    installComponent(KIT_SAMPLE_COMPONENT);
    load();
    EXPECT_TRUE(service->isDylibLoaded());
    // The callback is left out quietly; it does not count as an unanswered call.
    EXPECT_EQ(log.indexOf(kNotAnswered), -1);
}

// Every forwarder, with the name it sends.
struct Forwarder {
    const char* method;
    // Returns a number for all forwarders so that they fit one table. Those without a result give
    // 0 themselves, so the check for zero says something only about the three queries.
    std::function<std::int32_t(XQAppPlatformService&)> call;
};

std::vector<Forwarder> forwarders() {
    return {
        {"initSDKWithConfig:", [](XQAppPlatformService& s) { s.initSDKWithConfig(ZKGlobalConfig::share()); return 0; }},
        {"showSDKCenter", [](XQAppPlatformService& s) { s.showSDKCenterByDylib(); return 0; }},
        {"login", [](XQAppPlatformService& s) { s.login(); return 0; }},
        {"logout", [](XQAppPlatformService& s) { s.logoutByDylib(); return 0; }},
        {"getLoginState", [](XQAppPlatformService& s) { return s.getLoginStateByDylib(); }},
        {"alixPayResult:", [](XQAppPlatformService& s) { s.alixPayResultByDylib("xq://pay?code=0"); return 0; }},
        {"exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:",
         [](XQAppPlatformService& s) { s.exchangeGoodsByDylib(6, "B", "T", "R", 1); return 0; }},
        {"exchangeBollView:", [](XQAppPlatformService& s) { s.exchangeBollView({1, 2}); return 0; }},
        {"showBollView:", [](XQAppPlatformService& s) { s.showBollView(true); return 0; }},
        {"getDylibDigitVersion", [](XQAppPlatformService& s) { return s.get_XQSDK_Dylib_Digit_Version(); }},
        {"privateDylibContext", [](XQAppPlatformService& s) { return s.privateDylibContext(); }},
    };
}

TEST_F(ServiceTest, ForwardersBeforeAnyLoadLogTheFailureAndAnswerZero) {
    for (const Forwarder& f : forwarders()) {
        SCOPED_TRACE(f.method);
        log.clear();
        EXPECT_EQ(f.call(*service), 0);
        // One call writes one line, and the line names the method in full, colons included.
        EXPECT_EQ(log.texts(), std::vector<std::string>{kNotAnswered + f.method});
    }
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ServiceTest, ForwardersReachTheComponentWhichAnswersThroughTheDelegate) {
    config->setAppId(7037);
    installComponent(KIT_SAMPLE_COMPONENT);
    load();
    // Drops the "loaded" of the load, so that the list below holds only what the forwarded calls
    // caused.
    delegate->calls.clear();
    log.clear();

    EXPECT_EQ(service->getLoginStateByDylib(), 0);
    // The component answers 999 through the delegate while nobody is logged in, so this is the
    // first entry of the list below.
    service->exchangeGoodsByDylib(6, "B1", "Gems", "R9", 3);  // nobody logged in
    service->login();
    EXPECT_EQ(service->getLoginStateByDylib(), 1);
    // The balance covers one purchase of 600 but not two: this one gives 0 and the next 1004.
    service->exchangeGoodsByDylib(600, "B2", "Gems", "R9", 3);
    service->exchangeGoodsByDylib(600, "B3", "Gems", "R9", 3);  // more than the balance left
    // The smallest 32-bit amount, written as a subtraction because 2147483648 does not fit an int.
    // The service passes it on unchecked, and the component refuses it with 1003.
    service->exchangeGoodsByDylib(-2147483647 - 1, "", "", "", 2147483647);
    // The result is the value of code, read up to the next &, so this gives 1010.
    service->alixPayResultByDylib("xq://safepay?code=1010&x=1");
    service->exchangeBollView({30.5, 40});
    service->showBollView(false);
    service->showSDKCenterByDylib();
    EXPECT_EQ(service->get_XQSDK_Dylib_Digit_Version(), KIT_SAMPLE_COMPONENT_DIGIT_VERSION);
    EXPECT_EQ(service->privateDylibContext(), 2);
    service->logoutByDylib();
    EXPECT_EQ(service->getLoginStateByDylib(), 0);

    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"pay 999", "login sample-token-7037-1", "pay 0", "pay 1004",
                                                         "pay 1003", "pay 1010", "center shown", "center closed",
                                                         "logged off"}));
    // The arguments arrive unchanged and in order, the amount and zone as 32-bit integers.
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib exchangeGoods: 600 B2 Gems R9 3 -> 0"));
    // The three empty texts leave four spaces in a row between the amount and the zone.
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib exchangeGoods: -2147483648    2147483647 -> 1003"));
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib login confirmed: YES"));
    // The component logs 30.5 as 30, without the fraction.
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib exchangeBollView: 30,40"));
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib showBollView: NO"));
    EXPECT_EQ(log.indexOf(kNotAnswered), -1);
}

TEST_F(ServiceTest, ALoginTheHostDeclinesLeavesNobodyLoggedIn) {
    installComponent(KIT_SAMPLE_COMPONENT);
    load();
    // The host gets the token first and then answers through the callback; only a true answer
    // makes the login count.
    delegate->confirmWith = false;
    service->login();
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib login confirmed: NO"));
    EXPECT_EQ(service->getLoginStateByDylib(), 0);
}

TEST_F(ServiceTest, AMethodTheComponentLacksIsLoggedAndAnswersZero) {
    installComponent(KIT_COMPONENT_NO_LOGIN_STATE);
    load();
    // With somebody logged in, a working query would answer 1, so the 0 below can only come from
    // the missing method.
    service->login();
    log.clear();
    EXPECT_EQ(service->getLoginStateByDylib(), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{kNotAnswered + "getLoginState"});
    EXPECT_EQ(service->privateDylibContext(), 2);  // the others still answer
}

}  // namespace
}  // namespace kittest
