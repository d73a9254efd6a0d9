#pragma once
// A headless OpenGL ES 2 context through EGL on Mesa's surfaceless platform, drawing into an
// offscreen framebuffer of a given size. The engine's GL view draws here; the runner and
// tests read the pixels back and write PNG files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace plat {

class GLSurface {
public:
    // Creates the context and a framebuffer of width x height (RGBA8, depth 24, stencil 8)
    // and makes it current on the calling thread. Error result when EGL/GLES are unavailable.
    static Result<std::unique_ptr<GLSurface>> create(int width, int height);
    ~GLSurface();

    int width() const;
    int height() const;
    void makeCurrent();
    // Binds the offscreen framebuffer (the "default" framebuffer for drawing code).
    void bindFramebuffer();
    unsigned framebuffer() const;
    // Marks the end of a frame (glFlush; nothing to present offscreen).
    void present();

    // RGBA8 rows, top row first (already flipped from GL's bottom-up order).
    std::vector<std::uint8_t> readPixels();
    // Writes the current framebuffer as a PNG (libpng).
    Status writePNG(const std::string& path);

private:
    GLSurface();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes RGBA8 rows (top row first) to a PNG file.
Status writeRgbaPNG(const std::string& path, const std::uint8_t* rgba, int width, int height);
// Reads a PNG file as RGBA8 rows (top row first); palette, grey and 16-bit are converted.
struct Image { int width = 0; int height = 0; std::vector<std::uint8_t> rgba; };
Result<Image> readPNG(const std::string& path);
Result<Image> decodePNG(const std::uint8_t* bytes, std::size_t size);

}  // namespace plat
