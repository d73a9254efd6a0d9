// The drawing and text stack (Cairo, Pango, fontconfig and the fonts) is loaded on the first
// picture or measure, not when the process starts or installs the Pango measurer. This program
// runs alone so that nothing drew before its first check.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/ui/CairoContext.h"

namespace {

bool loaded(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

bool fontMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    return text.find("wqy-microhei") != std::string::npos;
}

TEST(DrawingModule, LoadsOnTheFirstMeasureAndNotBefore) {
#ifndef QUELLAN_LIBRARIES_LINKED_AT_START  // the sanitizer builds link them at start
    ASSERT_FALSE(loaded("libcairo.so.2"));
    ASSERT_FALSE(loaded("libpango-1.0.so.0"));
    ASSERT_FALSE(loaded("libfontconfig.so.1"));
#endif

    auto measurer = std::make_shared<plat::PangoTextMeasurer>();
    auto previous = plat::setTextMeasurer(measurer);
#ifndef QUELLAN_LIBRARIES_LINKED_AT_START  // the sanitizer builds link them at start
    EXPECT_FALSE(loaded("libpango-1.0.so.0"));
#endif
    EXPECT_FALSE(fontMapped());

    const double wide = plat::textMeasurer().lineWidth("WWWW", plat::Font::system(20));
    const double narrow = plat::textMeasurer().lineWidth("iiii", plat::Font::system(20));
    EXPECT_TRUE(loaded("libpango-1.0.so.0"));
    EXPECT_TRUE(loaded("libcairo.so.2"));
    EXPECT_GT(wide, narrow);  // real glyph widths, not the fixed measurer's equal ones
    EXPECT_GT(plat::textMeasurer().lineHeight(plat::Font::system(20)), 20);
    plat::setTextMeasurer(previous);

    plat::CairoContext ctx(4, 2);
    ctx.fillRect({0, 0, 2, 2}, plat::Color{1, 0, 0, 1}, 0);
    const plat::Image pixels = ctx.pixels();
    ASSERT_EQ(pixels.width, 4);
    ASSERT_EQ(pixels.rgba.size(), 4u * 2 * 4);
    EXPECT_EQ(pixels.rgba[0], 255);      // red where filled
    EXPECT_EQ(pixels.rgba[3], 255);
    EXPECT_EQ(pixels.rgba[3 * 4 + 3], 0);  // transparent elsewhere
}

}  // namespace
