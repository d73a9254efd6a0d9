#pragma once
// Keyed layer animations on the platform clock. An animation changes nothing of the model: the
// caller sets the model value itself (view animations do it for you) and the animation only
// says how the picture gets there. The rules callers rely on:
// - an animation that ends normally stops with finished = true when its time is up (a timer of
//   the main run loop, so a zero-length animation stops on a later turn too, never inside add);
// - an animation removed, or replaced by another added under the same key, stops with
//   finished = false on a later turn of the main queue;
// - a layer that leaves its layer tree loses its animations (finished = false);
// - on a stop the delegate's animationDidStop runs first, then the completion callback.
// Main thread only.
#include <any>
#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Geometry.h"

namespace plat {

// The value an animation moves between; which one depends on the key path ("opacity" and
// "strokeEnd" are numbers, "transform" a transform, "position" a point, "bounds" a rectangle,
// "backgroundColor" a colour; "transform.scale", "position.x" and "position.y" are numbers).
using AnimValue = std::variant<double, Point, Rect, AffineTransform, Color>;
// The value `t` of the way from `from` to `to` (t may leave [0, 1] for springs). Different kinds
// give `to`.
AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t);

enum class TimingCurve { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };
// The curve's progress at time fraction t in [0, 1].
double curveProgress(TimingCurve curve, double t);
const char* curveName(TimingCurve curve);

class Animation;

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStop(Animation& animation, bool finished) { (void)animation; (void)finished; }
};

class Animation : public std::enable_shared_from_this<Animation> {
public:
    enum class Kind { Basic, Keyframe, Spring };

    // A basic animation from `from` (the layer's model value when absent) to `to`.
    static std::shared_ptr<Animation> basic(std::string keyPath, std::optional<AnimValue> from, AnimValue to,
                                            double duration);
    // A keyframe animation: values at key times (fractions 0..1, same count; evenly spread when
    // empty), one timing curve per segment (linear when fewer are given).
    static std::shared_ptr<Animation> keyframe(std::string keyPath, std::vector<AnimValue> values,
                                               std::vector<double> keyTimes, std::vector<TimingCurve> curves,
                                               double duration);
    // A damped spring from `from` to `to` as a keyframe animation of evenly spaced values. The
    // physical curve x'' = (-stiffness (x - 1) - damping x') / mass from x = 0 with the initial
    // velocity is sampled over `duration` and divided by its last sample, so the last keyframe
    // is exactly `to` even when the spring has not settled by then.
    static std::shared_ptr<Animation> spring(std::string keyPath, AnimValue from, AnimValue to, double mass,
                                             double stiffness, double damping, double initialVelocity,
                                             double duration);

    Kind kind() const { return kind_; }
    const std::string& keyPath() const { return keyPath_; }
    double duration() const { return duration_; }
    // Changing the duration of a spring resamples nothing: its keyframes stretch over the new one.
    void setDuration(double seconds) { duration_ = seconds; }
    double delay() const { return delay_; }
    void setDelay(double seconds) { delay_ = seconds; }
    TimingCurve curve() const { return curve_; }
    void setCurve(TimingCurve c) { curve_ = c; }

    const std::optional<AnimValue>& fromValue() const { return from_; }
    const AnimValue& toValue() const { return to_; }
    const std::vector<AnimValue>& values() const { return values_; }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    // The animated value at `seconds` after its start (clamped to the ends); `model` stands in
    // for a missing from-value.
    AnimValue valueAt(double seconds, const AnimValue& model) const;

    // Held strongly until the animation stops, like the phone does.
    void setDelegate(std::shared_ptr<AnimationDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<AnimationDelegate>& delegate() const { return delegate_; }
    // Runs once when the animation stops (after the delegate).
    void setCompletion(std::function<void(bool finished)> fn) { completion_ = std::move(fn); }

    // Free-form values stored in the animation (the "handler" of a keyframe transition).
    void setValue(const std::string& key, std::any value) { userValues_[key] = std::move(value); }
    const std::any* value(const std::string& key) const;

    // Start on the platform clock (seconds), set when added to a layer; negative before.
    double startTime() const { return start_; }
    bool stopped() const { return stopped_; }

private:
    friend class AnimationEngine;
    friend struct AnimationStopper;
    Animation() = default;
    void stop(bool finished);  // runs the delegate and the completion once

    Kind kind_ = Kind::Basic;
    std::string keyPath_;
    double duration_ = 0.25;
    double delay_ = 0;
    TimingCurve curve_ = TimingCurve::Default;
    std::optional<AnimValue> from_;
    AnimValue to_ = 0.0;
    std::vector<AnimValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingCurve> curves_;
    std::shared_ptr<AnimationDelegate> delegate_;
    std::function<void(bool)> completion_;
    std::map<std::string, std::any> userValues_;
    double start_ = -1;
    bool stopped_ = false;
    std::uint64_t timer_ = 0;
};

// One line of the animation timeline: every animation added to a layer (view animations
// included) leaves one, so tests can read what moved, from where, when and how.
struct TimelineEntry {
    const void* layer = nullptr;  // the animated layer
    std::string key;              // the key it was added under
    std::string keyPath;
    Animation::Kind kind = Animation::Kind::Basic;
    std::optional<AnimValue> from;
    AnimValue to = 0.0;
    double start = 0;             // platform clock, seconds (delay included)
    double duration = 0;
    TimingCurve curve = TimingCurve::Default;
};

// The most recent entries (at most a few thousand), oldest first.
const std::vector<TimelineEntry>& animationTimeline();
void clearAnimationTimeline();

// View animations: while `changes` runs, every animatable change of a view's layer (frame,
// bounds, centre, transform, alpha, background colour) sets the model value at once and adds
// a basic animation from the old to the new value under the property's key. `completion`
// runs once after all of them stopped (finished when all finished); with no change at all it
// is posted to the main queue with finished = true.
void animateViews(double duration, double delay, TimingCurve curve, const std::function<void()>& changes,
                  std::function<void(bool finished)> completion = {});
inline void animateViews(double duration, const std::function<void()>& changes,
                         std::function<void(bool finished)> completion = {}) {
    animateViews(duration, 0, TimingCurve::Default, changes, std::move(completion));
}
// True while the changes of animateViews run (the layer records its changes then).
bool insideViewAnimation();

}  // namespace plat
