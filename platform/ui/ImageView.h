#pragma once
// An image view: draws its image (or its highlighted image while highlighted) scaled to fill
// its bounds; a stretchable image keeps its caps. No user interaction by default.
#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/Bitmap.h"

namespace plat {

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(std::shared_ptr<const Bitmap> image);

    const std::shared_ptr<const Bitmap>& image() const { return image_; }
    void setImage(std::shared_ptr<const Bitmap> i) { image_ = std::move(i); }
    const std::shared_ptr<const Bitmap>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<const Bitmap> i) { highlightedImage_ = std::move(i); }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    // The image drawn now (highlighted one while highlighted when there is one).
    const std::shared_ptr<const Bitmap>& shownImage() const;

    Size sizeThatFits(Size s) const override;
    void draw(GraphicsContext& ctx) const override;

private:
    std::shared_ptr<const Bitmap> image_;
    std::shared_ptr<const Bitmap> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace plat
