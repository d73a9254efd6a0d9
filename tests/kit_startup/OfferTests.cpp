// The offer of a newer game package: its companion addresses, message, button layouts, the
// network alert, and what each button opens, suspends or quits.
#include "StartupFixture.h"

#include <quellan/BuildSettings.h>

namespace {

// Expected in place of the record's own description when the two bundle identifiers differ or one
// is missing.
const char kFixedMessage[] =
    "XQ君很抱歉的通知你，该版本的游戏\n\n包出现闪退的几率极大，建议更新并\n\n只保留新版，以确保使用流畅。";

// The default identifier equals the one the fixture puts into the settings, so a plain record
// shows its own description. Passing std::nullopt builds a record without an identifier.
ZKGameInfoRef record(bool forced, std::optional<std::string> bundleId = std::string("com.quellan.game")) {
    auto info = std::make_shared<ZKGameInfoDM>();
    info->setBundleId(std::move(bundleId));
    info->setUpdateDesc(std::string("修复了若干问题"));
    info->setIsUpdateForce(forced);
    info->setIpaUrl(std::string("https://dl.store.invalid/q.ipa"));
    info->setAppVersion(std::string("2.0"));
    return info;
}

// The bundle identifier travels in the b field; the d and m fields stay the same in all the tests
// here.
const std::string kHelper = "xqhelperNS://duzuz?b=com.quellan.game&d=1&m=103";
const std::string kInstaller = "xqappinstall://duzuz?b=com.quellan.game&d=1&m=103";
const std::string kWebPage = std::string(QUELLAN_STORE_WEB_HOST) + "/zavir.html";
// Takes the place of the record's real install address in opened(), so the case tables can be
// written without a record at hand.
const std::string kInstallLink = "<install link>";
const std::string kLoading = "showStatus 玩命加载中，即将进入游戏";  // stands for createServerPlistURL of the record

class OfferTest : public StartupTest {
protected:
    // Shows the offer for `info`; the cancel callback logs "cancel".
    void show(const ZKGameInfoRef& info) {
        service->updateGame(info, [this] { events.push_back("cancel"); });
    }
    // Works on a copy of the application's list and replaces exact matches only. Companion and web
    // addresses therefore come through unchanged and are compared as they were opened.
    std::vector<std::string> opened(const ZKGameInfoRef& info) const {
        auto urls = plat::Application::shared().openedURLs();
        for (auto& u : urls)
            if (u == ZKGameIpaManager::createServerPlistURL(*info)) u = kInstallLink;
        return urls;
    }
};

TEST_F(OfferTest, ButtonLayoutsAndWhatEachChoiceOpens) {
    // rfind with position 0 can match only at the start, so this is a prefix test. ASSERT ends the
    // test here, before the rows that expect this page.
    ASSERT_EQ(kWebPage.rfind("https://", 0), 0u) << "the store's page is reached over https only";
    struct Case {
        const char* what;
        std::vector<std::string> schemes;
        const char* systemVersion;
        bool jailBroken, forced;
        std::string buttons;
        // Index into the buttons text, counted from 0. With three buttons, 2 is the companion;
        // with two buttons, 1 is either the install link or the fast download, depending on the
        // row.
        std::size_t press;
        std::vector<std::string> opened;
        bool suspended;
    };
    // The rows fix two choices. A companion adds a third button, except in the jail-break case,
    // where the plain update button is left out: 9.0 jail-broken gives two buttons, 8.4
    // jail-broken with the same companion gives three. In the jail-break case the fast button
    // opens the companion if there is one and the store's page otherwise.
    const Case cases[] = {
        {"both companions, the first wins", {"xqhelperNS", "xqappinstall"}, "9.3", false, false,
         " 忽略 , 更新 ,高速下载更新", 2, {kHelper}, false},
        {"only the second companion", {"xqappinstall"}, "9.3", false, false, " 忽略 , 更新 ,高速下载更新", 2,
         {kInstaller}, false},
        {"companion shown, install chosen", {"xqhelperNS"}, "9.3", false, false, " 忽略 , 更新 ,高速下载更新", 1,
         {kInstallLink}, true},
        {"companion in the jail-break case", {"xqhelperNS"}, "9.0", true, false, " 忽略 ,高速下载更新", 1, {kHelper},
         false},
        {"no companion", {}, "9.3", false, false, " 忽略 ,更新", 1, {kInstallLink}, true},
        {"8.4 jail-broken is not the jail-break case", {}, "8.4", true, false, " 忽略 ,更新", 1, {kInstallLink},
         true},
        {"8.4 jail-broken with a companion", {"xqhelperNS"}, "8.4", true, false, " 忽略 , 更新 ,高速下载更新", 2,
         {kHelper}, false},
        {"9.0 jail-broken without companion: the store's page", {}, "9.0", true, false, " 忽略 ,高速下载更新", 1,
         {kWebPage}, true},
        {"9.0 not jail-broken", {}, "9.0", false, false, " 忽略 ,更新", 1, {kInstallLink}, true},
        {"forced, companion", {"xqhelperNS"}, "9.3", false, true, " 退出 , 更新 ,高速下载更新", 2, {kHelper}, false},
        {"forced, install", {}, "9.3", false, true, " 退出 ,更新", 1, {kInstallLink}, true},
        {"forced, web page", {}, "9.0", true, true, " 退出 ,高速下载更新", 1, {kWebPage}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset gives each case empty address lists and a suspend count of zero. The game
        // window is made key again afterwards, before the alert is shown.
        plat::Application::resetForTesting();
        game->makeKeyAndVisible();
        // Schemes, system version and jail-break flag must be in place before show(), because the
        // buttons are chosen when the offer appears.
        plat::Application::shared().setOpenableSchemes(c.schemes);
        setSystemVersion(c.systemVersion);
        config->setJailBreak(c.jailBroken);
        service = std::make_shared<TestService>(events);
        quits.clear();
        auto info = record(c.forced);
        show(info);
        // Both companions are asked about, in this order, even when the first one answers yes or
        // when neither is opened later.
        EXPECT_EQ(plat::Application::shared().askedURLs(), (std::vector<std::string>{kHelper, kInstaller}));
        EXPECT_EQ(alert(), "温馨提示|修复了若干问题|" + c.buttons);
        EXPECT_EQ(ZKStaticPellAlertView::currentAlertView()->msgAlignStyle(), 1);
        press(c.press);
        EXPECT_EQ(opened(info), c.opened);
        EXPECT_EQ(plat::Application::shared().suspendCount(), c.suspended ? 1 : 0);
        // Accepting a forced offer opens the address and then quits with 0, so no update is noted
        // as begun. An offer that is not forced leaves the process running with the flag set.
        EXPECT_EQ(quits, c.forced ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(service->gameBeginUpdate(), !c.forced);
        // No cancel; after a suspension the start-up goes on once the application resigned.
        Events expected{"hideStatus animated"};
        // Example: "companion shown, install chosen" suspends, so the loading text and the set-up
        // follow at once. The first row opens a companion without suspending, so the list ends
        // with the hidden status.
        if (c.suspended && !c.forced) expected.insert(expected.end(), {kLoading, "dylib.setup"});
        EXPECT_EQ(take(), expected);
        // Lets queued work finish inside its own case, then drops what it logged, so the next case
        // starts with an empty list.
        loop().runUntilIdle();
        take();
    }
}

TEST_F(OfferTest, CancelIgnoresOrQuits) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        service = std::make_shared<TestService>(events);
        quits.clear();
        show(record(forced));
        EXPECT_EQ(alert(), std::string("温馨提示|修复了若干问题|") + (forced ? " 退出 " : " 忽略 ") + ",更新");
        take();
        press(0);
        // A forced offer quits without calling the cancel callback; otherwise the callback is the
        // only event and nothing quits.
        EXPECT_EQ(take(), forced ? Events{} : Events{"cancel"});
        EXPECT_EQ(quits, forced ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_TRUE(plat::Application::shared().openedURLs().empty());
        EXPECT_FALSE(service->gameBeginUpdate());
    }
}

TEST_F(OfferTest, MessageAndCompanionAddressesFollowTheServersBundleIdentifier) {
    struct Case {
        const char* what;
        std::optional<std::string> appBundleId, recordBundleId;
        // Here b is the identifier as it must appear inside the address, already percent-encoded.
        std::string message, b;
    };
    // The server's identifier goes into the addresses, even when the application has none. It has
    // to be encoded: a raw & in "a&b=c d#e%f+g?" would end the field early, so it becomes %26, and
    // = becomes %3D. Text outside ASCII is encoded byte by byte in UTF-8, three bytes for each of
    // the two characters here. A missing identifier leaves b empty, but both addresses are still
    // asked about.
    const Case cases[] = {
        {"same package", "com.quellan.game", "com.quellan.game", "修复了若干问题", "com.quellan.game"},
        {"another package", "com.quellan.game", "com.quellan.other", kFixedMessage, "com.quellan.other"},
        {"record without identifier", "com.quellan.game", std::nullopt, kFixedMessage, ""},
        {"application without identifier", std::nullopt, "com.quellan.game", kFixedMessage, "com.quellan.game"},
        {"an identifier that would add fields", "com.quellan.game", "a&b=c d#e%f+g?",
         kFixedMessage, "a%26b%3Dc%20d%23e%25f%2Bg%3F"},
        {"not ASCII", "com.quellan.game", "游戏", kFixedMessage, "%E6%B8%B8%E6%88%8F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Application::resetForTesting();
        game->makeKeyAndVisible();
        config->setBundleId(c.appBundleId);
        service = std::make_shared<TestService>(events);
        show(record(false, c.recordBundleId));
        EXPECT_EQ(plat::Application::shared().askedURLs(),
                  (std::vector<std::string>{"xqhelperNS://duzuz?b=" + c.b + "&d=1&m=103",
                                            "xqappinstall://duzuz?b=" + c.b + "&d=1&m=103"}));
        EXPECT_EQ(alert(), "温馨提示|" + c.message + "| 忽略 ,更新");
        // Closes the alert through its ignore button, so that the next case finds no alert left
        // over.
        press(0);
        take();
    }
}

TEST_F(OfferTest, WithoutWiFiASecondAlertAsksFirst) {
    struct Case {
        int network;
        const char* message;
        bool forced;
        std::size_t press;
        Events events;
        std::vector<std::string> opened;
        std::vector<int> quits;
    };
    const char* cellular = "您当前处于非WIFI环境";
    const char* none = "检测到您未连接网络，没有网络臣妾什么都做不到啊！";
    // The second alert repeats the choice of the first. Going on opens the link and resumes the
    // start-up, or quits after opening if the offer is forced. Stepping back runs the cancel
    // callback, or quits if forced. Having no network changes the message but still lets the
    // player go on.
    const Case cases[] = {
        {2, cellular, false, 1, {"hideStatus animated", kLoading, "dylib.setup"}, {kInstallLink}, {}},
        {2, cellular, false, 0, {"hideStatus animated", "cancel"}, {}, {}},
        {0, none, false, 1, {"hideStatus animated", kLoading, "dylib.setup"}, {kInstallLink}, {}},
        {0, none, true, 0, {"hideStatus animated"}, {}, {0}},
        {2, cellular, true, 1, {"hideStatus animated"}, {kInstallLink}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.network) + " press " + std::to_string(c.press));
        plat::Application::resetForTesting();
        game->makeKeyAndVisible();
        setNetwork(c.network);
        service = std::make_shared<TestService>(events);
        quits.clear();
        auto info = record(c.forced);
        show(info);
        // Drops the offer's own "hideStatus animated", so the one expected in each case comes from
        // the second alert.
        take();
        press(1);  // "更新"
        // The first press must not open anything yet; the address waits for the answer to the
        // network question.
        EXPECT_TRUE(plat::Application::shared().openedURLs().empty());
        EXPECT_EQ(alert(), std::string("温馨提示|") + c.message + "|" + (c.forced ? " 退出 " : " 忽略 ") + ",继续");
        // The network alert has another alignment than the offer, which is checked for 1 above.
        EXPECT_EQ(ZKStaticPellAlertView::currentAlertView()->msgAlignStyle(), 0);
        press(c.press);
        EXPECT_EQ(take(), c.events);
        EXPECT_EQ(opened(info), c.opened);
        EXPECT_EQ(quits, c.quits);
        loop().runUntilIdle();
        take();
    }
}

TEST_F(OfferTest, ACompanionThatDoesNotOpenGoesOnAsIfIgnored) {
    plat::Application::shared().setOpenableSchemes({"xqhelperNS"});
    show(record(false));
    EXPECT_EQ(alert(), "温馨提示|修复了若干问题| 忽略 , 更新 ,高速下载更新");
    take();
    // The offer was laid out while the companion was present, so its button is still there and can
    // be pressed.
    plat::Application::shared().setOpenableSchemes({});  // removed while the offer showed
    press(2);
    // The address is listed although nothing could open it, so the list shows attempts. The failed
    // attempt must then run the cancel callback, or the start-up would stop with no alert and no
    // update.
    EXPECT_EQ(plat::Application::shared().openedURLs(), (std::vector<std::string>{kHelper}));
    EXPECT_EQ(take(), (Events{"cancel"}));
    EXPECT_FALSE(service->gameBeginUpdate());
    EXPECT_TRUE(quits.empty());
}

}  // namespace
