#pragma once
// The dimming window under the alerts (level 1985): style 1 a flat black veil at alpha 0.5,
// style 0 a radial shade from clear in the middle to black at 0.75 towards the edges, any
// other style nothing. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

class ZKPellAlertBackgroundWindow : public plat::Window {
public:
    // Flexible width and height, not opaque, at ZKUIWindowLevelPellAlertBackground.
    static std::shared_ptr<ZKPellAlertBackgroundWindow> initWithFrame(plat::Rect frame, std::int64_t style);

    std::int64_t style() const { return style_; }
    void draw(plat::GraphicsContext& ctx) const override;

    ZKPellAlertBackgroundWindow(plat::Rect frame, std::int64_t style);

private:
    std::int64_t style_ = 0;
};
