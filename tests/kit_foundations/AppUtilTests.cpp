/*
 * Checks two application helpers, the idle timer switch and the root view controller lookup,
 * against the shared application object. That object outlives a single test, so the fixture resets
 * it before and after each one.
 */
#include <gtest/gtest.h>

#include "ZKAppPlatformStaticKitUtil.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace {

class AppUtilTest : public ::testing::Test {
protected:
    void SetUp() override { plat::Application::resetForTesting(); }
    void TearDown() override { plat::Application::resetForTesting(); }
};

TEST_F(AppUtilTest, IdleTimerFlagFollowsTheArgument) {
    auto& app = plat::Application::shared();
    // Repeated values show that the call sets the flag and does not toggle it, and both changes of
    // direction occur.
    for (bool wanted : {true, true, false, false, true}) {
        ZKAppPlatformStaticKitUtil::screenIdleTimerDisabled(wanted);
        EXPECT_EQ(app.idleTimerDisabled(), wanted);
    }
}

TEST_F(AppUtilTest, RootViewControllerOfTheFirstWindow) {
    EXPECT_EQ(ZKAppPlatformStaticKitUtil::getRootViewController(), nullptr);
    auto first = std::make_shared<plat::Window>(plat::Rect{0, 0, 1136, 640});
    auto second = std::make_shared<plat::Window>(plat::Rect{0, 0, 1136, 640});
    auto firstRoot = std::make_shared<plat::ViewController>();
    auto secondRoot = std::make_shared<plat::ViewController>();
    second->setRootViewController(secondRoot);
    auto& app = plat::Application::shared();
    app.addWindow(first.get());
    app.addWindow(second.get());
    // The second window is made key and has a controller, so a lookup through the key window would
    // return secondRoot and fail the next check.
    app.makeKey(second.get());
    // The first window has no controller yet: null, even though a later window has one.
    EXPECT_EQ(ZKAppPlatformStaticKitUtil::getRootViewController(), nullptr);
    first->setRootViewController(firstRoot);
    EXPECT_EQ(ZKAppPlatformStaticKitUtil::getRootViewController(), firstRoot);
}

}  // namespace
