#pragma once
// The kit panels' tests: manual clock, a fresh run loop, the default device profile, the kit's
// skins in a sandbox and a game window as the application's first window. Whatever panel a
// test leaves up is taken down and its fade run to the end, so no panel outlives its test.
#include <gtest/gtest.h>

#include <memory>

#include "SkinImages.h"
#include "RuntimeFixture.h"
#include "../support/KitSandbox.h"
#include "DylibManager/ZKSourcesManager.h"
#include "UI/ZKProgressMsgView.h"
#include "UI/ZKProgressStatusView.h"
#include "UI/ZKProgressView.h"
#include "Util/ZKUtil.h"
#include "platform/ui/Application.h"
#include "platform/services/Device.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Animation.h"

class PanelsTest : public ManualTimeTest {
protected:
    void SetUp() override {
        ManualTimeTest::SetUp();
        plat::setDeviceProfile({});
        plat::Application::resetForTesting();
        plat::clearAnimationTimeline();
        plat::mainScreen() = plat::Screen{};
        sandbox = std::make_unique<Sandbox>();
        ZKSourcesManager::share().resetForTesting();
        qtest::writeAll(sandbox->kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image");
        game = std::make_shared<plat::Window>(plat::mainScreen().bounds);
        game->makeKeyAndVisible();
    }
    void TearDown() override {
        ZKProgressStatusView::hidWithAnimated(false, nullptr);
        ZKProgressView::hidWithAnimated(false, nullptr);
        ZKProgressMsgView::hiddenProgressMsgView();
        advance(5);
        game.reset();
        plat::Application::resetForTesting();
        plat::setDeviceProfile({});
        ZKSourcesManager::share().resetForTesting();
        sandbox.reset();
        ManualTimeTest::TearDown();
    }
    // Advances the manual clock and runs what became due.
    void advance(double seconds) {
        clock_.advanceSeconds(seconds);
        loop().runUntilIdle();
    }
    // The device profile with another system version (and the Foundation version that goes
    // with it) and status-bar orientation; the application's orientation follows.
    static void useSystem(const char* version, long orientation) {
        plat::DeviceProfile p;
        p.systemVersion = version;
        p.foundationVersion = ZKLeadingFloat(version) < 8 ? 1047.25 : 1241.14;
        p.statusBarOrientation = orientation;
        plat::setDeviceProfile(p);
        // The application reads its orientation from the profile until one is set, so it may
        // see no change to announce: announce it here as the platform does.
        plat::Application::shared().setStatusBarOrientation(orientation);
        plat::NotificationCenter::defaultCenter().post(plat::kStatusBarOrientationDidChangeNotification,
                                                       &plat::Application::shared());
    }
    std::unique_ptr<Sandbox> sandbox;  // the kit's skins in the application bundle's copy
    std::shared_ptr<plat::Window> game;
};
