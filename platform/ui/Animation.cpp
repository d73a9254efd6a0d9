/*
 * Turns elapsed time into animated values and keeps the bookkeeping around them: stop callbacks, a
 * timeline of recorded animations and view-animation blocks. A basic animation runs time through a
 * timing curve and blends two values; a spring is sampled once into keyframes, so playback knows
 * just those two paths. animateViews pushes a context on a stack, viewAnimationFor builds
 * animations from the top one, and a shared group counts those still running so that one
 * completion ends the block. The timeline and the stack are process-wide and have no lock.
 */
#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/runtime/RunLoop.h"

namespace plat {
namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Visitor over a pair of values. The typed overloads blend component by component; the template
// catches the mixed pairs, which std::visit must also be able to call, and yields the target.
struct Interpolator {
    double t;
    AnimValue operator()(double a, double b) const { return lerp(a, b, t); }
    AnimValue operator()(Point a, Point b) const { return Point{lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
    AnimValue operator()(Rect a, Rect b) const {
        return Rect{lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
    }
    AnimValue operator()(const AffineTransform& a, const AffineTransform& b) const {
        return AffineTransform{lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t),
                               lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
    }
    AnimValue operator()(Color a, Color b) const {
        return Color{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
    }
    template <typename A, typename B>
    AnimValue operator()(const A&, const B& b) const { return b; }
};

// Cubic Bezier timing from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2).
double bezier(double x1, double y1, double x2, double y2, double t) {
    // One coordinate of the curve at parameter s. The end points are 0 and 1, so the first
    // Bernstein term vanishes and the last has weight 1.
    auto coord = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Finds the s whose x equals t by bisection, which works because x rises with s while x1 and
    // x2 lie in [0, 1]. For easeIn at t = 0.5 the first guess s = 0.5 gives x = 0.6575, so the
    // upper half is dropped. Forty halvings leave an interval of about 1e-12.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coord(x1, x2, s) < t) lo = s; else hi = s;
    }
    return coord(y1, y2, s);
}

// Displacement of a spring released at 0 towards 1: x(t) = 1 + y(t), y(0) = -1, y'(0) = v0.
double springPosition(double mass, double stiffness, double damping, double v0, double t) {
    // Both mass and stiffness must be positive here; spring() checks that. With mass 1, stiffness
    // 100 and damping 10, w0 is 10 and zeta is 0.5, so the spring overshoots and oscillates.
    const double w0 = std::sqrt(stiffness / mass);
    const double zeta = damping / (2 * std::sqrt(stiffness * mass));
    double y;
    // The narrow band around zeta = 1 goes to the critical formula, because wd and r1 - r2 shrink
    // to zero there and the other two branches divide by them.
    if (zeta < 1 - 1e-9) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        // c1 comes from y(0) = -1; c2 solves y'(0) = wd * c2 - zeta * w0 * c1 = v0.
        const double c1 = -1, c2 = (v0 + zeta * w0 * c1) / wd;
        y = std::exp(-zeta * w0 * t) * (c1 * std::cos(wd * t) + c2 * std::sin(wd * t));
    } else if (zeta <= 1 + 1e-9) {
        const double c1 = -1, c2 = v0 + w0 * c1;
        y = (c1 + c2 * t) * std::exp(-w0 * t);
    } else {
        const double root = w0 * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * w0 + root, r2 = -zeta * w0 - root;
        // a + b = -1, r1 a + r2 b = v0
        const double a = (v0 + r2) / (r1 - r2);
        const double b = -1 - a;
        y = a * std::exp(r1 * t) + b * std::exp(r2 * t);
    }
    return 1 + y;
}

// On reaching this size the older half is dropped in one go, so the cost of shifting the vector is
// not paid on each new entry.
constexpr std::size_t kTimelineLimit = 4096;

std::vector<TimelineEntry>& timeline() {
    static auto* entries = new std::vector<TimelineEntry>;  // never destroyed
    return *entries;
}

// Shared by one animateViews call and the completions of its animations; `pending` counts those
// animations plus one for the running block.
struct ViewAnimationGroup {
    int pending = 0;
    bool allFinished = true;
    std::function<void(bool)> completion;
};

struct ViewAnimationContext {
    double duration;
    double delay;
    TimingCurve curve;
    std::shared_ptr<ViewAnimationGroup> group;
};

// A stack, so that a nested animateViews uses its own timing and the outer one applies again once
// it returns.
std::vector<ViewAnimationContext>& contexts() {
    static auto* stack = new std::vector<ViewAnimationContext>;  // never destroyed
    return *stack;
}

}  // namespace

AnimValue interpolate(const AnimValue& from, const AnimValue& to, double t) {
    return std::visit(Interpolator{t}, from, to);
}

double curveProgress(TimingCurve curve, double t) {
    // Keeps t inside the range in which bezier's bisection has a solution.
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case TimingCurve::Linear: return t;
    case TimingCurve::EaseIn: return bezier(0.42, 0, 1, 1, t);
    case TimingCurve::EaseOut: return bezier(0, 0, 0.58, 1, t);
    case TimingCurve::EaseInEaseOut: return bezier(0.42, 0, 0.58, 1, t);
    case TimingCurve::Default: return bezier(0.25, 0.1, 0.25, 1, t);
    }
    return t;
}

const char* curveName(TimingCurve curve) {
    switch (curve) {
    case TimingCurve::Linear: return "linear";
    case TimingCurve::EaseIn: return "easeIn";
    case TimingCurve::EaseOut: return "easeOut";
    case TimingCurve::EaseInEaseOut: return "easeInEaseOut";
    case TimingCurve::Default: return "default";
    }
    return "?";
}

std::shared_ptr<Animation> Animation::basic(std::string keyPath, std::optional<AnimValue> from, AnimValue to,
                                            double duration) {
    // The constructor is private, so make_shared cannot be used; shared ownership is still
    // required because stop() calls shared_from_this().
    std::shared_ptr<Animation> a(new Animation);
    a->kind_ = Kind::Basic;
    a->keyPath_ = std::move(keyPath);
    a->from_ = std::move(from);
    a->to_ = std::move(to);
    a->duration_ = duration;
    return a;
}

std::shared_ptr<Animation> Animation::keyframe(std::string keyPath, std::vector<AnimValue> values,
                                               std::vector<double> keyTimes, std::vector<TimingCurve> curves,
                                               double duration) {
    std::shared_ptr<Animation> a(new Animation);
    a->kind_ = Kind::Keyframe;
    a->keyPath_ = std::move(keyPath);
    // Any mismatch in count, not just an empty list, replaces the key times with even ones: five
    // values get 0, 0.25, 0.5, 0.75 and 1, and a single value gets 0.
    if (keyTimes.size() != values.size()) {
        keyTimes.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            keyTimes.push_back(values.size() > 1 ? double(i) / double(values.size() - 1) : 0.0);
    }
    // Must come before the values are moved away below. The end values give fromValue(), toValue()
    // and the timeline something to report.
    if (!values.empty()) {
        a->from_ = values.front();
        a->to_ = values.back();
    }
    a->values_ = std::move(values);
    a->keyTimes_ = std::move(keyTimes);
    a->curves_ = std::move(curves);
    a->duration_ = duration;
    // Overall time stays linear, so that only the per-segment curves shape the motion unless the
    // caller sets another curve.
    a->curve_ = TimingCurve::Linear;
    return a;
}

std::shared_ptr<Animation> Animation::spring(std::string keyPath, AnimValue from, AnimValue to, double mass,
                                             double stiffness, double damping, double initialVelocity,
                                             double duration) {
    constexpr int kSteps = 60;
    std::vector<double> progress;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = duration * i / kSteps;
        // Without a positive mass and stiffness the formula has no meaning, and the samples become
        // a straight line.
        progress.push_back(mass > 0 && stiffness > 0 ? springPosition(mass, stiffness, damping, initialVelocity, t)
                                                     : double(i) / kSteps);
    }
    const double last = progress.back();
    std::vector<AnimValue> values;
    for (int i = 0; i <= kSteps; ++i) {
        // Scales the samples so that the last is 1: if it was 0.98, a sample of 0.49 becomes 0.5.
        // A last sample near zero, as with a duration of 0, cannot be divided by, and the
        // keyframes then sit at the target.
        const double p = i == kSteps ? 1.0 : (std::abs(last) > 1e-12 ? progress[std::size_t(i)] / last : 1.0);
        values.push_back(i == kSteps ? to : interpolate(from, to, p));
    }
    auto a = keyframe(std::move(keyPath), std::move(values), {}, {}, duration);
    // Changes only what the animation reports; valueAt plays every kind except Basic as keyframes.
    a->kind_ = Kind::Spring;
    return a;
}

AnimValue Animation::valueAt(double seconds, const AnimValue& model) const {
    // A duration of zero or less counts as already over, which also avoids the division.
    const double t = duration_ > 0 ? std::clamp(seconds / duration_, 0.0, 1.0) : 1.0;
    if (kind_ == Kind::Basic) return interpolate(from_.value_or(model), to_, curveProgress(curve_, t));
    if (values_.empty()) return model;
    // Two curves apply in turn: the overall one here, then the segment's. With key times 0, 0.5
    // and 1, a p of 0.75 falls halfway into the second segment and uses curves_[1].
    const double p = curveProgress(curve_, t);
    if (p <= keyTimes_.front()) return values_.front();
    for (std::size_t i = 1; i < values_.size(); ++i) {
        if (p <= keyTimes_[i]) {
            const double span = keyTimes_[i] - keyTimes_[i - 1];
            const double local = span > 0 ? (p - keyTimes_[i - 1]) / span : 1.0;
            const TimingCurve c = i - 1 < curves_.size() ? curves_[i - 1] : TimingCurve::Linear;
            return interpolate(values_[i - 1], values_[i], curveProgress(c, local));
        }
    }
    // Reached when p lies beyond the last key time, for instance when the times end at 0.8; the
    // last value then holds.
    return values_.back();
}

const std::any* Animation::value(const std::string& key) const {
    auto it = userValues_.find(key);
    return it == userValues_.end() ? nullptr : &it->second;
}

void Animation::stop(bool finished) {
    if (stopped_) return;
    // Set before the callbacks run, so a stop() made from inside one of them returns at once.
    stopped_ = true;
    // A callback may drop the last outside reference, so this one keeps the object alive until the
    // end. Moving the callbacks out also breaks a cycle in which one of them holds the animation.
    auto keep = shared_from_this();
    auto delegate = std::move(delegate_);
    auto completion = std::move(completion_);
    if (delegate) delegate->animationDidStop(*this, finished);
    if (completion) completion(finished);
}

const std::vector<TimelineEntry>& animationTimeline() { return timeline(); }
void clearAnimationTimeline() { timeline().clear(); }

// Helpers for Layer (declared in AnimationEngine, a friend of Animation).
class AnimationEngine {
public:
    // Copies the settings as they are now, so later changes to the animation do not alter its
    // entry.
    static void record(const void* layer, const std::string& key, const Animation& a) {
        auto& entries = timeline();
        if (entries.size() >= kTimelineLimit) entries.erase(entries.begin(), entries.begin() + kTimelineLimit / 2);
        entries.push_back(TimelineEntry{layer, key, a.keyPath_, a.kind_, a.from_, a.to_, a.start_, a.duration_, a.curve_});
    }
};

void recordAnimation(const void* layer, const std::string& key, const Animation& a) {
    AnimationEngine::record(layer, key, a);
}

bool insideViewAnimation() { return !contexts().empty(); }

void animateViews(double duration, double delay, TimingCurve curve, const std::function<void()>& changes,
                  std::function<void(bool finished)> completion) {
    auto group = std::make_shared<ViewAnimationGroup>();
    group->completion = std::move(completion);
    group->pending = 1;  // held while the changes run
    contexts().push_back({duration, delay, curve, group});
    if (changes) changes();
    contexts().pop_back();
    // Gives back the block's own count. With two animations `pending` goes 1, 3, then 2 here, and
    // the second stop brings it to 0 and runs the completion.
    if (--group->pending == 0) {
        // Nothing was animated: the completion still comes on a later turn.
        RunLoop::main().post([group] {
            if (group->completion) group->completion(true);
        });
    }
}

// An identity to compare with the pointer stored under "viewAnimationGroup"; it does not keep the
// group alive.
const void* currentViewAnimationGroup() {
    return contexts().empty() ? nullptr : static_cast<const void*>(contexts().back().group.get());
}

// Called by Layer for a change of an animatable property of a view's layer.
std::shared_ptr<Animation> viewAnimationFor(const std::string& key, const AnimValue& from, const AnimValue& to) {
    if (contexts().empty()) return nullptr;
    const ViewAnimationContext& ctx = contexts().back();
    auto a = Animation::basic(key, from, to, ctx.duration);
    a->setDelay(ctx.delay);
    a->setCurve(ctx.curve);
    auto group = ctx.group;
    // Stored as const void*, and std::any_cast must name exactly that type to read it back.
    a->setValue("viewAnimationGroup", static_cast<const void*>(group.get()));
    // Each animation handed out has to be stopped at some point, or the group's completion never
    // runs.
    ++group->pending;
    a->setCompletion([group](bool finished) {
        if (!finished) group->allFinished = false;
        if (--group->pending == 0 && group->completion) {
            // Moved out before the call, so the group no longer holds the callback or its captures
            // while it runs.
            auto done = std::move(group->completion);
            done(group->allFinished);
        }
    });
    return a;
}

}  // namespace plat
