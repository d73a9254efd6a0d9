// ZKStaticPellAlertView: the transitions in and out and between queued dialogs.
#include "ZKStaticPellAlertViewParts.h"

using namespace zk_pell_alert;

// ---- transitions ---------------------------------------------------------------------------

std::shared_ptr<plat::Animation> ZKStaticPellAlertView::springAnimationForKeyPath(const std::string& keyPath,
                                                                                   plat::AnimValue from,
                                                                                   plat::AnimValue to) {
    // Every spring in these transitions comes from here, so they share one feel; a caller that
    // needs another length calls setDuration on the result. The last number is widened from a
    // float and keeps the float's rounding.
    return plat::Animation::spring(keyPath, std::move(from), std::move(to), 3, 1000, 500, 0,
                                   double(0.50582373f));
}

// Drops running animations but leaves the frame, alpha and transform that a transition has already
// set on the container.
void ZKStaticPellAlertView::resetTransition() {
    if (containerView_) containerView_->layer()->removeAllAnimations();
}

// Finished or cut short makes no difference: the handler runs either way. The pointer form of
// any_cast gives null for a value of another type, so such a handler is skipped instead of
// throwing.
void ZKStaticPellAlertView::animationDidStop(plat::Animation& animation, bool finished) {
    (void)finished;
    if (const std::any* handler = animation.value("handler")) {
        if (auto fn = std::any_cast<std::function<void()>>(handler); fn && *fn) (*fn)();
    }
}

// Wraps the completion in a shared record. Copies of the returned function all finish that one
// record, so the completion runs at most once however many of them fire. A null result tells the
// caller to stop, because the completion is already queued.
std::function<void()> ZKStaticPellAlertView::beginTransition(std::function<void()> completion,
                                                             std::shared_ptr<Transition>& transition) {
    transition = std::make_shared<Transition>();
    transition->completion = std::move(completion);
    std::function<void()> done = [t = transition] { t->finish(); };
    if (containerView_) return done;
    // Posting keeps the completion from running inside the caller's own call.
    plat::RunLoop::main().post(done);  // nothing to move: done on the next turn
    return nullptr;
}

// The value must be stored as exactly std::function<void()> under "handler", since
// animationDidStop looks it up by that key and type.
void ZKStaticPellAlertView::addKeyframeTransition(const std::shared_ptr<plat::Animation>& animation,
                                                  const std::string& key, const std::function<void()>& done) {
    animation->setDelegate(self());
    animation->setValue("handler", done);
    containerView_->layer()->addAnimation(animation, key);
}

void ZKStaticPellAlertView::transitionInCompletion(std::function<void()> completion) {
    std::shared_ptr<Transition> transition;
    auto done = beginTransition(std::move(completion), transition);
    // Stored before the early return, so transitionIn_ refers to this show even when there is no
    // container to move.
    transitionIn_ = transition;
    if (!done) return;
    auto container = containerView_;
    auto layer = container->layer();
    const Rect f = container->frame();
    const double alertHeight = bounds().height;
    switch (transitionStyle()) {
    case 0:
    case 1:
        // Style 0 starts just below the view's bottom edge, style 1 just above its top: a
        // container 200 high starts at y -200. The resting frame f was read before this move.
        container->setFrame({f.x, transitionStyle() == 0 ? alertHeight : -f.height, f.width, f.height});
        plat::animateViews(0.3, [&] { container->setFrame(f); }, [done](bool) { done(); });
        break;
    case 2:
        container->setAlpha(0);
        plat::animateViews(0.3, [&] { container->setAlpha(1); }, [done](bool) { done(); });
        break;
    case 3: {
        // Over 0.5 seconds the scale overshoots to 1.2 at 0.2 s, dips to 0.9 at 0.3 s and ends at
        // 1.
        auto a = plat::Animation::keyframe("transform.scale", {0.01, 1.2, 0.9, 1.0}, {0, 0.4, 0.6, 1},
                                           {TimingCurve::Linear, TimingCurve::Linear, TimingCurve::EaseOut}, 0.5);
        addKeyframeTransition(a, "bouce", done);
        break;
    }
    case 4: {
        const double c = container->center().y;
        // With a centre at 284 and a view 568 high, y runs -284, 304, 274, 284 at 0, 0.2, 0.3 and
        // 0.4 seconds.
        auto a = plat::Animation::keyframe("position.y", {c - alertHeight, c + 20, c - 10, c}, {0, 0.5, 0.75, 1},
                                           {TimingCurve::EaseOut, TimingCurve::Linear, TimingCurve::EaseOut}, 0.4);
        addKeyframeTransition(a, "dropdown", done);
        break;
    }
    case 5: {
        // Weak references, so that a pending animation does not keep the alert or its layer alive.
        std::weak_ptr<ZKStaticPellAlertView> weak = self();
        std::weak_ptr<plat::Layer> weakLayer = layer;
        auto grow = springAnimationForKeyPath("transform", AffineTransform::scale(1.26, 1.26), AffineTransform::identity());
        grow->setCompletion([weak, weakLayer, transition, done](bool) {
            // Settling: the dialog comes to rest at 96 % opacity.
            auto alert = weak.lock();
            auto l = weakLayer.lock();
            if (transition->done) return;
            // When the alert has gone, left this phase or changed its container, settling is
            // skipped, but the completion still runs so that whoever waits for it can go on.
            if (!alert || !l || alert->phase_ != Phase::ComingIn || !alert->containerView_ ||
                alert->containerView_->layer() != l) {
                done();
                return;
            }
            auto settle = springAnimationForKeyPath("opacity", 1.0, 0.96);
            settle->setDuration(double(0.3f));
            settle->setCompletion([done](bool) { done(); });
            l->addAnimation(settle, "opacity");
            // The layer's own value matches the animation's end, so the dialog stays at 0.96 once
            // the animation is removed.
            l->setOpacity(0.96);
        });
        layer->setTransform(AffineTransform::identity());
        layer->addAnimation(grow, "transform");
        // This spring has no completion; the transform spring alone leads on to the settling step.
        layer->addAnimation(springAnimationForKeyPath("opacity", 0.0, 1.0), "opacity");
        layer->setOpacity(1.0);
        break;
    }
    default:
        // Any other style shows the dialog without movement and completes on a later turn of the
        // loop.
        plat::RunLoop::main().post(done);
        break;
    }
}

// Mirrors the way in, but the record is not kept in a member: it lives through the copies of done
// that the animations hold.
void ZKStaticPellAlertView::transitionOutCompletion(std::function<void()> completion) {
    std::shared_ptr<Transition> transition;
    auto done = beginTransition(std::move(completion), transition);
    if (!done) return;
    auto container = containerView_;
    auto layer = container->layer();
    const Rect f = container->frame();
    const double alertHeight = bounds().height;
    switch (transitionStyle()) {
    case 0:
    case 1: {
        const double y = transitionStyle() == 0 ? alertHeight : -f.height;
        plat::animateViews(0.3, 0, TimingCurve::EaseIn, [&] { container->setFrame({f.x, y, f.width, f.height}); },
                           [done](bool) { done(); });
        break;
    }
    case 2:
        plat::animateViews(0.25, [&] { container->setAlpha(0); }, [done](bool) { done(); });
        break;
    case 3: {
        auto a = plat::Animation::keyframe("transform.scale", {1.0, 1.2, 0.01}, {0, 0.4, 1},
                                           {TimingCurve::EaseInEaseOut, TimingCurve::EaseOut}, 0.35);
        addKeyframeTransition(a, "bounce", done);
        // Leaves the container at its smallest size, so it does not jump back to full scale when
        // the keyframes end.
        container->setTransform(AffineTransform::scale(0.01, 0.01));
        break;
    }
    case 4: {
        const plat::Point c = container->center();
        // Between -0.50 and 0.49, so the dialog tips to either side as it falls by the height of
        // the view.
        const double angle = randomTilt();
        plat::animateViews(0.3, 0, TimingCurve::EaseIn, [&] {
            container->setCenter({c.x, c.y + alertHeight});
            container->setTransform(AffineTransform::rotation(angle));
        }, [done](bool) { done(); });
        break;
    }
    case 5: {
        auto shrink = springAnimationForKeyPath("transform", AffineTransform::identity(), AffineTransform::scale(0.84, 0.84));
        // Of the two springs only the shrinking one reports the end, so the completion waits for a
        // single event.
        shrink->setCompletion([done](bool) { done(); });
        layer->addAnimation(shrink, "transform");
        layer->setTransform(AffineTransform::scale(0.84, 0.84));
        layer->addAnimation(springAnimationForKeyPath("opacity", 1.0, 0.0), "opacity");
        layer->setOpacity(0.0);
        break;
    }
    default:
        plat::RunLoop::main().post(done);
        break;
    }
}
