// ZKStaticPellAlertView: the layout of the dialog.
#include "ZKStaticPellAlertViewParts.h"

using namespace zk_pell_alert;

// ---- layout --------------------------------------------------------------------------------

void ZKStaticPellAlertView::invalidateLayout() {
    // The flag lets validateLayout skip layout passes that nothing has invalidated; the request
    // below leads to layoutSubviews, which does the work.
    layoutDirty_ = true;
    setNeedsLayout();
}

void ZKStaticPellAlertView::layoutSubviews() {
    plat::View::layoutSubviews();
    validateLayout();
}

double ZKStaticPellAlertView::heightForTitleLabel() const { return titleLabel_ ? titleLabel_->bounds().height : 0; }
double ZKStaticPellAlertView::heightForMessageLabel() const { return messageLabel_ ? messageLabel_->bounds().height : 0; }

double ZKStaticPellAlertView::scrollTop() const { return titleLabel_ ? kBand : kTopWithoutTitle; }

double ZKStaticPellAlertView::preferredHeight() const {
    // Once the container exists the views decide; before that the texts do, and a message then
    // adds only its inset, since its height reads as 0 without a label.
    const bool hasTitle = containerView_ ? titleLabel_ != nullptr : title_.has_value();
    const bool hasMessage = containerView_ ? messageLabel_ != nullptr : message_.has_value();
    double h = kTopWithoutTitle + (hasTitle ? kBand : 0);
    if (hasMessage) {
        if (h > kTopWithoutTitle) h += kInset;
        h += heightForMessageLabel();
    }
    // The cap covers title and message only; buttons are added on top of it, and a longer message
    // scrolls.
    h = std::min(h, kMaxAboveButtons);
    if (items_.empty()) return h;
    if (buttonsListStyle_ != 1) return h + kBand;
    // The inset taken off here returns in the last line, so three list buttons add 3 * kListStep
    // in all, plus the drop if the last has type 2.
    h += kListStep * double(items_.size()) - kInset;
    if (items_.size() >= 2 && items_.back().type == 2) h += kLastListButtonDrop;
    return h + kInset;
}

void ZKStaticPellAlertView::validateLayout() {
    // The flag is cleared even when there is no container, so a dialog built later needs a new
    // invalidateLayout.
    if (!layoutDirty_) return;
    layoutDirty_ = false;
    if (!containerView_) return;
    const double height = preferredHeight();
    const Rect b = bounds();
    // The transform is reset first so that the frame is set without one in force.
    containerView_->setTransform(AffineTransform::identity());
    containerView_->setFrame({(b.width - kWidth) * 0.5, (b.height - height) * 0.5, kWidth, height});
    auto layer = containerView_->layer();
    // The path is built from the container's bounds, so it must follow setFrame.
    layer->setShadowPath(plat::Layer::RoundedRect{containerView_->bounds(), layer->cornerRadius()});
    const double cw = containerView_->bounds().width, ch = containerView_->bounds().height;

    double y = (kBand - heightForTitleLabel()) / 2;
    if (titleLabel_) {
        titleLabel_->setFrame({kInset, y, cw - 2 * kInset, titleLabel_->bounds().height});
        y = kBand;
    } else {
        y = kTopWithoutTitle;  // as the preferred height counts it
    }
    double messageBottom = 0;
    if (messageLabel_) {
        if (y > kTopWithoutTitle) y += kInset;
        // The vertical origin is 0 because scrollTop already places the scroll view below the
        // title.
        messageLabel_->setFrame({kInset, 0, kTextWidth, messageLabel_->bounds().height});
        y += messageLabel_->bounds().height;
        messageBottom = messageLabel_->frame().maxY();
    }
    const double top = scrollTop();
    if (y > kMaxAboveButtons) {
        // List buttons start at y, so it is pulled back to the cap along with the scroll view's
        // bottom edge.
        y = kMaxAboveButtons;
        scrollView_->setFrame({0, top, kWidth, kMaxAboveButtons - top});
        scrollView_->setContentSize({kWidth, messageBottom + kInset});
        scrollView_->setScrollEnabled(true);
    } else {
        scrollView_->setFrame({0, top, kWidth, messageBottom + kInset});
        scrollView_->setContentSize({kWidth, scrollView_->bounds().height});
        scrollView_->setScrollEnabled(false);
    }

    const std::size_t n = buttons_.size();
    if (n == 0) return;
    if (buttonsListStyle_ == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            Rect f{kInset, y, cw - 2 * kInset, kBand};
            // This shift needs the same condition as the extra height in preferredHeight.
            if (n >= 2 && i + 1 == n && i < items_.size() && items_[i].type == 2) f.y += kLastListButtonDrop;
            buttons_[i]->setFrame(f);
            y += kListStep;
        }
    } else {
        // Any style but 1 gives a row of equal widths along the bottom edge: two buttons start at
        // 0 and cw / 2.
        const double w = cw / double(n);
        for (std::size_t i = 0; i < n; ++i) buttons_[i]->setFrame({w * double(i), ch - kBand, w, kBand});
    }
}
