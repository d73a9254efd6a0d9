#pragma once
// Shared fixtures of the kit service tests: a manual clock, an application sandbox with the
// kit's skins, the game's window, the real status overlay and alerts (the overlay's calls
// recorded on the way), quits recorded, a log that also records whether each line was written
// on the main thread, a host delegate that records its calls, and copies of real component
// libraries placed as the Documents copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "SkinImages.h"
#include "AlertScreenFixture.h"
#include "ComponentFolder.h"
#include "DylibManager/ZKSourcesManager.h"
#include "UI/UIControls/AlertView/ZKStaticPellAlertView.h"
#include "ZKKitPanels.h"
#include "RecordingPanels.h"
#include "platform/ui/Application.h"
#include "platform/ui/Animation.h"
#include "XQAppPlatformKit.h"
#include "XQAppPlatformKitDylib.h"
#include "XQAppPlatformService.h"
#include "ZKDylibManager.h"
#include "ZKGlobalConfig.h"
#include "platform/runtime/ClassRuntime.h"
#include "platform/runtime/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"

namespace kittest {

struct Line {
    std::string text;
    bool onMain;
};

// Captures every log line with the thread it came from, while it lives.
class ThreadLog {
public:
    ThreadLog() {
        previous_ = plat::setLogSink([this](const plat::LogLine& l) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back({l.text, plat::RunLoop::isMainThread()});
        });
    }
    ~ThreadLog() { plat::setLogSink(previous_); }
    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines()) out.push_back(l.text);
        return out;
    }
    bool contains(const std::string& text) const {
        auto t = texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // The first line starting with `prefix`, or nullopt.
    std::optional<Line> find(const std::string& prefix) const {
        for (const Line& l : lines())
            if (l.text.rfind(prefix, 0) == 0) return l;
        return std::nullopt;
    }
    // Position of the first line starting with `prefix`; -1 when none.
    int indexOf(const std::string& prefix) const {
        auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].text.rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    plat::LogSink previous_;
};

// A host delegate recording each call as one text; it confirms logins with `confirmWith`.
class RecordingDelegate : public XQAppPlatformKitDelegate {
public:
    std::vector<std::string> calls;
    bool confirmWith = true;
    ThreadLog* log = nullptr;  // when set, each call also writes "delegate <call>"

    void xqDylibLoadSucceedCallBack() override { note("loaded"); }
    void xqPayResultCallBack(std::int32_t code) override { note("pay " + std::to_string(code)); }
    void xqLoginSuccessCallBack(const std::optional<std::string>& token, std::function<void(bool)> callBack) override {
        note("login " + token.value_or("(null)") + (callBack ? "" : " without callback"));
        if (callBack) callBack(confirmWith);
    }
    void xqCenterDidShowCallBack() override { note("center shown"); }
    void xqCenterDidCloseCallBack() override { note("center closed"); }
    void xqLogOffCallBack() override { note("logged off"); }

private:
    void note(const std::string& call) {
        EXPECT_TRUE(plat::RunLoop::isMainThread()) << call;
        calls.push_back(call);
        if (log) plat::platformLog("delegate " + call);
    }
};

enum class HashCode { Matching, ChangedAfterwards, Missing };

// Places `executable` (the bytes) as the Documents copy with a version file whose hash code
// matches it, matches it before one byte was changed, or is missing.
inline void installComponentBytes(std::string executable, HashCode code) {
    qtest::writeComponentFolder(ZKDylibManager::docDylibFolderPath(),
                                qtest::ComponentSpec(std::string(KIT_SAMPLE_COMPONENT_VERSION),
                                                     code == HashCode::Missing ? qtest::ComponentCode::Missing
                                                                               : qtest::ComponentCode::Matching,
                                                     executable));
    if (code == HashCode::ChangedAfterwards) {
        // A byte far from the ELF header, so the library would still load.
        executable[executable.size() / 2] ^= 0x01;
        writeText(ZKDylibManager::docDylibExecutablePath(), executable);
    }
}

inline void installComponent(const std::string& library, HashCode code = HashCode::Matching) {
    installComponentBytes(qtest::fileText(library), code);
}

class ServiceTest : public AlertScreenTest {
protected:
    void SetUp() override {
        AlertScreenTest::SetUp();
        ZKStaticPellAlertView::resetForTesting();
        ZKSourcesManager::share().resetForTesting();
        qtest::writeAll(box.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image");
        game = std::make_shared<plat::Window>(plat::mainScreen().bounds);
        game->setRootViewController(std::make_shared<plat::ViewController>());
        game->makeKeyAndVisible();
        previousExit_ = plat::setExitHookForTesting([this](int status) { quits.push_back(status); });
        previousPanels_ = ZKKitPanels::setCurrent(std::make_shared<RecordingPanels>(panels));
        config = ZKGlobalConfig::share();
        ASSERT_NE(config, nullptr);
        delegate = std::make_shared<RecordingDelegate>();
        config->setDelegate(delegate);
        service = std::make_shared<XQAppPlatformService>();
        loop().runUntilIdle();
    }
    void TearDown() override {
        service.reset();
        config->setDelegate(nullptr);
        config->setAppId(0);
        ZKKitPanels::current().hideStatus(false, nullptr);
        advanceInSteps(5);
        ZKStaticPellAlertView::resetForTesting();
        game.reset();
        ZKKitPanels::setCurrent(previousPanels_);
        plat::setExitHookForTesting(previousExit_);
        ZKSourcesManager::share().resetForTesting();
        plat::rt::unregisterClassForTesting(kXQDylibClassName);
        AlertScreenTest::TearDown();
    }

    // Runs a whole load: the background part, then the main thread's end.
    void load() {
        service->loadDylib();
        plat::waitGlobalIdle();
        loop().runUntilIdle();
    }

    Sandbox box;
    ThreadLog log;
    std::vector<std::string> panels;
    std::vector<int> quits;
    std::shared_ptr<plat::Window> game;
    std::shared_ptr<ZKGlobalConfig> config;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<XQAppPlatformService> service;

private:
    plat::ExitHook previousExit_;
    std::shared_ptr<ZKKitPanels> previousPanels_;
};

}  // namespace kittest
