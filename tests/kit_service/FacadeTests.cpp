/*
 * Drives XQAppPlatformKit over a service and judges each call by what it leaves in three places:
 * the shared settings object, the log and the host delegate's list of calls. FacadeTest puts the
 * facade on the same service that the fixture's load() loads, so one test can look at a call
 * before and after a component is present. Whole logs are compared, so the log has to be cleared
 * just before the step under test. Two plain tests work without that fixture: one counts start-ups
 * on a stub service, the other looks at the shared facade.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServiceFixture.h"

namespace kittest {
namespace {

// A service that counts the start-ups it is asked for.
class CountingService : public XQAppPlatformService {
public:
    // Atomic because two racing threads may add to it at once; with a plain int a lost increment
    // could hide a second start-up.
    std::atomic<int> startUps{0};
    void setUpXQAppPlatformService() override { ++startUps; }
};

class FacadeTest : public ServiceTest {
protected:
    // The base must run first, because it creates the service that the facade is built on.
    void SetUp() override {
        ServiceTest::SetUp();
        facade = std::make_unique<XQAppPlatformKit>(service);
        log.clear();  // the device facts read at creation
    }
    void TearDown() override {
        facade.reset();
        ServiceTest::TearDown();
    }
    std::unique_ptr<XQAppPlatformKit> facade;
};

TEST(Facade, StartsTheKitOncePerFacadeEvenFromTwoThreads) {
    auto service = std::make_shared<CountingService>();
    XQAppPlatformKit facade(service);
    facade.startXQSDK();
    facade.startXQSDK();
    EXPECT_EQ(service->startUps, 1);
    // The start-up runs again although startXQSDK has already had its one turn, hence 2.
    facade.checkGameUpdate();  // not guarded
    EXPECT_EQ(service->startUps, 2);

    // A race shows only in some interleavings, so it is tried twenty times, each time with a new
    // facade because the guard belongs to the facade.
    for (int round = 0; round < 20; ++round) {
        auto raced = std::make_shared<CountingService>();
        XQAppPlatformKit racing(raced);
        std::atomic<bool> go{false};
        // Both threads spin until go is set, so that they enter startXQSDK as close together as
        // possible.
        auto start = [&] {
            while (!go.load()) std::this_thread::yield();
            racing.startXQSDK();
        };
        std::thread a(start), b(start);
        go = true;
        // Both joins come before the count is read and before the locals that the lambda holds by
        // reference go away.
        a.join();
        b.join();
        EXPECT_EQ(raced->startUps, 1);
    }
}

TEST(Facade, ShareIsOneFacade) {
    Sandbox box;
    EXPECT_EQ(&XQAppPlatformKit::share(), &XQAppPlatformKit::share());
    EXPECT_NE(XQAppPlatformKit::share().service(), nullptr);
}

TEST_F(FacadeTest, DefaultsAfterCreation) {
    // Creating the facade sends nothing to the service.
    log.clear();
    facade = std::make_unique<XQAppPlatformKit>(service);
    // A call forwarded without a component would log a failure containing this text. The log need
    // not be empty, since creation writes the device facts.
    for (const std::string& line : log.texts()) EXPECT_EQ(line.find("动态库"), std::string::npos) << line;
    EXPECT_EQ(facade->buoyPosition(), (ZKPoint{30, 30}));
    EXPECT_EQ(config->buoyPosition(), (ZKPoint{30, 30}));
    EXPECT_TRUE(config->isShowBuoyView());
    EXPECT_EQ(facade->rechargeAmount(), 0);
    EXPECT_FALSE(facade->isOpenNSlogData());
    EXPECT_EQ(facade->privateStaticContext(), 1);
    EXPECT_EQ(facade->get_XQSDK_StaticLib_Version(), "1.5.5");
    EXPECT_EQ(facade->get_XQSDK_StaticLib_Digit_Version(), 15500);
    EXPECT_EQ(facade->get_XQSDK_StaticLib_Support_Lowest_Dylib_Version(), 15800);
    // Own is the version of the bundle's copy and Act that of the Documents copy.
    EXPECT_EQ(facade->get_XQSDK_Own_Dylib_Version(), config->bundleDylibVersion());
    EXPECT_EQ(facade->get_XQSDK_Act_Dylib_Version(), config->docDylibVersion());
    EXPECT_EQ(facade->get_XQSDK_Act_Dylib_Digit_Version(), config->docDylibDigitVersion());
}

TEST_F(FacadeTest, SetUpAndSettingsWriteTheSettingsObject) {
    auto host = std::make_shared<RecordingDelegate>();
    facade->setupWithDelegate(host, 7037, std::string("key-1"));
    EXPECT_EQ(config->delegate(), host);
    EXPECT_EQ(config->appId(), 7037);
    EXPECT_EQ(config->appKey(), "key-1");

    facade->setRechargeAmount(25);
    facade->setIsOpenNSlogData(true);
    facade->setOrientationMaskType(24);
    EXPECT_EQ(facade->rechargeAmount(), 25);
    EXPECT_TRUE(facade->isOpenNSlogData());
    EXPECT_EQ(config->rechargeAmount(), 25);
    EXPECT_TRUE(config->isOpenNSlogData());
    EXPECT_EQ(config->orientationMaskType(), 24);
    // The facade answers with its own copies, whatever the component writes into the settings.
    config->setRechargeAmount(99);
    config->setBuoyPosition({1, 1});
    EXPECT_EQ(facade->rechargeAmount(), 25);
    EXPECT_EQ(facade->buoyPosition(), (ZKPoint{30, 30}));
    // TearDown resets only the delegate and the app id in the settings, so the 99, true and 24
    // written above are replaced here.
    facade->setRechargeAmount(10);
    facade->setIsOpenNSlogData(false);
    facade->setOrientationMaskType(0);
}

// A payment goes on only with an amount of at least 1, a zone of at least 0 and all three texts
// present. An empty text counts as present; nullopt does not.
TEST_F(FacadeTest, PaymentArgumentCheck) {
    struct Case {
        std::int32_t amount;
        std::optional<std::string> billNo, billTitle, roleId;
        std::int32_t zone;
        bool forwarded;
    };
    const Case cases[] = {
        {1, "", "", "", 0, true},
        {600, "B1", "Gems", "R9", 3, true},
        {2147483647, "B", "T", "R", 2147483647, true},
        {0, "B", "T", "R", 1, false},
        {-5, "B", "T", "R", 1, false},
        {1, "B", "T", "R", -1, false},
        {1, std::nullopt, "T", "R", 1, false},
        {1, "B", std::nullopt, "R", 1, false},
        {1, "B", "T", std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.amount) + "/" + std::to_string(c.zone));
        log.clear();
        // Either outcome writes exactly one line, so the whole log tells which path was taken.
        facade->exchangeGoods(c.amount, c.billNo, c.billTitle, c.roleId, c.zone);
        // Without a component a forwarded payment reaches the service, which logs its failure.
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.forwarded
                                                            ? "[module:ALL level:ERROR] 动态库调用失败:"
                                                              "exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:"
                                                            : "必填参数出错"});
    }
    // A refused payment is only logged; the host hears nothing of it.
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(FacadeTest, QueriesAndTheFloatingButtonBeforeAndAfterLoading) {
    EXPECT_EQ(facade->get_XQSDK_Dylib_Digit_Version(), 0);
    EXPECT_EQ(facade->privateDylibContext(), 0);
    facade->setBuoyPosition({50, 60});
    facade->privateShowBollView(plat::Value(false));
    EXPECT_TRUE(log.texts().empty());  // nothing reached the service
    EXPECT_EQ(facade->buoyPosition(), (ZKPoint{50, 60}));
    EXPECT_EQ(config->buoyPosition(), (ZKPoint{50, 60}));
    EXPECT_FALSE(config->isShowBuoyView());
    // Unlike the two queries above, this one goes to the service even before a load, so it logs a
    // failure as well as answering 0.
    EXPECT_EQ(facade->loginState(), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"[module:ALL level:ERROR] 动态库调用失败:getLoginState"});

    // Set before the load and the login, because the sample component puts the app id into its
    // token: 12 gives sample-token-12-1.
    config->setAppId(12);
    installComponent(KIT_SAMPLE_COMPONENT);
    load();
    log.clear();
    EXPECT_EQ(facade->get_XQSDK_Dylib_Digit_Version(), KIT_SAMPLE_COMPONENT_DIGIT_VERSION);
    EXPECT_EQ(facade->privateDylibContext(), 2);
    facade->setBuoyPosition({70, 80});
    // The number 1 counts as true, so the component logs YES.
    facade->privateShowBollView(plat::Value(1));
    EXPECT_TRUE(config->isShowBuoyView());
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib exchangeBollView: 70,80"));
    EXPECT_TRUE(log.contains("XQAppPlatformKitDylib showBollView: YES"));

    facade->login();
    EXPECT_EQ(facade->loginState(), 1);
    facade->exchangeGoods(600, "B1", "Gems", "R9", 3);
    facade->alixPayResult(std::string("xq://pay?code=0"));
    facade->showSDKCenter();
    facade->logout();
    // The list still holds the load's own callback. The first "pay 0" answers exchangeGoods, the
    // second comes from code=0 in the alixPayResult text.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"loaded", "login sample-token-12-1", "pay 0", "pay 0",
                                                         "center shown", "center closed", "logged off"}));
    // The position is also kept in the settings, which TearDown does not reset for it, so it goes
    // back to 30,30.
    facade->setBuoyPosition({30, 30});
}

// A library without the component's class still marks the component as asked for, so the
// floating button's calls reach the service and fail there.
TEST_F(FacadeTest, AfterALoadWithoutInstanceTheButtonCallsFailInTheService) {
    installComponent(KIT_COMPONENT_NO_CLASS);
    load();
    log.clear();
    facade->setBuoyPosition({5, 6});
    EXPECT_EQ(log.texts(), std::vector<std::string>{"[module:ALL level:ERROR] 动态库调用失败:exchangeBollView:"});
    // The same 0 as before any load, so this answer alone does not tell a component without an
    // instance from one never asked for.
    EXPECT_EQ(facade->get_XQSDK_Dylib_Digit_Version(), 0);
    facade->setBuoyPosition({30, 30});
}

}  // namespace
}  // namespace kittest
