#pragma once
// A progress overlay: a rounded dark box with a busy indicator and one text line, laid over a
// view that it covers (taking its touches). It fades in and out. A hide asked for before the
// minimum show time has passed since the show is put off until it has. After it has hidden it
// runs its completion callback once, then tells its delegate. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"

namespace plat {

class ActivityIndicatorView;
class Label;
class ProgressHUD;

class ProgressHUDDelegate {
public:
    virtual ~ProgressHUDDelegate() = default;
    virtual void hudWasHidden(ProgressHUD& hud) { (void)hud; }
};

class ProgressHUD : public View {
public:
    // Covers `view`'s bounds; add it to `view` yourself.
    explicit ProgressHUD(const View& view);
    ~ProgressHUD() override;

    // The fade of an animated show or hide, seconds.
    static constexpr double kFadeSeconds = 0.3;

    const std::string& labelText() const;
    void setLabelText(std::string text);
    double minShowTime() const { return minShowTime_; }
    void setMinShowTime(double seconds) { minShowTime_ = seconds; }
    // Replaces the callback run once after the next hide has finished.
    void setCompletion(std::function<void()> fn) { completion_ = std::move(fn); }
    bool hasCompletion() const { return static_cast<bool>(completion_); }
    void setDelegate(std::weak_ptr<ProgressHUDDelegate> d) { delegate_ = std::move(d); }
    bool removeFromSuperviewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperviewOnHide(bool r) { removeOnHide_ = r; }

    void show(bool animated);
    void hide(bool animated);
    // Shown and not yet hidden (a put-off hide still counts as shown).
    bool isShowing() const { return showing_; }

    void layoutSubviews() override;
    void draw(GraphicsContext& ctx) const override;

private:
    void hideNow(bool animated);
    void done();
    std::shared_ptr<ActivityIndicatorView> indicator_;
    std::shared_ptr<Label> label_;
    double minShowTime_ = 0;
    double shownAt_ = -1;
    bool showing_ = false;
    TimerId pendingHide_ = 0;
    unsigned generation_ = 0;  // each show or hide starts a new one; stale fades are ignored
    std::function<void()> completion_;
    std::weak_ptr<ProgressHUDDelegate> delegate_;
    bool removeOnHide_ = false;
};

}  // namespace plat
