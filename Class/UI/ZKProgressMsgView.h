#pragma once
// The download message panel: a title, a progress line, a line of sizes and speed, the
// remaining time (or the download state), a detail text and two buttons ("取消" and "暂停"),
// in an alert-level window of its own above everything else. Used only through the class
// methods, each of which holds the class's recursive lock and, except showProgressMsgView,
// does nothing while no panel is shown. Main thread.
//
// The left/right names are crossed, letter for letter as callers know them: addLeftButnTarget
// and setLeftButnTitle address the right-hand button ("暂停"), addRightButnTarget and
// setRightButnTitle the left-hand one ("取消"); the left-hand button sends the "right" action
// and the right-hand button the "left" one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ZKViewForWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

class ZKProgressMsgView : public ZKViewForWindow {
public:
    // A button's receiver (kept strongly) and the action sent to it with no argument.
    using ButnAction = std::function<void()>;

    // Hides any panel, then shows a new one (the text is not shown: the title starts as
    // "正在下载...").
    static void showProgressMsgView(const std::string& msg);
    static void hiddenProgressMsgView();
    static void setMsgStr(const std::string& msg);
    // The detail label is sized to fit and the panel laid out again.
    static void setDetailStr(const std::string& detail);
    static void addLeftButnTarget(std::shared_ptr<void> target, ButnAction action);   // right-hand button
    static void addRightButnTarget(std::shared_ptr<void> target, ButnAction action);  // left-hand button
    static void setLeftButnTitle(const std::string& title);                         // right-hand button
    static void setRightButnTitle(const std::string& title);                        // left-hand button
    // A fraction 0 to 1 (not finite: 0).
    static void setProgressValue(double fraction);
    // Sizes in bytes, speed in bytes per second, a download state.
    static void setTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);

    // The panel now shown, or nullptr.
    static std::shared_ptr<ZKProgressMsgView> shown();

    // What the speed and time labels read for a progress report: sizes in hundredths of KB
    // (below 1000 whole kilobytes) or MB with one decimal, the speed as the progress panel
    // reads it, the remaining time as "hh:mm:ss" (00:00:00 at no speed); a paused, fetching,
    // waiting or failed state shows its text and "(-k/秒)".
    struct Texts {
        std::string speed;
        std::string time;
    };
    static Texts textsFor(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);

    void initWithMsg(const std::string& msg);
    void layoutSubviews() override;
    void setup();
    void setProgress(double fraction);
    void updateTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);
    void setDetail(const std::string& detail);
    // Fades out, then leaves its window.
    void hidden();
    void leftButnPress();
    void rightButnPress();

    const std::shared_ptr<plat::Window>& panelWindow() const { return _window; }
    const std::shared_ptr<plat::View>& contentView() const { return _contentView; }
    const std::shared_ptr<plat::ShapeLayer>& progressLayer() const { return _progressLayer; }
    const std::shared_ptr<plat::TextLayer>& textLayer() const { return _textLayer; }
    const std::shared_ptr<plat::Label>& speedLabel() const { return _speedLabel; }
    const std::shared_ptr<plat::Label>& timeLabel() const { return _timeLabel; }
    const std::shared_ptr<plat::Label>& detailLabel() const { return _detailLabel; }
    const std::shared_ptr<plat::ImageView>& lineView() const { return _lineView; }
    const std::shared_ptr<plat::Button>& leftButn() const { return _leftButn; }
    const std::shared_ptr<plat::Button>& rightButn() const { return _rightButn; }
    double progressValue() const { return _progressValue; }

private:
    void placeButtons(double w, double h);

    std::shared_ptr<plat::Window> _window;  // the panel's second window (the base keeps none)
    std::shared_ptr<plat::View> _contentView;
    std::shared_ptr<plat::ShapeLayer> _progressLayer;
    std::shared_ptr<plat::TextLayer> _textLayer;
    std::shared_ptr<plat::Label> _speedLabel;
    std::shared_ptr<plat::Label> _timeLabel;
    std::shared_ptr<plat::Label> _detailLabel;
    double _progressValue = 0;
    std::shared_ptr<plat::ImageView> _lineView;
    std::shared_ptr<plat::Button> _leftButn;
    std::shared_ptr<plat::Button> _rightButn;
    std::shared_ptr<void> _leftTarget, _rightTarget;
    ButnAction _leftAction, _rightAction;
};
