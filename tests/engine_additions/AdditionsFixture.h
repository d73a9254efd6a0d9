#pragma once
// Shared set-up for the engine-addition tests: a manual clock and fresh run loop, a folder
// for files the test writes, the headless GL surface, a script engine stand-in recording
// the events it is sent, and a clean engine after each test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EngineTestBase.h"
#include "GLTestSupport.h"
#include "TempFolder.h"
#include "cocos2d.h"
#include "platform/base/Clock.h"
#include "platform/ui/GLSurface.h"
#include "platform/base/Log.h"
#include "platform/files/PropertyList.h"
#include "platform/runtime/RunLoop.h"

namespace qtest {

using namespace cocos2d;

// Records the events the engine sends to script handlers: "<handler> <event>".
class EventRecordingEngine : public CCScriptEngineProtocol {
public:
    explicit EventRecordingEngine(std::vector<std::string>* log) : log_(log) {}
    int executeEvent(int nHandler, const char* pEventName, CCObject* pEventSource,
                     const char* pEventSourceClassName) override
    {
        log_->push_back(std::to_string(nHandler) + " " + pEventName + " " +
                        (pEventSourceClassName ? pEventSourceClassName : "-") + (pEventSource ? "" : " nil"));
        return 0;
    }
    void removeScriptHandler(int nHandler) override { log_->push_back("remove " + std::to_string(nHandler)); }

private:
    std::vector<std::string>* log_;
};

using Pixel = std::array<int, 4>;

class AdditionsTest : public qtest::EngineTestBase {
protected:
    void TearDown() override
    {
        qtest::EngineTestBase::TearDown();
        dir_.reset();
    }

    void beforeEngineEnds() override { CCSpriteFrameCache::purgeSharedSpriteFrameCache(); }

    std::string tempDir()
    {
        if (!dir_) dir_.emplace("engine_additions");
        return dir_->path();
    }

    // Attaches a w x h surface to the GL view and the director (2D projection).
    bool attachSurface(int w, int h)
    {
        if (!qtest::attachGLSurface(w, h)) return false;
        width_ = w;
        height_ = h;
        return true;
    }

    // Runs the scene for one frame and reads the frame back.
    std::vector<std::uint8_t> drawFrame(CCScene* scene)
    {
        CCDirector* director = CCDirector::sharedDirector();
        if (director->getRunningScene()) director->replaceScene(scene);
        else director->runWithScene(scene);
        director->mainLoop();
        return CCEGLView::sharedOpenGLView()->getGLSurface()->readPixels();
    }

    // The RGBA pixel at (x, y) in GL coordinates (origin bottom-left).
    Pixel pixel(const std::vector<std::uint8_t>& rgba, int x, int y) const
    {
        return qtest::pixelAt(rgba, width_, height_, x, y);
    }

    // An RGBA PNG of w x h pixels of one colour; its path.
    std::string writeSolidPng(const std::string& name, int w, int h, Pixel colour)
    {
        std::vector<std::uint8_t> rgba(static_cast<size_t>(w * h * 4));
        for (size_t i = 0; i < rgba.size(); i += 4) {
            for (int c = 0; c < 4; ++c) rgba[i + static_cast<size_t>(c)] = static_cast<std::uint8_t>(colour[static_cast<size_t>(c)]);
        }
        const std::string path = tempDir() + "/" + name;
        EXPECT_TRUE(plat::writeRgbaPNG(path, rgba.data(), w, h).ok);
        return path;
    }

    // A sprite sheet (format 2) holding one unrotated frame `frameName` at `rect` ("{{x,y},{w,h}}")
    // with no offset and the source size `size` ("{w,h}"), written at `path`; false when it
    // could not be written.
    static bool writeSpriteSheet(const std::string& path, const std::string& frameName, const char* rect,
                                 const char* size)
    {
        plat::Dictionary frame;
        frame["frame"] = plat::Value(rect);
        frame["offset"] = plat::Value("{0,0}");
        frame["rotated"] = plat::Value(false);
        frame["sourceSize"] = plat::Value(size);
        plat::Dictionary frames;
        frames[frameName] = plat::Value(frame);
        plat::Dictionary metadata;
        metadata["format"] = plat::Value(2);
        plat::Dictionary sheet;
        sheet["frames"] = plat::Value(frames);
        sheet["metadata"] = plat::Value(metadata);
        return plat::writePropertyList(path, plat::Value(sheet)).ok;
    }

    // Where an EventRecordingEngine writes (lives until the engine is gone).
    std::vector<std::string> events;
    int width_ = 0;
    int height_ = 0;

private:
    std::optional<TempFolder> dir_;
};

inline ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int tolerance)
{
    for (size_t c = 0; c < 4; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance) {
            return ::testing::AssertionFailure() << "(" << actual[0] << "," << actual[1] << "," << actual[2] << ","
                                                 << actual[3] << ") expected (" << expected[0] << "," << expected[1]
                                                 << "," << expected[2] << "," << expected[3] << ") within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qtest
