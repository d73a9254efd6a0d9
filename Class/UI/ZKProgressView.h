#pragma once
// The blocking progress panel shown while the downloadable component is downloaded in the
// foreground: a 270 x 194 skinned panel with a large percentage, a progress line, a message and
// the download speed, over a dimmed full screen that takes every touch. Used only through the
// class methods, each of which holds the class's recursive lock; at most one panel exists.
// Every class method but show does nothing while no panel is shown. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ZKProgressSuperView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

class ZKProgressView : public ZKProgressSuperView {
public:
    // Removes a shown panel at once and shows a new one (progress 0, default texts).
    static void show();
    // Hides the shown panel and runs `completion` (may be empty) when it is gone; with no
    // panel nothing happens and the callback never runs.
    static void hidWithAnimated(bool animated, std::function<void()> completion);
    static void setMsgStr(const std::string& msg);
    // Percent 0 to 100; a value that is not finite counts as 0, the rest is kept within 0..100.
    static void setProgressValue(double percent);
    // Updates the speed text from the speed (bytes per second) and the download state; the two
    // sizes do not change what is shown.
    static void setTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);

    // The panel now shown, or nullptr.
    static std::shared_ptr<ZKProgressView> shown();

    // "%.1fKB/秒" below 1,000,000 bytes per second, "%.1fMB/秒" from there; "0KB/秒" for the
    // paused, fetching, waiting and failed states.
    static std::string speedText(std::int64_t speed, std::int32_t state);

    void init() override;
    void layoutSubviews() override;
    void setMsg(const std::string& msg);
    void setProgress(double percent);
    // The instance's side of the class calls of the same names on the phone.
    void updateTotalSize(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state);
    // Fades the panel out (at once without animation), then takes it off the screen and runs
    // the callback. The animation keeps the panel alive until then.
    void hidPanelWithAnimated(bool animated, std::function<void()> completion);

    const std::shared_ptr<plat::View>& contentView() const { return _contentView; }
    const std::shared_ptr<plat::TextLayer>& textLayer() const { return _textLayer; }
    const std::shared_ptr<plat::TextLayer>& speedLayer() const { return _speedLayer; }
    const std::shared_ptr<plat::ShapeLayer>& progressLayer() const { return _progressLayer; }
    const std::shared_ptr<plat::Label>& percetValueLabel() const { return _percetValueLabel; }
    const std::shared_ptr<plat::Label>& percentLabel() const { return _percentLabel; }
    double progressValue() const { return _progressValue; }

private:
    void setup();

    std::shared_ptr<plat::View> _contentView;
    std::shared_ptr<plat::TextLayer> _textLayer;
    std::shared_ptr<plat::TextLayer> _speedLayer;
    std::shared_ptr<plat::ShapeLayer> _progressLayer;
    std::shared_ptr<plat::Label> _percetValueLabel;
    std::shared_ptr<plat::Label> _percentLabel;
    double _progressValue = 0;
};
