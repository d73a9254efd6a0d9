#pragma once
// What the parts of ZKStaticPellAlertView share: the layout numbers, the class-wide queue and
// window state, the class defaults and skins. Included only by the class's own source files.
#include "ZKStaticPellAlertView.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>

#include "ZKCoreTextStyles.h"
#include "ZKPellAlertBackgroundWindow.h"
#include "ZKPellAlertButton.h"
#include "ZKPellAlertViewController.h"
#include "ZKPrintLog.h"
#include "ZKSourcesManager.h"
#include "platform/ui/Application.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Appearance.h"

namespace zk_pell_alert {

using plat::AffineTransform;
using plat::Rect;
using plat::TimingCurve;

constexpr const char* kClassName = "ZKStaticPellAlertView";
constexpr std::int32_t kLogModuleView = 128;
constexpr std::int32_t kLogLevelDebug = 1;
constexpr std::int32_t kLogLevelWarn = 4;

// Layout numbers of the dialog, in points.
constexpr double kWidth = 270;
constexpr double kBand = 44;         // title band, button height
constexpr double kInset = 10;
constexpr double kTextWidth = 250;
constexpr double kTopWithoutTitle = 12;
constexpr double kMaxAboveButtons = 246;
constexpr double kListStep = 54;
constexpr double kLastListButtonDrop = 5;

struct ClassState {
    std::vector<std::shared_ptr<ZKStaticPellAlertView>> queue;
    std::shared_ptr<ZKStaticPellAlertView> current;
    bool animating = false;
    const ZKStaticPellAlertView* animatingOwner = nullptr;  // null: set from outside
    std::shared_ptr<ZKPellAlertBackgroundWindow> background;
    unsigned backgroundGeneration = 0;  // each show or hide of the dimming starts a new one
    bool backgroundFading = false;
    // The tint mode each window had before the first alert dimmed it.
    std::vector<std::pair<plat::Window*, plat::TintAdjustmentMode>> savedTints;
};

inline ClassState& classState() {
    static auto* s = new ClassState;  // never destroyed: windows may go while the process ends
    return *s;
}

inline void claimAnimating(const ZKStaticPellAlertView* owner) {
    classState().animating = true;
    classState().animatingOwner = owner;
}

// Clears the flag when `owner` set it (or nobody in particular did).
inline void releaseAnimating(const ZKStaticPellAlertView* owner) {
    auto& st = classState();
    if (st.animatingOwner == owner || st.animatingOwner == nullptr) {
        st.animating = false;
        st.animatingOwner = nullptr;
    }
}

inline bool inWindowList(const plat::Window* w) {
    const auto& list = plat::Application::shared().windows();
    return std::find(list.begin(), list.end(), w) != list.end();
}

inline void forgetGoneWindows() {
    auto& saved = classState().savedTints;
    saved.erase(std::remove_if(saved.begin(), saved.end(), [](const auto& e) { return !inWindowList(e.first); }),
                saved.end());
}

// Dims `w`, remembering its mode only the first time; returns the remembered mode.
inline plat::TintAdjustmentMode dimWindow(plat::Window& w) {
    forgetGoneWindows();
    auto& saved = classState().savedTints;
    auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& e) { return e.first == &w; });
    if (it == saved.end()) it = saved.insert(saved.end(), {&w, w.tintAdjustmentMode()});
    w.setTintAdjustmentMode(plat::TintAdjustmentMode::Dimmed);
    return it->second;
}

// Gives `w` back the mode it had before the alerts dimmed it; a window no alert dims keeps its own.
inline void undimWindow(plat::Window& w) {
    forgetGoneWindows();
    auto& saved = classState().savedTints;
    auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& e) { return e.first == &w; });
    if (it == saved.end()) return;
    w.setTintAdjustmentMode(it->second);
    saved.erase(it);
}

inline std::int64_t classDefault(const char* property) {
    if (const std::any* v = plat::Appearance::forClass(kClassName).get(property)) {
        if (auto p = std::any_cast<std::int64_t>(v)) return *p;
        if (auto p = std::any_cast<int>(v)) return *p;
    }
    return 0;
}

inline void registerClassDefaults() {
    auto& proxy = plat::Appearance::forClass(kClassName);
    const std::pair<const char*, std::int64_t> defaults[] = {
        {"transitionStyle", 5}, {"backgroundStyle", 1}, {"msgAlignStyle", 0}};
    for (const auto& [property, value] : defaults)
        if (!proxy.get(property)) proxy.set(property, value);
}

inline void post(const char* name, const ZKStaticPellAlertView* alert) {
    plat::NotificationCenter::defaultCenter().post(name, static_cast<const void*>(alert));
}

struct Skin {
    const char* normal;
    const char* pressed;
};

// The skin of a button type; none for types above 4.
inline std::optional<Skin> skinForType(std::int64_t type) {
    switch (type) {
    case 0: return Skin{"common_alert_win_oneButn_normal", "common_alert_win_oneButn_pressed"};
    case 1: return Skin{"common_alert_win_midButn_normal", "common_alert_win_midButn_pressed"};
    case 2: return Skin{"common_alert_win_leftButn_normal", "common_alert_win_leftButn_pressed"};
    case 3:
    case 4: return Skin{"common_alert_win_rightButn_normal", "common_alert_win_rightButn_pressed"};
    default: return std::nullopt;
    }
}

inline std::string describeRect(const Rect& r) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", r.x, r.y, r.width, r.height);
    return buf;
}

inline double randomTilt() {
    static std::minstd_rand engine{std::random_device{}()};
    return double(int(engine() % 100) - 50) / 100.0;
}

}  // namespace zk_pell_alert

// One transition's completion, run once however the transition ends.
struct ZKStaticPellAlertView::Transition {
    bool done = false;
    std::function<void()> completion;
    void finish() {
        if (done) return;
        done = true;
        auto fn = std::move(completion);
        completion = nullptr;
        if (fn) fn();
    }
};
