#pragma once
// Installs a ManualClock and a fresh main run loop for each test.
#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/runtime/Dispatch.h"
#include "platform/runtime/RunLoop.h"

class ManualTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setClock(&clock_);
        plat::RunLoop::resetMainForTesting();
    }
    void TearDown() override {
        plat::waitGlobalIdle();
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
    }
    plat::RunLoop& loop() { return plat::RunLoop::main(); }
    plat::ManualClock clock_;
};
