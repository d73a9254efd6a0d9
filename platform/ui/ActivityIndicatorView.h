#pragma once
// A busy indicator: twelve spokes around the centre, drawn while animating; hidden while
// stopped when hidesWhenStopped (the default).
#include "platform/ui/View.h"

namespace plat {

class ActivityIndicatorView : public View {
public:
    enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };
    explicit ActivityIndicatorView(Style style = Style::White);

    Style style() const { return style_; }
    void setStyle(Style s);
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);

    Size sizeThatFits(Size s) const override;
    void draw(GraphicsContext& ctx) const override;

private:
    Style style_;
    Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace plat
