/*
 * Draws the shade behind the alerts. The style is fixed at construction, and the window level
 * keeps it beneath the alert windows.
 */
#include "ZKPellAlertBackgroundWindow.h"

#include <algorithm>

#include "ZKStaticPellAlertView.h"
#include "platform/ui/GraphicsContext.h"

ZKPellAlertBackgroundWindow::ZKPellAlertBackgroundWindow(plat::Rect frame, std::int64_t style)
    : plat::Window(frame), style_(style) {
    setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    setOpaque(false);
    setWindowLevel(ZKUIWindowLevelPellAlertBackground);
}

std::shared_ptr<ZKPellAlertBackgroundWindow> ZKPellAlertBackgroundWindow::initWithFrame(plat::Rect frame,
                                                                                        std::int64_t style) {
    return std::make_shared<ZKPellAlertBackgroundWindow>(frame, style);
}

void ZKPellAlertBackgroundWindow::draw(plat::GraphicsContext& ctx) const {
    const plat::Rect b = bounds();
    switch (style_) {
    case 1:
        ctx.fillRect(b, plat::Color::rgba(0, 0, 0, 0.5), 0);
        break;
    case 0:
        // The radius is the shorter side, measured from the centre. In a 320 by 480 window it is
        // 320, while the corners lie about 288 away, so even they stay a little lighter than 0.75.
        ctx.fillRadialGradient(b, {b.midX(), b.midY()}, 0, plat::Color::rgba(0, 0, 0, 0), std::min(b.width, b.height),
                               plat::Color::rgba(0, 0, 0, 0.75));
        break;
    default:
        break;
    }
}
