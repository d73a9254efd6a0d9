/*
 * Forwards the service's panel calls to the static methods of the three real views, and holds the
 * switch that lets a subclass stand in for them. Calls reach whichever object current() returns:
 * the installed one, or a built-in default when none is installed. The forwarding methods keep no
 * state of their own.
 */
#include "ZKKitPanels.h"

#include "ZKProgressMsgView.h"
#include "ZKProgressStatusView.h"
#include "ZKProgressView.h"

namespace {
std::shared_ptr<ZKKitPanels>& installed() {
    static std::shared_ptr<ZKKitPanels> panels;
    return panels;
}
}  // namespace

ZKKitPanels& ZKKitPanels::current() {
    static ZKKitPanels real;
    auto& p = installed();
    // The reference lasts only as long as the installed object, so it should not be kept across a
    // setCurrent.
    return p ? *p : real;
}

// Returns null when the real views were in use; passing the result back in therefore restores the
// earlier setup in both cases.
std::shared_ptr<ZKKitPanels> ZKKitPanels::setCurrent(std::shared_ptr<ZKKitPanels> panels) {
    auto previous = std::move(installed());
    installed() = std::move(panels);
    return previous;
}

void ZKKitPanels::showStatus(const std::string& msg) { ZKProgressStatusView::showWithMsg(msg); }
void ZKKitPanels::hideStatus(bool animated, std::function<void()> completion) {
    ZKProgressStatusView::hidWithAnimated(animated, std::move(completion));
}

void ZKKitPanels::showProgress() { ZKProgressView::show(); }
void ZKKitPanels::setProgressMsg(const std::string& msg) { ZKProgressView::setMsgStr(msg); }
void ZKKitPanels::setProgressValue(double percent) { ZKProgressView::setProgressValue(percent); }
void ZKKitPanels::setProgressSizes(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state) {
    ZKProgressView::setTotalSize(total, finished, speed, state);
}
void ZKKitPanels::hideProgress(bool animated, std::function<void()> completion) {
    ZKProgressView::hidWithAnimated(animated, std::move(completion));
}

void ZKKitPanels::setDownloadSizes(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state) {
    ZKProgressMsgView::setTotalSize(total, finished, speed, state);
}
void ZKKitPanels::hideDownloadPanel() { ZKProgressMsgView::hiddenProgressMsgView(); }
