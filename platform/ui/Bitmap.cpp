/*
 * Makes shared, read-only bitmaps from a PNG file, pixels in memory or a flat colour. The decoded
 * image sits behind its own shared pointer, so a stretchable copy duplicates only the scale, caps
 * and path. Sizes and caps are in points, which are pixels divided by the scale.
 */
#include "platform/ui/Bitmap.h"

#include <algorithm>

namespace plat {

Result<std::shared_ptr<const Bitmap>> Bitmap::load(const std::string& path) {
    auto pixels = readPNG(path);
    if (!pixels) return Result<std::shared_ptr<const Bitmap>>::failure(pixels.error());
    auto b = std::make_shared<Bitmap>();
    b->pixels_ = std::make_shared<const Image>(std::move(*pixels));
    b->path_ = path;
    return std::shared_ptr<const Bitmap>(std::move(b));
}

std::shared_ptr<const Bitmap> Bitmap::fromImage(Image pixels, double scale) {
    auto b = std::make_shared<Bitmap>();
    b->pixels_ = std::make_shared<const Image>(std::move(pixels));
    b->scale_ = scale > 0 ? scale : 1;
    return b;
}

std::shared_ptr<const Bitmap> Bitmap::solid(int width, int height, Color c) {
    Image img;
    img.width = std::max(1, width);
    img.height = std::max(1, height);
    img.rgba.resize(std::size_t(img.width) * std::size_t(img.height) * 4);
    // Clamps before rounding to nearest, so 0.5 gives 128 and 1.7 gives 255.
    auto byte = [](double v) { return std::uint8_t(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = byte(c.r);
        img.rgba[i + 1] = byte(c.g);
        img.rgba[i + 2] = byte(c.b);
        img.rgba[i + 3] = byte(c.a);
    }
    return fromImage(std::move(img));
}

std::shared_ptr<const Bitmap> Bitmap::stretchable(double leftCapWidth, double topCapHeight) const {
    auto b = std::make_shared<Bitmap>(*this);
    const Size s = size();
    const double left = std::clamp(leftCapWidth, 0.0, s.width), top = std::clamp(topCapHeight, 0.0, s.height);
    b->caps_.left = left;
    b->caps_.top = top;
    // A width of 21 with a left cap of 10 leaves a right cap of 10; a left cap clamped to 21 would
    // give -1, hence the floor at 0.
    b->caps_.right = left > 0 ? std::max(0.0, s.width - left - 1) : 0;
    b->caps_.bottom = top > 0 ? std::max(0.0, s.height - top - 1) : 0;
    return b;
}

}  // namespace plat
