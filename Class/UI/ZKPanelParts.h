#pragma once
// Pieces the kit's progress panel and download message panel share: the skinned content view,
// the progress lines, the show and hide looks, the speed in its unit. Main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

// The size of both panels' content view, in points, before the message panel fits its height.
constexpr double kZKPanelContentWidth = 270, kZKPanelContentHeight = 194;

// A clear content view of `size` with flexible margins, centred in `bounds`, filled by the
// skin "common_alert_win_bg" stretched with 10-point caps (no skin: no image).
std::shared_ptr<plat::View> ZKPanelContentView(plat::Size size, plat::Rect bounds);

// A label on a clear background in the system font.
std::shared_ptr<plat::Label> ZKPanelLabel(plat::Rect frame, const std::string& text, double fontSize, plat::Color color,
                                          plat::TextAlignment alignment);

// A line across `bounds` at height y from x0 to x1: width 2, round caps, drawn to `strokeEnd`.
std::shared_ptr<plat::ShapeLayer> ZKPanelLine(plat::Rect bounds, double y, double x0, double x1, plat::Color stroke,
                                              double strokeEnd);

// Moves a progress line to `fraction`: its animation under "progressAnimat" is replaced by one
// of "strokeEnd" to `animatedTo` lasting a second, and the stroke end becomes `fraction`.
void ZKMoveProgressLine(plat::ShapeLayer& line, double fraction, double animatedTo);

// The show: the content from alpha 0 and a 1.2 scale to alpha 1 and scale 1, the backdrop from
// clear to black at alpha 0.3, over 0.3 seconds.
void ZKAnimatePanelIn(plat::View& backdrop, plat::View& content);
// The look a hide ends in: content alpha 0 and a 0.9 scale, a clear backdrop (set inside a view
// animation to fade there).
void ZKSetPanelHiddenLook(plat::View& backdrop, plat::View& content);

// A speed in bytes per second in kilobytes below 1,000,000 (not 1,048,576), in megabytes from
// there (floating-point division by 1024, or 1024 twice).
struct ZKSpeedInUnit {
    double value;
    const char* unit;  // "KB" or "MB"
};
ZKSpeedInUnit ZKSpeedUnit(std::int64_t bytesPerSecond);

// The download states that show no speed: paused, fetching, waiting and failed.
bool ZKDownloadShowsNoSpeed(std::int32_t state);
