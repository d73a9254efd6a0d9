#pragma once
// How the kit's service shows what it is doing: the status overlay (a busy indicator with one
// line of text), the blocking progress panel of a foreground component download and the
// download message panel of a game-package download. The service calls through
// `ZKKitPanels::current()`; by default every call goes to the real views (ZKProgressStatusView,
// ZKProgressView, ZKProgressMsgView). A test may install a subclass that records the calls and
// calls the base to drive the views as well. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Download states handed to the panels (the service always passes kZKDownloadRunning).
enum ZKDownloadState : std::int32_t {
    kZKDownloadPaused = -105,
    kZKDownloadRunning = -104,
    kZKDownloadFetching = -103,
    kZKDownloadWaiting = -102,
    kZKDownloadFailed = -101,
};

class ZKKitPanels {
public:
    virtual ~ZKKitPanels() = default;

    // Status overlay: shows it (or only changes its text when one is shown), and hides it.
    // The hide runs `completion` (may be empty) once the overlay is gone, at once when none
    // is shown.
    virtual void showStatus(const std::string& msg);
    virtual void hideStatus(bool animated, std::function<void()> completion);

    // Blocking progress panel: a fresh panel (progress 0, default texts) replaces any shown
    // one. The other calls do nothing without a panel; so does the hide, whose completion
    // then never runs.
    virtual void showProgress();
    virtual void setProgressMsg(const std::string& msg);
    virtual void setProgressValue(double percent);  // 0 to 100
    // Sizes in bytes, speed in bytes per second, a ZKDownloadState.
    virtual void setProgressSizes(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);
    virtual void hideProgress(bool animated, std::function<void()> completion);

    // Download message panel: both do nothing while no panel is shown.
    virtual void setDownloadSizes(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);
    virtual void hideDownloadPanel();

    // The panels the service uses now (never null).
    static ZKKitPanels& current();
    // Installs `panels` (nullptr: the real views again); returns the previous one.
    static std::shared_ptr<ZKKitPanels> setCurrent(std::shared_ptr<ZKKitPanels> panels);
};
