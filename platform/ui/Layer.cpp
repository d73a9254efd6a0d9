/*
 * Holds a layer's model values and the keyed animations that run over them. A setter stores the
 * new value at once through assign; when a view animation block is open, changed adds an animation
 * from the old value to the new one. addAnimation gives its own copy a start time and a main run
 * loop timer that ends it, while removal cancels that timer and posts the stop for later.
 * presentation lays the running animations over the model without altering it. Parents own their
 * sublayers, and the pointer back to the parent is a plain one that detach and the destructor
 * clear.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/GraphicsContext.h"

namespace plat {

// Animation.cpp
void recordAnimation(const void* layer, const std::string& key, const Animation& a);
std::shared_ptr<Animation> viewAnimationFor(const std::string& key, const AnimValue& from, const AnimValue& to);
const void* currentViewAnimationGroup();

// Grants the layer code the animation's private stop (the rules live in one place).
struct AnimationStopper {
    static void stop(Animation& a, bool finished) { a.stop(finished); }
    static std::uint64_t& timer(Animation& a) { return a.timer_; }
    static double& start(Animation& a) { return a.start_; }
    // Copies the settings but not the start time or timer id, which addAnimation fills in for the
    // copy. A setting added to Animation must be added here too, or it is lost as soon as the
    // animation is added to a layer.
    static std::shared_ptr<Animation> copy(const Animation& a) {
        std::shared_ptr<Animation> c(new Animation);
        c->kind_ = a.kind_;
        c->keyPath_ = a.keyPath_;
        c->duration_ = a.duration_;
        c->delay_ = a.delay_;
        c->curve_ = a.curve_;
        c->from_ = a.from_;
        c->to_ = a.to_;
        c->values_ = a.values_;
        c->keyTimes_ = a.keyTimes_;
        c->curves_ = a.curves_;
        c->delegate_ = a.delegate_;
        c->completion_ = a.completion_;
        c->userValues_ = a.userValues_;
        return c;
    }
};

namespace {

std::chrono::nanoseconds toNanos(double seconds) {
    // A negative time counts as zero, so the timer falls due at once.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

// A removed or replaced animation stops on a later turn of the main queue.
void postStop(const std::shared_ptr<Animation>& a, std::uint64_t timer) {
    if (timer) RunLoop::main().cancelTimer(timer);
    // The task holds its own reference, so the animation outlives its layer until the stop has
    // run. Posting also keeps callbacks from running in the middle of the caller's change to the
    // layer.
    RunLoop::main().post([a] { AnimationStopper::stop(*a, false); });
}

}  // namespace

Layer::~Layer() {
    // Others may still hold a child, whose plain parent pointer would otherwise dangle.
    for (auto& child : sublayers_) child->superlayer_ = nullptr;
    for (auto& [key, a] : animations_) {
        std::uint64_t timer = AnimationStopper::timer(*a);
        postStop(a, timer);
    }
}

// Derived on each call from position, anchor, transform and the size of the bounds; the bounds
// origin plays no part. With position (60, 40), size 100 x 40, the default anchor and no
// transform, the box is (-50, -20, 100, 40) and the frame (10, 20, 100, 40).
Rect Layer::frame() const {
    const double ax = anchor_.x * bounds_.width, ay = anchor_.y * bounds_.height;
    const Rect box = transformedBox(transform_, {-ax, -ay, bounds_.width, bounds_.height});
    return {position_.x + box.x, position_.y + box.y, box.width, box.height};
}

void Layer::setFrame(Rect f) {
    double w = f.width, h = f.height;
    if (!transform_.isIdentity()) {
        const double a = std::abs(transform_.a), b = std::abs(transform_.b), c = std::abs(transform_.c),
                     d = std::abs(transform_.d);
        // The transformed box measures a*w + c*h by b*w + d*h in absolute values, and these lines
        // solve that pair for w and h. For a quarter turn a = d = 0 and b = c = 1, so det is -1
        // and a 100 x 40 frame gives bounds of 40 x 100.
        const double det = a * d - c * b;
        if (std::abs(det) < 1e-12) return;  // a flat transform: no bounds give that frame
        w = (f.width * d - c * f.height) / det;
        h = (a * f.height - b * f.width) / det;
    }
    setBounds({bounds_.x, bounds_.y, w, h});
    // The anchor lands where it sits in the frame: the centre for the default anchor.
    const Point offset = transform_.apply({(anchor_.x - 0.5) * w, (anchor_.y - 0.5) * h});
    // With anchor (0, 0), no transform and frame (10, 20, 100, 40), the middle (60, 40) plus the
    // offset (-50, -20) gives position (10, 20).
    setPosition({f.midX() + offset.x, f.midY() + offset.y});
}

void Layer::setBounds(Rect b) { assign(bounds_, b, "bounds"); }

void Layer::setPosition(Point p) { assign(position_, p, "position"); }

void Layer::setTransform(const AffineTransform& t) { assign(transform_, t, "transform"); }

void Layer::setOpacity(double o) { assign(opacity_, o, "opacity"); }

void Layer::setBackgroundColor(Color c) { assign(background_, c, "backgroundColor"); }

void Layer::changed(const char* key, const AnimValue& from, const AnimValue& to) {
    // The field already holds the new value here, so returning early means the change simply shows
    // without animation. Plain layers without a view take this way too.
    if (!view_ || !insideViewAnimation()) return;
    // A second change of the same property in one animation block moves its target.
    auto existing = animationForKey(key);
    if (existing && !existing->stopped()) {
        // The tag must be stored as exactly const void*, since any_cast throws on another type.
        if (const std::any* g = existing->value("viewAnimationGroup");
            g && std::any_cast<const void*>(*g) == currentViewAnimationGroup()) {
            auto fresh = AnimationStopper::copy(*existing);
            // Same animation, new end: replace it silently, keeping its completion.
            std::uint64_t& timer = AnimationStopper::timer(*existing);
            if (timer) RunLoop::main().cancelTimer(timer);
            timer = 0;
            // Erased by hand rather than with removeAnimation, which would post a stop with
            // finished = false and end the old completion too early.
            auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.first == key; });
            animations_.erase(it);
            // Starts from the first animation's origin, not from the value set in between: opacity
            // 1 to 0 and then to 0.5 in one block becomes a single run from 1 to 0.5.
            auto again = Animation::basic(key, fresh->fromValue(), to, fresh->duration());
            again->setDelay(fresh->delay());
            again->setCurve(fresh->curve());
            // Keeps the group tag, so that a third change in the same block is merged as well.
            again->setValue("viewAnimationGroup", currentViewAnimationGroup());
            // Hand over the completion of the one it replaces.
            auto stopped = existing;
            // The old animation is stopped when the new one stops, with the same finished flag.
            // Further changes chain in the same way.
            again->setCompletion([stopped](bool finished) {
                (void)finished;
                AnimationStopper::stop(*stopped, finished);
            });
            addAnimation(again, key);
            return;
        }
    }
    // An animation left under this key by an earlier block is replaced inside addAnimation and
    // stopped as unfinished.
    if (auto a = viewAnimationFor(key, from, to)) addAnimation(a, key);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& l) { insertSublayer(l, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& l, std::size_t index) {
    if (!l || l.get() == this) return;
    auto keep = l;
    // Moving between parents keeps the layer's animations running, unlike removeFromSuperlayer.
    if (l->superlayer_) l->detach(false);
    // Clamped after the detach, because leaving this same parent shortens the list. Moving A to
    // index 3 in A, B, C leaves two entries, so the index becomes 2 and the order B, C, A.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + std::ptrdiff_t(index), l);
    l->superlayer_ = this;
}

void Layer::removeFromSuperlayer() { detach(true); }

void Layer::detach(bool dropAnimations) {
    Layer* parent = superlayer_;
    if (!parent) return;
    superlayer_ = nullptr;
    auto& list = parent->sublayers_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (it == list.end()) return;
    // The list may hold the last reference, and this layer is still used after the erase.
    auto keep = *it;
    list.erase(it);
    if (dropAnimations) dropAnimationsInTree();
}

void Layer::dropAnimationsInTree() {
    removeAllAnimations();
    for (auto& child : sublayers_) child->dropAnimationsInTree();
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    // An animation is copied when added, as the phone does: the same object may be added
    // again, and later changes to it do not reach the running copy.
    auto a = AnimationStopper::copy(*animation);
    removeAnimation(key);
    // The start lies after the delay, while the timer below runs for delay plus duration. Added at
    // 10 s with delay 0.5 and duration 1, it starts at 10.5 and its timer is due at 11.5.
    AnimationStopper::start(*a) = nowSeconds() + a->delay();
    recordAnimation(this, key, *a);
    animations_.emplace_back(key, a);
    // Held weakly, so a pending timer does not keep the layer alive.
    std::weak_ptr<Layer> self = weak_from_this();
    const double total = a->delay() + a->duration();
    auto finish = [self, a] {
        auto layer = self.lock();
        if (layer) {
            auto& list = layer->animations_;
            // Looked up by identity, not by key, since a newer animation may have taken the key.
            auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.second == a; });
            if (it == list.end()) return;  // removed meanwhile: its stop was posted then
            list.erase(it);
        }
        AnimationStopper::timer(*a) = 0;
        // Runs after the entry is erased, so a callback no longer finds this animation on the
        // layer and may add another under the same key.
        AnimationStopper::stop(*a, true);
    };
    AnimationStopper::timer(*a) = RunLoop::main().addTimer(toNanos(total), false, finish);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.first == key; });
    if (it == animations_.end()) return;
    auto a = it->second;
    animations_.erase(it);
    std::uint64_t timer = AnimationStopper::timer(*a);
    // Cleared before the stop is posted, so the animation does not keep the id of a cancelled
    // timer.
    AnimationStopper::timer(*a) = 0;
    postStop(a, timer);
}

void Layer::removeAllAnimations() {
    auto list = std::move(animations_);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
    animations_.clear();
    for (auto& [key, a] : list) {
        std::uint64_t timer = AnimationStopper::timer(*a);
        AnimationStopper::timer(*a) = 0;
        postStop(a, timer);
    }
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [k, a] : animations_) keys.push_back(k);
    return keys;
}

std::optional<AnimValue> Layer::modelValue(const std::string& keyPath) const {
    if (keyPath == "opacity") return opacity_;
    if (keyPath == "transform") return transform_;
    if (keyPath == "transform.scale") return transform_.a;
    // In radians: a = 0 and b = 1 give half of pi.
    if (keyPath == "transform.rotation") return std::atan2(transform_.b, transform_.a);
    if (keyPath == "position") return position_;
    if (keyPath == "position.x") return position_.x;
    if (keyPath == "position.y") return position_.y;
    if (keyPath == "bounds") return bounds_;
    if (keyPath == "backgroundColor") return background_;
    if (keyPath == "cornerRadius") return cornerRadius_;
    return std::nullopt;
}

Layer::Presentation Layer::presentation() const {
    Presentation p{position_, bounds_, transform_, opacity_};
    if (animations_.empty()) return p;
    const double now = nowSeconds();
    for (const auto& [key, a] : animations_) {
        // During its delay an animation has no effect and the model value shows.
        if (a->stopped() || now < a->startTime()) continue;
        // The key path picks the property; the key under which the animation was added plays no
        // part. Unknown paths are skipped.
        const auto model = modelValue(a->keyPath());
        if (!model) continue;
        const AnimValue v = a->valueAt(now - a->startTime(), *model);
        const std::string& path = a->keyPath();
        // Animations apply in the order added, so a later one wins on the same field. A scale
        // replaces the whole transform, not just its scale part. A value whose type or path
        // matches no branch changes nothing.
        if (const double* d = std::get_if<double>(&v)) {
            if (path == "opacity") p.opacity = *d;
            else if (path == "transform.scale") p.transform = AffineTransform::scale(*d, *d);
            else if (path == "position.x") p.position.x = *d;
            else if (path == "position.y") p.position.y = *d;
        } else if (const AffineTransform* t = std::get_if<AffineTransform>(&v); t && path == "transform") {
            p.transform = *t;
        } else if (const Point* pt = std::get_if<Point>(&v); pt && path == "position") {
            p.position = *pt;
        } else if (const Rect* r = std::get_if<Rect>(&v); r && path == "bounds") {
            p.bounds = *r;
        }
    }
    return p;
}

AffineTransform Layer::Presentation::toSuperlayer(Point anchor) const {
    // The anchor is moved to the origin, the transform is applied around it, and the result is
    // moved to the position. Including the bounds origin means that raising bounds.y shifts the
    // content up in the superlayer.
    const double ax = bounds.x + anchor.x * bounds.width, ay = bounds.y + anchor.y * bounds.height;
    return AffineTransform::translation(-ax, -ay).then(transform).then(AffineTransform::translation(position.x, position.y));
}

AffineTransform Layer::toSuperlayer() const {
    const double ax = bounds_.x + anchor_.x * bounds_.width, ay = bounds_.y + anchor_.y * bounds_.height;
    return AffineTransform::translation(-ax, -ay).then(transform_).then(
        AffineTransform::translation(position_.x, position_.y));
}

AffineTransform Layer::toRoot() const {
    AffineTransform t = toSuperlayer();
    // Goes outwards from this layer, so the nearest parent's mapping applies first.
    for (const Layer* p = superlayer_; p; p = p->superlayer_) t = t.then(p->toSuperlayer());
    return t;
}

void Layer::drawContent(GraphicsContext& ctx) const {
    if (view_) view_->draw(ctx);
}

std::optional<AnimValue> ShapeLayer::modelValue(const std::string& keyPath) const {
    if (keyPath == "strokeEnd") return strokeEnd_;
    return Layer::modelValue(keyPath);
}

void ShapeLayer::drawContent(GraphicsContext& ctx) const {
    // A line needs at least two points.
    if (path_.size() < 2 || stroke_.isClear() || lineWidth_ <= 0) return;
    ctx.strokePolyline(path_, stroke_, lineWidth_, cap_, std::clamp(strokeEnd_, 0.0, 1.0));
}

void TextLayer::drawContent(GraphicsContext& ctx) const {
    if (string_.empty()) return;
    TextStyle style;
    style.font = font_;
    style.color = color_;
    // Any other mode, "natural" and "justified" included, draws from the left.
    style.alignment = alignment_ == "right"    ? TextAlignment::Right
                      : alignment_ == "center" ? TextAlignment::Center
                                               : TextAlignment::Left;
    style.maxLines = wrapped_ ? 0 : 1;
    ctx.drawText(string_, bounds(), style);
}

}  // namespace plat
