/*
 * Runs the service's real start-up logic against managers that do no work of their own.
 * TestService overrides the two factory methods, so the service receives managers that write a
 * line into the fixture's event list; the recording panels write there too, and take() returns the
 * mixed order and empties it. These managers do not answer by themselves: the test does, through
 * finishSetup() or by calling the service's callbacks. The list is shared by reference, so
 * services and managers must not outlive the fixture. A script must be filled in before the set-up
 * makes the component manager.
 */
#pragma once
// The start-up tests' world: a manual clock, the kit's sandbox with skin images, the game's
// window, scripted managers that record what the service asks and let the test answer, the
// real alerts and panels (their calls recorded on the way), and the quits and URLs recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "SkinImages.h"
#include "AlertScreenFixture.h"
#include "Service/XQAppPlatformService.h"
#include "UI/UIControls/AlertView/ZKStaticPellAlertView.h"
#include "ZKGlobalConfig.h"
#include "ZKKitPanels.h"
#include "RecordingPanels.h"
#include "ZKReachabilityManager.h"
#include "Views/ZKPellAlertButton.h"
#include "platform/ui/Application.h"
#include "platform/services/Device.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Touch.h"

using Events = std::vector<std::string>;

// What a scripted component manager answers.
struct DylibScript {
    // Tests fill this struct by position, so the field order matters: Documents version, bundle
    // version, verifies, exists, copy succeeds. An empty optional means that the copy has no
    // version.
    std::optional<std::string> docVersion;
    std::optional<std::string> bundleVersion;
    bool docVerifies = true;
    bool existsInDoc = true;
    bool copySucceeds = true;
};

class ScriptedDylibManager : public ZKDylibManager {
public:
    // The script is copied, so changing the service's script later does not reach a manager that
    // already exists.
    ScriptedDylibManager(Events& events, const DylibScript& script) : events_(events), script_(script) {}
    std::optional<std::string> getDocDylibVersion() const override { return script_.docVersion; }
    std::optional<std::string> getBundleDylibVersion() const override { return script_.bundleVersion; }
    // Differs from the bundle's {3, 4}, so a test can tell from the stored code which copy the
    // settings were read from.
    std::optional<plat::Data> getDocDylibCode() const override { return plat::Data{1, 2}; }
    std::optional<plat::Data> getBundleDylibCode() const override { return plat::Data{3, 4}; }
    bool vedifyDocDylib() const override { return script_.docVerifies; }
    bool checkDylibExistInDoc() const override { return script_.existsInDoc; }
    // Runs on the component file queue: counted, not logged.
    bool copyDylibFromBundleToDoc() const override {
        // The event vector has no lock and belongs to the test's thread, so this method must not
        // write to it.
        ++copies;
        return script_.copySucceeds;
    }
    void setupDylibWithCompleteBlock(std::function<void(bool)> complete) override {
        events_.push_back("dylib.setup");
        // Kept instead of called, so the test decides when the set-up ends and can look at the
        // state in between.
        setupDone_ = std::move(complete);
    }
    void checkDylibUpdate() override { events_.push_back("dylib.check"); }
    void updateLastVersionDylib() override { events_.push_back("dylib.update"); }

    // The set-up ends (on the main thread, as the real one does).
    void finishSetup(bool ok = true) {
        // ASSERT leaves only this function, not the calling test, which goes on with a recorded
        // failure.
        ASSERT_TRUE(setupDone_) << "no set-up pending";
        // The callback is moved out and the member cleared before the call, because the callback
        // may start new work that stores another one. Clearing afterwards would lose it.
        auto done = std::move(setupDone_);
        setupDone_ = nullptr;
        done(ok);
    }
    // Mutable because the const copy method counts here; atomic because that method runs on
    // another thread than the test that reads it.
    mutable std::atomic<int> copies{0};

private:
    Events& events_;
    DylibScript script_;
    std::function<void(bool)> setupDone_;
};

class ScriptedIpaManager : public ZKGameIpaManager {
public:
    explicit ScriptedIpaManager(Events& events) : events_(events) {}
    void checkGameUpdate() override { events_.push_back("ipa.check"); }
    void downloadGameIpa(const ZKGameInfoRef&) override { events_.push_back("ipa.download"); }
    void cancelDownload(const ZKGameInfoRef&) override { events_.push_back("ipa.cancel"); }
    void installGameUpdateIpa(const ZKGameInfoDM&) override { events_.push_back("ipa.install"); }

private:
    Events& events_;
};

class TestService : public XQAppPlatformService {
public:
    explicit TestService(Events& events) : events_(events) {}
    // Replaces the real load with a log line, so a test sees the end of the chain without loading
    // anything.
    void loadDylib() override { events_.push_back("load"); }
    // The cast holds because newDylibManager() below makes no other type. A manager must already
    // exist, so call this after the set-up has begun.
    ScriptedDylibManager& dylib() { return static_cast<ScriptedDylibManager&>(*dylibManager()); }
    ZKGameIpaManager& ipa() { return *ipaManager(); }
    DylibScript script;
    // One manager is made for each set-up, so this count shows whether a second set-up was
    // started.
    int dylibManagersMade = 0;

protected:
    std::shared_ptr<ZKDylibManager> newDylibManager() override {
        ++dylibManagersMade;
        return std::make_shared<ScriptedDylibManager>(events_, script);
    }
    std::unique_ptr<ZKGameIpaManager> newGameIpaManager() override {
        return std::make_unique<ScriptedIpaManager>(events_);
    }

private:
    Events& events_;
};

class StartupTest : public AlertScreenTest {
protected:
    void SetUp() override {
        AlertScreenTest::SetUp();
        // Saved before a test can change it with setSystemVersion(), and put back in TearDown().
        savedProfile_ = plat::deviceProfile();
        ZKStaticPellAlertView::resetForTesting();
        qtest::writeAll(sandbox.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image");
        game = std::make_shared<plat::Window>(plat::mainScreen().bounds);
        game->setRootViewController(std::make_shared<plat::ViewController>());
        game->makeKeyAndVisible();
        // With the hook in place a quit is recorded as its status and the test runs on. The hook
        // captures this fixture, so TearDown() must put the previous one back before the fixture
        // goes away.
        previousExit_ = plat::setExitHookForTesting([this](int status) { quits.push_back(status); });
        previousPanels_ = ZKKitPanels::setCurrent(std::make_shared<RecordingPanels>(events));
        config = ZKGlobalConfig::share();
        // The settings are a shared object that outlives a test, so the values the tests change
        // are set afresh here.
        config->setBundleId(std::string("com.quellan.game"));
        config->setJailBreak(false);
        // On Wi-Fi an offer opens its address without asking about the network first.
        setNetwork(1);
        service = std::make_shared<TestService>(events);
        loop().runUntilIdle();
    }
    void TearDown() override {
        // The service goes first; the loop then runs what it had queued while the event list, the
        // window and the panels still exist.
        service.reset();
        loop().runUntilIdle();
        ZKStaticPellAlertView::resetForTesting();
        game.reset();
        ZKKitPanels::setCurrent(previousPanels_);
        plat::setExitHookForTesting(previousExit_);
        plat::setNetInterfaceSourceForTesting({});
        plat::setDeviceProfile(savedProfile_);
        AlertScreenTest::TearDown();
    }

    // 0 no network, 1 Wi-Fi, 2 cellular.
    void setNetwork(int type) {
        // The type is captured by value because the source is called after this method has
        // returned. Type 0 adds no interface, so the list is empty.
        plat::setNetInterfaceSourceForTesting([type] {
            std::vector<plat::NetInterface> list;
            if (type == 1) list.push_back({"wlan0", true, false, true, "wlan"});
            if (type == 2) list.push_back({"rmnet0", true, false, true, "wwan"});
            return list;
        });
        // Changing the source is not enough: the notification makes the change known, and the next
        // line checks that the manager now reports the wanted type.
        plat::NotificationCenter::defaultCenter().post(plat::kReachabilityChangedNotification);
        ASSERT_EQ(ZKReachabilityManager::share().reachabilityType(), type);
    }
    void setSystemVersion(const std::string& version) {
        // Changes a copy of the profile, so everything but the version stays as it was.
        auto profile = plat::deviceProfile();
        profile.systemVersion = version;
        plat::setDeviceProfile(profile);
    }

public:
    // These helpers are public because a free function in the tests drives the fixture from
    // outside.
    Events take() {
        auto out = std::move(events);
        // A moved-from vector has no promised content, so it is cleared before it is used again.
        events.clear();
        return out;
    }
    // Starts the sequence and answers the game-package check with status 1: the set-up runs.
    void startToSetup() {
        service->setUpXQAppPlatformService();
        auto info = std::make_shared<ZKGameInfoDM>();
        info->setUpdateStatus(1);
        service->xqGameIpaManagerDidCheckUpdate(service->ipa(), info);
    }
    // ... and then to the component check.
    void startToCheck() {
        startToSetup();
        service->dylib().finishSetup();
        // Drops the events of the steps before, so a test's first take() begins after the first
        // component check was requested.
        take();
    }

protected:
    Sandbox sandbox;
    Events events;
    std::vector<int> quits;
    std::shared_ptr<plat::Window> game;
    std::shared_ptr<ZKGlobalConfig> config;
    std::shared_ptr<TestService> service;

private:
    plat::ExitHook previousExit_;
    std::shared_ptr<ZKKitPanels> previousPanels_;
    plat::DeviceProfile savedProfile_;
};
