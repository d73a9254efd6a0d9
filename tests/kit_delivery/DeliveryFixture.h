#pragma once
// Shared pieces of the kit delivery tests: an application sandbox with the three component
// locations, the run loop driven by hand, and waiting for background work.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ComponentFolder.h"
#include "KitSandbox.h"
#include "platform/base/Clock.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/FileSystem.h"
#include "platform/runtime/RunLoop.h"
#include "MainLoopWait.h"

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
        box = std::make_unique<Sandbox>(plat::Dictionary{{"CFBundleDisplayName", plat::Value("Quellan")}});
    }
    void TearDown() override {
        settle();
        box.reset();
    }

    std::string documents() const { return box->documents(); }
    std::string docFolder() const { return documents() + "/XQAppPlatformKitDylib.framework"; }
    std::string tmpRoot() const { return documents() + "/tmp"; }
    std::string tmpFolder() const { return tmpRoot() + "/XQAppPlatformKitDylib.framework"; }
    std::string bundleFolder() const { return box->kitBundle() + "/XQAppPlatformKitDylib.framework"; }

    // Runs the background pool and the main queue until neither has anything left.
    static void settle() {
        for (int round = 0; round < 100; ++round) {
            plat::waitGlobalIdle();
            if (plat::RunLoop::main().runOnce() == 0) return;
        }
    }

    // Pumps the main run loop until pred() holds, at most `seconds` of real time.
    static bool waitFor(const std::function<bool()>& pred, double seconds = 20.0) {
        return qtest::pumpMainUntil(pred, seconds);
    }

    std::unique_ptr<Sandbox> box;
};
