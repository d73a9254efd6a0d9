#pragma once
// Images for views: decoded RGBA pixels, shared between stretchable copies. A stretchable
// image keeps its caps at their size and stretches the one-pixel middle, like the phone's
// stretchableImageWithLeftCapWidth:topCapHeight:.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/GLSurface.h"
#include "platform/base/Result.h"
#include "platform/ui/Geometry.h"

namespace plat {

class Bitmap {
public:
    // Reads a PNG file (its size is checked before the pixels are decoded).
    static Result<std::shared_ptr<const Bitmap>> load(const std::string& path);
    static std::shared_ptr<const Bitmap> fromImage(Image pixels, double scale = 1);
    // A flat image of one colour (tests, placeholders).
    static std::shared_ptr<const Bitmap> solid(int width, int height, Color c);

    int pixelWidth() const { return pixels_->width; }
    int pixelHeight() const { return pixels_->height; }
    const std::vector<std::uint8_t>& rgba() const { return pixels_->rgba; }  // straight alpha
    double scale() const { return scale_; }
    Size size() const { return {pixels_->width / scale_, pixels_->height / scale_}; }
    // Caps in points; all zero for a plain image (then the whole image is scaled).
    const EdgeInsets& capInsets() const { return caps_; }
    bool stretchable() const { return !(caps_ == EdgeInsets{}); }
    // The stretchable copy: right cap = width - left - 1, bottom cap = height - top - 1
    // (a zero cap stays zero). The pixels are shared.
    std::shared_ptr<const Bitmap> stretchable(double leftCapWidth, double topCapHeight) const;
    // Where the file came from ("" when made in memory).
    const std::string& path() const { return path_; }

private:
    std::shared_ptr<const Image> pixels_;
    double scale_ = 1;
    EdgeInsets caps_;
    std::string path_;
};

}  // namespace plat
