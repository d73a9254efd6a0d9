#pragma once
// Manual clock, a fresh main run loop and an empty window list for each view test.
#include <gtest/gtest.h>

#include "RuntimeFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Animation.h"

class ViewsTest : public ManualTimeTest {
protected:
    void SetUp() override {
        ManualTimeTest::SetUp();
        plat::Application::resetForTesting();
        plat::clearAnimationTimeline();
        plat::mainScreen() = plat::Screen{};
    }
    void TearDown() override {
        plat::Application::resetForTesting();
        ManualTimeTest::TearDown();
    }
    // Advances the manual clock and runs what became due.
    void advance(double seconds) {
        clock_.advanceSeconds(seconds);
        loop().runUntilIdle();
    }
    // Advances the clock in steps of 10 ms, running what becomes due at each (for chains of
    // animations and callbacks that start further timers).
    void advanceInSteps(double seconds) {
        const int steps = int(seconds * 100 + 0.5);
        for (int i = 0; i < steps; ++i) advance(0.01);
        if (steps == 0) loop().runUntilIdle();
    }
};
