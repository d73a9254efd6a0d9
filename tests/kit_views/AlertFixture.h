#pragma once
// The alert tests' world: a manual clock, the kit's sandbox with skin images, the game's window
// (key, with a root controller), an event log that hears the four notifications by their names
// and each alert's handlers, and a snapshot of the window stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "RuntimeFixture.h"
#include "DylibManager/ZKSourcesManager.h"
#include "SkinImages.h"
#include "Views/ZKPellAlertButton.h"
#include "UI/UIControls/AlertView/ZKStaticPellAlertView.h"
#include "platform/ui/Application.h"
#include "platform/base/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Touch.h"

class GameController : public plat::ViewController {
public:
    bool prefersStatusBarHidden() const override { return true; }
    long preferredStatusBarStyle() const override { return 1; }
    unsigned supportedInterfaceOrientations() const override { return plat::kOrientationMaskLandscape; }
};

class AlertTest : public ManualTimeTest {
protected:
    // Seconds a default (spring) transition in takes: the spring, then the settling step.
    static constexpr double kSpringIn = 0.50582373 + 0.3;
    static constexpr double kSpringOut = 0.50582373;

    void SetUp() override {
        ManualTimeTest::SetUp();
        plat::Application::resetForTesting();
        plat::clearAnimationTimeline();
        plat::mainScreen() = plat::Screen{};
        ZKStaticPellAlertView::resetForTesting();
        ZKSourcesManager::share().resetForTesting();
        qtest::writeAll(sandbox.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image");
        game = std::make_shared<plat::Window>(plat::mainScreen().bounds);
        game->setRootViewController(std::make_shared<GameController>());
        game->makeKeyAndVisible();
        for (const char* name : {"PellAlertViewWillShowNotification", "PellAlertViewDidShowNotification",
                                 "PellAlertViewWillDismissNotification", "PellAlertViewDidDismissNotification"}) {
            std::string shortName = std::string(name).substr(13);  // after "PellAlertView"
            shortName.resize(shortName.size() - 12);               // before "Notification"
            observers.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, [this, shortName](const plat::Notification& n) { log.push_back(nameOf(n.object) + " " + shortName); }));
        }
        loop().runUntilIdle();
    }
    void TearDown() override {
        for (auto id : observers) plat::NotificationCenter::defaultCenter().removeObserver(id);
        ZKStaticPellAlertView::resetForTesting();
        game.reset();
        plat::Application::resetForTesting();
        ZKSourcesManager::share().resetForTesting();
        ManualTimeTest::TearDown();
    }

    // Advances the clock in steps of 10 ms, running what becomes due at each.
    void advance(double seconds) {
        const int steps = int(seconds * 100 + 0.5);
        for (int i = 0; i < steps; ++i) {
            clock_.advanceSeconds(0.01);
            loop().runUntilIdle();
        }
        if (steps == 0) loop().runUntilIdle();
    }

    // An alert named `name` in the log, with buttons whose index handler logs "<name> pressed <i>".
    std::shared_ptr<ZKStaticPellAlertView> make(const std::string& name, std::vector<std::string> buttons = {"取消", "确定"},
                                                std::optional<std::string> message = std::string("网络连接失败"),
                                                bool logHandlers = false) {
        auto alert = ZKStaticPellAlertView::initWithTitle("提示", std::move(message));
        names[alert.get()] = name;
        alert->addButtonWithTitles(buttons, [this, name](ZKStaticPellAlertView&, std::int64_t i) {
            log.push_back(name + " pressed " + std::to_string(i));
        });
        if (logHandlers) {
            alert->setWillShowHandler([this, name](ZKStaticPellAlertView&) { log.push_back(name + " willShow"); });
            alert->setDidShowHandler([this, name](ZKStaticPellAlertView&) { log.push_back(name + " didShow"); });
            alert->setWillDismissHandler([this, name](ZKStaticPellAlertView&) { log.push_back(name + " willDismiss"); });
            alert->setDidDismissHandler([this, name](ZKStaticPellAlertView&) { log.push_back(name + " didDismiss"); });
        }
        return alert;
    }
    std::string nameOf(const void* object) const {
        auto it = names.find(object);
        return it == names.end() ? "?" : it->second;
    }

    // A tap on the alert's button `index`, and the 10 ms until the button sends its action.
    void press(const ZKStaticPellAlertView& alert, std::size_t index) {
        ASSERT_LT(index, alert.buttons().size());
        EXPECT_EQ(plat::simulateTap(*alert.buttons()[index]), alert.buttons()[index].get());
        advance(0.01);
    }

    // The visible windows back to front: "<level>[*]@<alpha>", * for the key window.
    std::string windows() const {
        std::string out;
        for (plat::Window* w : plat::Application::shared().windowsByLevel()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%g%s@%g", out.empty() ? "" : " ", w->windowLevel(),
                          w->isKeyWindow() ? "*" : "", w->alpha());
            out += buf;
        }
        return out;
    }
    long gameTint() const { return long(game->tintAdjustmentMode()); }
    std::vector<std::string> takeLog() {
        auto out = std::move(log);
        log.clear();
        return out;
    }

    Sandbox sandbox;
    std::shared_ptr<plat::Window> game;
    std::vector<plat::ObserverId> observers;
    std::map<const void*, std::string> names;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;
