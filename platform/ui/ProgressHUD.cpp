/*
 * Shows and hides a busy overlay by fading its alpha, and lays out and draws the box behind its
 * indicator and text. show records the time; hide either goes on to hideNow or sets a timer for
 * the rest of the minimum time. hideNow ends in done, which reports the hide. The generation count
 * ties a fade's end to the call that began it.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Timer.h"

namespace plat {
namespace {
constexpr double kMargin = 20;
constexpr double kGap = 8;
}  // namespace

ProgressHUD::ProgressHUD(const View& view)
    : View(view.bounds()),
      indicator_(std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::WhiteLarge)),
      label_(std::make_shared<Label>()) {
    setBackgroundColor(Color::clear());
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setAlpha(0);
    label_->setFont(Font::boldSystem(16));
    label_->setTextColor(Color::white(1));
    label_->setTextAlignment(TextAlignment::Center);
    addSubview(indicator_);
    addSubview(label_);
    indicator_->startAnimating();
    setNeedsLayout();
}

ProgressHUD::~ProgressHUD() {
    // The timer's callback uses this object directly.
    if (pendingHide_) RunLoop::main().cancelTimer(pendingHide_);
}

const std::string& ProgressHUD::labelText() const { return label_->text(); }

void ProgressHUD::setLabelText(std::string text) {
    label_->setText(std::move(text));
    setNeedsLayout();
}

void ProgressHUD::show(bool animated) {
    if (pendingHide_) {
        RunLoop::main().cancelTimer(pendingHide_);
        pendingHide_ = 0;
    }
    // Makes a hide fade still in progress stale: if that hide was generation 2, this show is 3,
    // and the fade's end does not call done.
    ++generation_;
    showing_ = true;
    shownAt_ = nowSeconds();
    setNeedsLayout();
    if (animated) animateViews(kFadeSeconds, [this] { setAlpha(1); });
    else setAlpha(1);
}

void ProgressHUD::hide(bool animated) {
    if (pendingHide_) return;  // already put off: that hide will run
    const double shownFor = nowSeconds() - shownAt_;
    // With a minimum of 2 s and 0.5 s shown, the hide waits another 1.5 s. A negative shownAt_
    // means never shown, which needs no wait.
    if (minShowTime_ > 0 && shownAt_ >= 0 && shownFor < minShowTime_) {
        std::weak_ptr<View> self = weak_from_this();
        pendingHide_ = performAfterDelay(self, minShowTime_ - shownFor, [this, animated] {
            pendingHide_ = 0;
            hideNow(animated);
        });
        return;
    }
    hideNow(animated);
}

void ProgressHUD::hideNow(bool animated) {
    const unsigned gen = ++generation_;
    showing_ = false;
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    std::weak_ptr<View> self = weak_from_this();
    animateViews(kFadeSeconds, [this] { setAlpha(0); }, [self, this, gen](bool) {
        // The lock is tested first, because reading generation_ needs a live object.
        if (self.lock() && gen == generation_) done();
    });
}

void ProgressHUD::done() {
    auto keep = weak_from_this().lock();  // the callbacks may drop the last other reference
    if (auto fn = std::move(completion_)) {
        // Emptied before the call, so a callback that sets a new completion keeps it for the next
        // hide.
        completion_ = nullptr;
        fn();
    }
    if (auto d = delegate_.lock()) d->hudWasHidden(*this);
    if (removeOnHide_) removeFromSuperview();
}

void ProgressHUD::layoutSubviews() {
    const Size text = label_->sizeThatFits({bounds().width - 4 * kMargin, 0});
    const Size spin = indicator_->bounds().size();
    // The gap counts only when there is text: an indicator 40 high and text 20 high make 40 + 8 +
    // 20 = 68.
    const double boxHeight = spin.height + (text.height > 0 ? kGap + text.height : 0);
    const double top = (bounds().height - boxHeight) / 2;
    indicator_->setCenter({bounds().midX(), top + spin.height / 2});
    label_->setFrame({bounds().midX() - text.width / 2, top + spin.height + kGap, text.width, text.height});
}

void ProgressHUD::draw(GraphicsContext& ctx) const {
    // The dark box around the indicator and the text.
    const Rect a = indicator_->frame(), b = label_->frame();
    const double left = std::min(a.x, label_->text().empty() ? a.x : b.x) - kMargin;
    const double right = std::max(a.maxX(), label_->text().empty() ? a.maxX() : b.maxX()) + kMargin;
    const double top = a.y - kMargin;
    const double bottom = (label_->text().empty() ? a.maxY() : b.maxY()) + kMargin;
    // Extra width is shared by both sides: a box 100 wide and 108 high grows by 4 on the left and
    // on the right.
    const double side = std::max(right - left, bottom - top);  // never narrower than high
    const double cx = (left + right) / 2;
    ctx.fillRect({cx - side / 2, top, side, bottom - top}, Color::rgba(0, 0, 0, 0.8), 10);
}

}  // namespace plat
