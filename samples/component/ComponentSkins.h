#pragma once
// The skin images of the sample component's resource bundle, drawn rather than shipped: light
// panels and buttons with a hairline where they meet. The sample bundle's copy of the
// component carries them, and the kit's view tests draw the same set.
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/ui/CairoContext.h"

namespace componentskins {

// Writes "<folder>/<name>.png" of w x h points: a fill, and hairlines on the given sides.
inline void write(const std::string& folder, const std::string& name, int w, int h, plat::Color fill,
                  bool lineTop, bool lineLeft, double corner = 0) {
    plat::fs::createDirectories(folder);
    plat::CairoContext ctx(w, h);
    ctx.fillRect({0, 0, double(w), double(h)}, fill, corner);
    const plat::Color hairline = plat::Color::white(0.78);
    if (lineTop) ctx.fillRect({0, 0, double(w), 1}, hairline, 0);
    if (lineLeft) ctx.fillRect({0, 0, 1, double(h)}, hairline, 0);
    ctx.writePNG(folder + "/" + name + ".png");
}

// Every skin the alert, the panels and the message panel ask for.
inline void writeAll(const std::string& folder) {
    const plat::Color normal = plat::Color::white(0.97), pressed = plat::Color::white(0.86);
    write(folder, "common_alert_win_bg", 41, 41, plat::Color::white(0.97), false, false, 8);
    for (const char* kind : {"oneButn", "leftButn", "midButn"}) {
        write(folder, std::string("common_alert_win_") + kind + "_normal", 135, 44, normal, true, false);
        write(folder, std::string("common_alert_win_") + kind + "_pressed", 135, 44, pressed, true, false);
    }
    write(folder, "common_alert_win_rightButn_normal", 135, 44, normal, true, true);
    write(folder, "common_alert_win_rightButn_pressed", 135, 44, pressed, true, true);
    write(folder, "line_horizontal_2", 4, 2, plat::Color::white(0.78), false, false);
}

}  // namespace componentskins
