#pragma once
// Headless GL in the engine tests: a surface attached to the shared GL view and the director,
// and pixels of what it read back.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cocos2d.h"
#include "platform/ui/GLSurface.h"

namespace qtest {

// Attaches a w x h surface to the shared GL view and the director (2D projection); false,
// with a test failure, when no GL is available.
inline bool attachGLSurface(int w, int h)
{
    auto surface = plat::GLSurface::create(w, h);
    if (!surface) {
        ADD_FAILURE() << "no GL surface: " << surface.error();
        return false;
    }
    cocos2d::CCEGLView* view = cocos2d::CCEGLView::sharedOpenGLView();
    view->setGLSurface(std::move(surface.value()));
    cocos2d::CCDirector* director = cocos2d::CCDirector::sharedDirector();
    director->setOpenGLView(view);
    director->setProjection(cocos2d::kCCDirectorProjection2D);
    return true;
}

// The RGBA pixel at (x, y) in GL coordinates (origin bottom-left) of a w x h read-back.
inline std::array<int, 4> pixelAt(const std::vector<std::uint8_t>& rgba, int w, int h, int x, int y)
{
    const std::size_t i =
        (static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

}  // namespace qtest
