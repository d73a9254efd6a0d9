#include "ZKKitPanels.h"

namespace {
std::shared_ptr<ZKKitPanels>& installed() {
    static std::shared_ptr<ZKKitPanels> panels;
    return panels;
}
}  // namespace

ZKKitPanels& ZKKitPanels::current() {
    static ZKKitPanels real;
    auto& p = installed();
    return p ? *p : real;
}

std::shared_ptr<ZKKitPanels> ZKKitPanels::setCurrent(std::shared_ptr<ZKKitPanels> panels) {
    auto previous = std::move(installed());
    installed() = std::move(panels);
    return previous;
}

// The views themselves are being added; until then the calls show nothing.
void ZKKitPanels::showStatus(const std::string&) {}
void ZKKitPanels::hideStatus(bool, std::function<void()> completion) {
    if (completion) completion();
}
void ZKKitPanels::showProgress() {}
void ZKKitPanels::setProgressMsg(const std::string&) {}
void ZKKitPanels::setProgressValue(double) {}
void ZKKitPanels::setProgressSizes(std::int64_t, std::int64_t, std::int64_t, std::int32_t) {}
void ZKKitPanels::hideProgress(bool, std::function<void()>) {}
void ZKKitPanels::setDownloadSizes(std::int64_t, std::int64_t, std::int64_t, std::int32_t) {}
void ZKKitPanels::hideDownloadPanel() {}
