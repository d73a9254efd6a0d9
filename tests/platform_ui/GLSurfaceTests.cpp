/*
 * Draws into headless GL surfaces and reads the pixels back, then checks the PNG functions through
 * files and through memory. Pictures are passed around as RGBA bytes, top row first, so what a
 * surface returns can be compared directly with what a decoded file holds. Tests that draw are
 * skipped where no surface can be made, while the PNG tests need no GL. Failures are expected to
 * come back as values, with a message where one is checked.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/GLSurface.h"

namespace fs = std::filesystem;

namespace {

// A folder that lasts as long as the object. Its name joins the process id and the test name, so
// tests running side by side in different processes do not meet.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("quellan-gl-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again, so a folder left by a run that was cut short could have the
        // same name. Its old files would confuse checks that a file is missing.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
private:
    fs::path path_;
};

std::vector<std::uint8_t> pixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    // For a width of 64, pixel (3, 3) starts at byte (3 x 64 + 3) x 4 = 780. There is no range
    // check, so x and y must lie inside the picture.
    const auto* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GLSurfaceTest, ClearColourReadsBackTopRowFirst) {
    auto surface = plat::GLSurface::create(64, 32);
    if (!surface) GTEST_SKIP() << "no headless GL here: " << surface.error();
    plat::GLSurface& s = **surface;
    EXPECT_EQ(s.width(), 64);
    EXPECT_EQ(s.height(), 32);
    EXPECT_NE(s.framebuffer(), 0u);

    s.bindFramebuffer();
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // A red 4x4 block in GL's top-left corner (GL counts rows from the bottom).
    glEnable(GL_SCISSOR_TEST);
    // 32 - 4 = 28 is the lower edge of the block, which covers GL rows 28 to 31. Those are rows 0
    // to 3 once the picture is read back top row first.
    glScissor(0, 32 - 4, 4, 4);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor box limits glClear as well, so leaving it on would confine later clears to the
    // block.
    glDisable(GL_SCISSOR_TEST);
    s.present();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const auto rgba = s.readPixels();
    ASSERT_EQ(rgba.size(), 64u * 32u * 4u);
    // The clear colour in bytes: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153.
    const std::vector<std::uint8_t> red{255, 0, 0, 255}, base{51, 102, 153, 255};
    EXPECT_EQ(pixelAt(rgba, 64, 0, 0), red);
    // (3, 3) is the last pixel of the block and (4, 0) the first beside it, so a block off by one
    // is caught. The bottom corners catch a picture that is upside down.
    EXPECT_EQ(pixelAt(rgba, 64, 3, 3), red);
    EXPECT_EQ(pixelAt(rgba, 64, 4, 0), base);
    EXPECT_EQ(pixelAt(rgba, 64, 63, 0), base);
    EXPECT_EQ(pixelAt(rgba, 64, 0, 31), base);
    EXPECT_EQ(pixelAt(rgba, 64, 63, 31), base);

    // The same picture survives a trip through a PNG file.
    TempDir dir;
    const std::string path = dir.file("frame.png");
    // The message is streamed only when the check fails, and the second call of writePNG is made
    // just to fetch its error text.
    ASSERT_TRUE(s.writePNG(path)) << s.writePNG(path).error;
    auto image = plat::readPNG(path);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 32);
    EXPECT_EQ(image->rgba, rgba);
}

TEST(GLSurfaceTest, TwoSurfacesShareTheDisplayAndOutliveEachOther) {
    auto a = plat::GLSurface::create(8, 8);
    if (!a) GTEST_SKIP() << "no headless GL here: " << a.error();
    {
        auto b = plat::GLSurface::create(16, 4);
        // Not a reason to skip any more: GL is known to work here because `a` was created.
        ASSERT_TRUE(b) << b.error();
        (*b)->bindFramebuffer();
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The last pixel of a 16 x 4 picture, in a surface of another shape than `a`, so mixed-up
        // sizes would show.
        EXPECT_EQ(pixelAt((*b)->readPixels(), 16, 15, 3), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    }
    // `a` still works after `b` is gone.
    (*a)->makeCurrent();
    {
        // Dropping another surface leaves `a` current.
        auto c = plat::GLSurface::create(2, 2);
        ASSERT_TRUE(c) << c.error();
        (*a)->makeCurrent();
    }
    (*a)->bindFramebuffer();
    // The context made current inside the block has to survive the destruction of `c`. Only
    // bindFramebuffer is called on `a` in between, with no further makeCurrent.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pixelAt((*a)->readPixels(), 8, 7, 7), (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST(GLSurfaceTest, InvalidSizesAreErrors) {
    // A zero width, a negative height, and a square of 2^20 a side, whose 2^40 pixels no 32-bit
    // count can hold. There is no skip, because a machine without GL has to return an error too.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{1 << 20, 1 << 20}}) {
        auto s = plat::GLSurface::create(w, h);
        EXPECT_FALSE(s) << w << "x" << h;
        if (!s) {
            EXPECT_FALSE(s.error().empty());
        }
    }
}

TEST(PNGTest, RgbaRoundTripThroughFileAndMemory) {
    TempDir dir;
    const int w = 3, h = 2;
    // The third pixel is blue with alpha 0 and must keep its blue, so colours may not be
    // multiplied by alpha on the way through the file.
    const std::vector<std::uint8_t> rgba{
        255, 0, 0, 255,   0, 255, 0, 128,   0, 0, 255, 0,
        1, 2, 3, 4,       250, 251, 252, 253, 10, 20, 30, 40,
    };
    const std::string path = dir.file("round.png");
    ASSERT_TRUE(plat::writeRgbaPNG(path, rgba.data(), w, h));
    auto fromFile = plat::readPNG(path);
    ASSERT_TRUE(fromFile) << fromFile.error();
    EXPECT_EQ(fromFile->width, w);
    EXPECT_EQ(fromFile->height, h);
    EXPECT_EQ(fromFile->rgba, rgba);

    const auto bytes = fileBytes(path);
    // Uses the bytes of the same file, so the two readers are held to the same result.
    auto fromMemory = plat::decodePNG(bytes.data(), bytes.size());
    ASSERT_TRUE(fromMemory) << fromMemory.error();
    EXPECT_EQ(fromMemory->rgba, rgba);
}

TEST(PNGTest, GreyAndSixteenBitFilesAreConvertedToRgba8) {
    TempDir dir;
    // `pixels` is what libpng is given for a picture two wide and one high; `expected` is the same
    // two pixels as RGBA.
    struct Case { const char* name; png_uint_32 format; std::vector<std::uint8_t> pixels; std::vector<std::uint8_t> expected; };
    // 16-bit linear grey 0xFFFF and 0x0000 become opaque white and black.
    const std::vector<std::uint8_t> linear = [] {
        std::vector<std::uint8_t> b(4);
        // Only the ends of the range are used: black and white stay 0 and 255 under any transfer
        // curve, so the expected bytes don't depend on the conversion from linear light.
        const std::uint16_t v[2] = {0xFFFF, 0x0000};
        std::memcpy(b.data(), v, 4);
        return b;
    }();
    const Case cases[] = {
        {"grey", PNG_FORMAT_GRAY, {0, 255}, {0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey-alpha", PNG_FORMAT_GA, {255, 0, 0, 255}, {255, 255, 255, 0, 0, 0, 0, 255}},
        {"rgb", PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"grey16", PNG_FORMAT_LINEAR_Y, linear, {255, 255, 255, 255, 0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        png_image image;
        // libpng's simplified interface wants the structure zeroed and the version filled in
        // before the first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 1;
        image.format = c.format;
        const std::string path = dir.file(std::string(c.name) + ".png");
        // The first 0 keeps linear input as a 16-bit file instead of reducing it to 8 bits, which
        // the last case depends on. The second 0 means rows without padding.
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, c.pixels.data(), 0, nullptr)) << c.name;
        auto read = plat::readPNG(path);
        ASSERT_TRUE(read) << c.name << ": " << read.error();
        EXPECT_EQ(read->rgba, c.expected) << c.name;
    }
}

TEST(PNGTest, BadInputIsAClearError) {
    TempDir dir;
    EXPECT_FALSE(plat::readPNG(dir.file("missing.png")));

    const std::vector<std::uint8_t> notPng{'G', 'I', 'F', '8', '9', 'a', 0, 0};
    auto bad = plat::decodePNG(notPng.data(), notPng.size());
    ASSERT_FALSE(bad);
    // The text is checked as well, so that a file of another kind is reported as not being PNG
    // data and not with some general failure.
    EXPECT_NE(bad.error().find("PNG data"), std::string::npos) << bad.error();
    // No bytes at all must give an error without the pointer being read.
    EXPECT_FALSE(plat::decodePNG(nullptr, 0));

    const std::vector<std::uint8_t> px(16 * 16 * 4, 7);
    const std::string path = dir.file("whole.png");
    ASSERT_TRUE(plat::writeRgbaPNG(path, px.data(), 16, 16));
    auto bytes = fileBytes(path);
    bytes.resize(bytes.size() / 2);  // cut inside the image data
    // A file cut short has to fail as a whole; a picture with its lower part missing would pass
    // for a good one.
    EXPECT_FALSE(plat::decodePNG(bytes.data(), bytes.size()));

    EXPECT_FALSE(plat::writeRgbaPNG(dir.file("empty.png"), px.data(), 0, 4));
    EXPECT_FALSE(plat::writeRgbaPNG(dir.file("no/such/folder/x.png"), px.data(), 4, 4));
    // The writer does not create missing folders and leaves nothing at the path.
    EXPECT_FALSE(fs::exists(dir.file("no/such/folder/x.png")));
}

TEST(PNGTest, HugeDeclaredSizeIsRefusedBeforeAllocating) {
    // A valid 1x1 PNG whose header is patched to claim 60000 x 60000 pixels (~14 GB as RGBA).
    TempDir dir;
    const std::uint8_t one[4] = {1, 2, 3, 4};
    const std::string path = dir.file("one.png");
    ASSERT_TRUE(plat::writeRgbaPNG(path, one, 1, 1));
    auto bytes = fileBytes(path);
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13 and checksum 4.
    // Together that is 33, so the patches below, up to byte 32, stay inside the buffer.
    ASSERT_GT(bytes.size(), 33u);
    // 60000 is 0xEA60, written twice as a four-byte number with the high byte first, as PNG stores
    // it.
    const std::uint8_t size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    std::memcpy(bytes.data() + 16, size, 8);  // IHDR width and height
    // Fix the IHDR checksum so the header itself is accepted.
    const std::uint32_t crc = png_uint_32(crc32(0, bytes.data() + 12, 17));
    // Stored high byte first like the sizes; each assignment keeps only the low eight bits of the
    // shifted value.
    bytes[29] = crc >> 24; bytes[30] = crc >> 16; bytes[31] = crc >> 8; bytes[32] = crc;
    auto image = plat::decodePNG(bytes.data(), bytes.size());
    ASSERT_FALSE(image);
    // The data behind the header is still that of a single pixel, so decoding would fail anyway.
    // The message shows that the size was the reason for refusing.
    EXPECT_NE(image.error().find("too large"), std::string::npos) << image.error();
}

}  // namespace
