/*
 * Keeps one busy overlay in a file-level pointer and moves it between shown, hiding and gone. A
 * show reuses the overlay unless a hide is under way, in which case the factory finishes that hide
 * first. An animated hide goes through the indicator, whose completion clears the views and the
 * hiding flag before the caller's callback runs.
 */
#include "ZKProgressStatusView.h"

namespace {
std::shared_ptr<ZKProgressStatusView> progressStatusView;
// The callback handed to the shown overlay's last hide, kept so that a forced hide can run it.
std::function<void()> _completionBlock;
bool _isHidding = false;
}  // namespace

std::shared_ptr<ZKProgressStatusView> ZKProgressStatusView::shown() { return progressStatusView; }
bool ZKProgressStatusView::isHidding() { return _isHidding; }

std::shared_ptr<ZKProgressStatusView> ZKProgressStatusView::factory() {
    // The stored block is the pending hide's wrapper, passed as a copy because clearMemery empties
    // the global. By the time it runs the overlay pointer is null, so it only resets the flag and
    // runs the caller's callback.
    if (_isHidding) hidWithAnimated(false, _completionBlock);
    auto view = std::make_shared<ZKProgressStatusView>();
    view->init();
    return view;
}

void ZKProgressStatusView::showWithMsg(const std::string& msg) {
    if (!progressStatusView || _isHidding) progressStatusView = factory();
    progressStatusView->showMsg(msg);
}

void ZKProgressStatusView::hidWithAnimated(bool animated, std::function<void()> completionBlock) {
    _isHidding = true;
    if (progressStatusView && animated) {
        auto wrapper = [completionBlock = std::move(completionBlock)] {
            if (auto shownNow = progressStatusView) shownNow->clearMemery();
            _isHidding = false;
            if (completionBlock) completionBlock();
        };
        progressStatusView->hidHUDWithAnimated(true, std::move(wrapper));
        return;
    }
    if (auto shownNow = progressStatusView) shownNow->clearMemery();
    _isHidding = false;
    if (completionBlock) completionBlock();
}

void ZKProgressStatusView::init() {
    ZKProgressSuperView::init();
    setBackgroundColor(plat::Color::clear());
    _progressHUD = std::make_shared<plat::ProgressHUD>(*this);
    _progressHUD->setDelegate(std::static_pointer_cast<ZKProgressStatusView>(shared_from_this()));
    _progressHUD->setMinShowTime(1.0);
    addSubview(_progressHUD);
    _progressHUD->show(true);
}

void ZKProgressStatusView::showMsg(const std::string& msg) {
    if (_progressHUD) _progressHUD->setLabelText(msg);
}

void ZKProgressStatusView::hidHUDWithAnimated(bool animated, std::function<void()> completionBlock) {
    _completionBlock = completionBlock;
    if (!_progressHUD) return;
    _progressHUD->setCompletion(std::move(completionBlock));
    _progressHUD->hide(animated);
}

void ZKProgressStatusView::clearMemery() {
    // The global pointer released below may be the last owner of this view.
    auto keep = std::static_pointer_cast<ZKProgressStatusView>(shared_from_this());
    ZKProgressSuperView::clearMemery();
    if (_progressHUD) {
        // The completion is dropped first so that a hide still pending in the indicator cannot run
        // the callback a second time.
        _progressHUD->setCompletion(nullptr);
        _progressHUD->setDelegate({});
        _progressHUD->removeFromSuperview();
        _progressHUD.reset();
    }
    _completionBlock = nullptr;
    if (auto shownNow = progressStatusView) shownNow->removeFromSuperview();
    progressStatusView = nullptr;
}
