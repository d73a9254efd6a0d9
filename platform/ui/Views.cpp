// The stock views: label, image view, button, scroll view, busy indicator.
#include <algorithm>
#include <cmath>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace plat {

// Builds the stock views on top of View and Control: each keeps a little state and paints it
// within bounds() when draw is called. The button holds per-state tables of titles, colours and
// backgrounds; a setter or state change copies the matching title and colour into a child label,
// while the background is looked up at draw time. The scroll view scrolls through its bounds
// origin alone. The busy indicator ties its hidden flag to whether it is animating.
Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(Color::clear());
}

Size Label::sizeThatFits(Size s) const {
    // A single-line label ignores the proposed width and passes 0 to the measurer; with another
    // line count the text is measured against s.width.
    const double width = lines_ == 1 ? 0 : s.width;
    return textMeasurer().measure(text_, font_, width, lines_);
}

void Label::draw(GraphicsContext& ctx) const {
    if (text_.empty()) return;
    TextStyle style;
    style.font = font_;
    style.color = color_;
    style.alignment = alignment_;
    style.maxLines = lines_;
    style.centreVertically = true;
    ctx.drawText(text_, bounds(), style);
}

ImageView::ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// The View base is built before image_, so the size is read while the pointer is still intact and
// the move happens afterwards. A null image gives an empty frame.
ImageView::ImageView(std::shared_ptr<const Bitmap> image)
    : View(image ? Rect{0, 0, image->size().width, image->size().height} : Rect{}), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

const std::shared_ptr<const Bitmap>& ImageView::shownImage() const {
    // The highlighted picture needs both the flag and an image; without one the normal image
    // stays, so highlighting never blanks the view.
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Size ImageView::sizeThatFits(Size s) const {
    const auto& img = shownImage();
    return img ? img->size() : s;
}

void ImageView::draw(GraphicsContext& ctx) const {
    if (const auto& img = shownImage()) ctx.drawImage(*img, bounds());
}

Button::Button(Rect frame) : Control(frame), title_(std::make_shared<Label>(bounds())) {
    title_->setTextAlignment(TextAlignment::Center);
    title_->setFont(Font::system(15));
    title_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    addSubview(title_);
    // titleColorForState ends in at() on this entry, so it has to exist from construction on;
    // setTitleColor can replace it but not remove it.
    colors_[kControlStateNormal] = Color::white(1);
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    refresh();
}

std::string Button::titleForState(unsigned state) const {
    // The exact state wins, then the highlighted entry if that bit is set, then the normal one. An
    // empty title stored for a state still counts as found and stops the search.
    if (auto it = titles_.find(state); it != titles_.end()) return it->second;
    if (state & kControlStateHighlighted)
        if (auto it = titles_.find(kControlStateHighlighted); it != titles_.end()) return it->second;
    auto it = titles_.find(kControlStateNormal);
    return it == titles_.end() ? std::string() : it->second;
}

void Button::setTitleColor(Color c, unsigned state) {
    colors_[state] = c;
    refresh();
}

Color Button::titleColorForState(unsigned state) const {
    if (auto it = colors_.find(state); it != colors_.end()) return it->second;
    if (state & kControlStateHighlighted)
        if (auto it = colors_.find(kControlStateHighlighted); it != colors_.end()) return it->second;
    return colors_.at(kControlStateNormal);
}

void Button::setBackgroundImage(std::shared_ptr<const Bitmap> image, unsigned state) {
    backgrounds_[state] = std::move(image);
}

std::shared_ptr<const Bitmap> Button::backgroundImageForState(unsigned state) const {
    // Unlike titles, a null image stored for a state counts as absent, so the search goes on to
    // the next fallback.
    if (auto it = backgrounds_.find(state); it != backgrounds_.end() && it->second) return it->second;
    if (state & kControlStateHighlighted)
        if (auto it = backgrounds_.find(kControlStateHighlighted); it != backgrounds_.end() && it->second)
            return it->second;
    auto it = backgrounds_.find(kControlStateNormal);
    return it == backgrounds_.end() ? nullptr : it->second;
}

void Button::refresh() {
    title_->setText(currentTitle());
    title_->setTextColor(titleColorForState(state()));
}

void Button::stateChanged() { refresh(); }

void Button::layoutSubviews() { title_->setFrame(bounds()); }

void Button::draw(GraphicsContext& ctx) const {
    if (auto bg = backgroundImageForState(state())) ctx.drawImage(*bg, bounds());
}

ScrollView::ScrollView(Rect frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(Point p) {
    // Only the origin changes; the size is carried over from the current bounds.
    Rect b = bounds();
    b.x = p.x;
    b.y = p.y;
    setBounds(b);
}

namespace {
double indicatorSide(ActivityIndicatorView::Style s) { return s == ActivityIndicatorView::Style::WhiteLarge ? 37 : 20; }
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View({0, 0, indicatorSide(style), indicatorSide(style)}), style_(style),
      color_(style == Style::Gray ? Color::white(0.5) : Color::white(1)) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::setStyle(Style s) {
    style_ = s;
    // The style's colour replaces whatever was set before, and the frame keeps its origin but
    // takes the style's size.
    color_ = s == Style::Gray ? Color::white(0.5) : Color::white(1);
    const Rect f = frame();
    setFrame({f.x, f.y, indicatorSide(s), indicatorSide(s)});
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // While animating, the choice is only stored, and stopAnimating applies it later; when stopped
    // it takes effect at once, in both directions.
    if (!animating_) setHidden(h);
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return {indicatorSide(style_), indicatorSide(style_)}; }

void ActivityIndicatorView::draw(GraphicsContext& ctx) const {
    const Rect b = bounds();
    const double r = std::min(b.width, b.height) / 2;
    const Point c{b.midX(), b.midY()};
    for (int i = 0; i < 12; ++i) {
        const double angle = i * M_PI / 6;
        const double dx = std::cos(angle), dy = std::sin(angle);
        Color spoke = color_;
        // Twelve spokes stand 30 degrees apart, and their opacity climbs from 0.25 of the colour's
        // alpha at i = 0 to the full alpha at i = 11.
        spoke.a *= 0.25 + 0.75 * (i / 11.0);
        // Spokes run from 45% to 90% of the radius. A side of 20 gives r = 10, so they span 4.5 to
        // 9 with the minimum width of 2; a side of 37 gives a width of about 3.1.
        ctx.strokePolyline({{c.x + dx * r * 0.45, c.y + dy * r * 0.45}, {c.x + dx * r * 0.9, c.y + dy * r * 0.9}},
                           spoke, std::max(2.0, r / 6), LineCap::Round, 1);
    }
}

}  // namespace plat
