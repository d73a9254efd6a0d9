// Keyed animations on the manual clock: view animations set the model at once and leave a
// timeline entry per property; removed, replaced, zero-length and orphaned animations stop
// as the rules say; springs end exactly on their target; timers keep their targets weakly.
#include <cmath>
#include <string>
#include <vector>

#include "ViewsFixture.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Timer.h"

namespace {

using plat::Animation;
using plat::AnimValue;

// Collects how animations ended: "finished" for a natural end, "cut" for an early one. The
// callbacks it hands out keep a pointer to this object, so it must outlive every animation or
// block that uses them.
struct Stops {
    std::vector<std::string> log;
    std::function<void(bool)> recorder(std::string name) {
        return [this, name](bool finished) { log.push_back(name + (finished ? " finished" : " cut")); };
    }
};

// Gives each test a window to hang views in, for the rules that depend on a layer being part of a
// tree.
class AnimationTest : public ViewsTest {
protected:
    std::shared_ptr<plat::View> window_ = std::make_shared<plat::Window>(plat::mainScreen().bounds);
};

TEST_F(AnimationTest, ViewAnimationSetsTheModelAtOnceAndRecordsTheTimeline) {
    auto v = std::make_shared<plat::View>(plat::Rect{0, 0, 100, 100});
    window_->addSubview(v);
    // Starting at 2 s and not at 0 shows that the timeline records absolute clock times: with the
    // delay of 0.1 s the start is 2.1.
    clock_.advanceSeconds(2);
    Stops stops;
    plat::animateViews(0.3, 0.1, plat::TimingCurve::EaseIn, [&] {
        v->setAlpha(0.5);
        v->setTransform(plat::AffineTransform::scale(1.2, 1.2));
        v->setBackgroundColor(plat::Color::black());
    }, stops.recorder("block"));
    // The view reports its new values before any time has passed; the old ones survive only as the
    // "from" values of the timeline entries.
    EXPECT_EQ(v->alpha(), 0.5);
    EXPECT_EQ(v->transform(), plat::AffineTransform::scale(1.2, 1.2));
    const auto& tl = plat::animationTimeline();
    // One entry for each changed property, in the order the setters were called, all sharing the
    // block's delay, duration and curve.
    ASSERT_EQ(tl.size(), 3u);
    EXPECT_EQ(tl[0].key, "opacity");
    EXPECT_EQ(tl[0].layer, v->layer().get());
    EXPECT_EQ(std::get<double>(*tl[0].from), 1.0);
    EXPECT_EQ(std::get<double>(tl[0].to), 0.5);
    EXPECT_DOUBLE_EQ(tl[0].start, 2.1);
    EXPECT_DOUBLE_EQ(tl[0].duration, 0.3);
    EXPECT_EQ(tl[0].curve, plat::TimingCurve::EaseIn);
    EXPECT_EQ(tl[1].key, "transform");
    EXPECT_EQ(tl[2].key, "backgroundColor");
    // The block ends at 2.1 + 0.3 = 2.4 s. This step reaches 2.39 s, where the completion must
    // still be silent, and the next 0.01 s completes it once for all three animations.
    advance(0.39);
    EXPECT_TRUE(stops.log.empty());
    advance(0.01);
    EXPECT_EQ(stops.log, (std::vector<std::string>{"block finished"}));
    EXPECT_TRUE(v->layer()->animationKeys().empty());
}

TEST_F(AnimationTest, NoChangeStillPostsTheCompletion) {
    Stops stops;
    // With no property changed there is no animation to wait for, so the completion is posted to
    // the loop and runs on the next pass, not inside this call.
    plat::animateViews(0.3, [] {}, stops.recorder("empty"));
    EXPECT_TRUE(stops.log.empty());
    loop().runOnce();
    EXPECT_EQ(stops.log, (std::vector<std::string>{"empty finished"}));
}

// Runs each way an animation can end through the same steps: add it, act on it, check that nothing
// was reported within the call, then let the loop deliver the result. Running out or having no
// length counts as finished; removal, replacement and leaving the tree count as cut.
TEST_F(AnimationTest, TheFourStopRules) {
    struct Case {
        const char* name;
        double duration;
        std::function<void(plat::Layer&, const std::shared_ptr<plat::View>&)> act;  // after adding "a" under "k"
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"runs out", 0.5, [](plat::Layer&, auto&) {}, {"a finished"}},
        {"removed", 0.5, [](plat::Layer& l, auto&) { l.removeAnimation("k"); }, {"a cut"}},
        {"all removed", 0.5, [](plat::Layer& l, auto&) { l.removeAllAnimations(); }, {"a cut"}},
        {"replaced under its key", 0.5,
         [](plat::Layer& l, auto&) {
             auto b = Animation::basic("opacity", 1.0, 0.0, 0.5);
             // The replacement gets a completion that logs nothing, so the log shows the end of
             // the replaced animation alone.
             b->setCompletion([](bool finished) { (void)finished; });
             l.addAnimation(b, "k");
         },
         {"a cut"}},
        {"zero length", 0.0, [](plat::Layer&, auto&) {}, {"a finished"}},
        {"layer leaves the tree", 0.5, [](plat::Layer&, auto& v) { v->removeFromSuperview(); }, {"a cut"}},
    };
    for (const Case& c : cases) {
        auto v = std::make_shared<plat::View>(plat::Rect{0, 0, 10, 10});
        window_->addSubview(v);
        Stops stops;
        auto a = Animation::basic("opacity", 0.0, 1.0, c.duration);
        a->setCompletion(stops.recorder("a"));
        v->layer()->addAnimation(a, "k");
        c.act(*v->layer(), v);
        // Never inside the call that stopped it.
        EXPECT_TRUE(stops.log.empty()) << c.name;
        loop().runOnce();
        // Cut animations report in the pass above. One that runs out must still be silent after
        // that pass and needs its full duration; the zero-length one skips this check because it
        // may already have reported.
        if (c.expected[0] == "a finished") {
            if (c.duration > 0) EXPECT_TRUE(stops.log.empty()) << c.name;
            advance(c.duration);
        }
        EXPECT_EQ(stops.log, c.expected) << c.name;
        // A further second outlasts every 0.5 s duration in the table, so a second report from the
        // same animation would show up here.
        advance(1);
        EXPECT_EQ(stops.log.size(), 1u) << c.name << ": a completion runs once";
    }
}

// Logs each stop and whether the animation still carries a value stored under "handler"; the
// lookup gives a null pointer when there is none.
class RecordingDelegate : public plat::AnimationDelegate {
public:
    void animationDidStop(Animation& a, bool finished) override {
        const std::any* handler = a.value("handler");
        log.push_back(std::string(finished ? "stop finished" : "stop cut") + (handler ? " with handler" : ""));
    }
    std::vector<std::string> log;
};

TEST_F(AnimationTest, DelegateRunsBeforeTheCompletionAndSeesStoredValues) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto a = Animation::keyframe("transform.scale", {0.01, 1.2, 0.9, 1.0}, {0, 0.4, 0.6, 1},
                                 {plat::TimingCurve::Linear, plat::TimingCurve::Linear, plat::TimingCurve::EaseOut}, 0.5);
    a->setDelegate(delegate);
    a->setValue("handler", std::function<void()>([] {}));
    // The completion writes to the delegate's own log, so the order of the two calls can be read
    // from one list.
    a->setCompletion([&](bool) { delegate->log.push_back("completion"); });
    // This layer is in no window and no view, yet its animation still runs to a finished end.
    auto layer = std::make_shared<plat::Layer>();
    layer->addAnimation(a, "bouce");
    advance(0.5);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"stop finished with handler", "completion"}));
    // Keyframes: key times and curves place the values.
    EXPECT_DOUBLE_EQ(std::get<double>(a->valueAt(0.2, 1.0)), 1.2);
    // Times are in seconds of the 0.5 s duration. At 0.2 s the fraction is 0.4, exactly the second
    // key time, so the value is 1.2. At 0.25 s it is 0.5, halfway between the keys 0.4 and 0.6 on
    // a linear curve: halfway from 1.2 to 0.9 is 1.05.
    EXPECT_NEAR(std::get<double>(a->valueAt(0.25, 1.0)), 1.05, 1e-12);
}

TEST_F(AnimationTest, ADestroyedLayerStillStopsItsAnimations) {
    Stops stops;
    {
        auto layer = std::make_shared<plat::Layer>();
        auto a = Animation::basic("opacity", 0.0, 1.0, 1.0);
        a->setCompletion(stops.recorder("a"));
        layer->addAnimation(a, "k");
    }
    // The layer went out of scope with its animation still running. The completion has to come
    // through the loop without needing the layer, and it reports a cut.
    loop().runOnce();
    EXPECT_EQ(stops.log, (std::vector<std::string>{"a cut"}));
}

TEST_F(AnimationTest, SecondChangeInOneBlockMovesTheTarget) {
    auto v = std::make_shared<plat::View>(plat::Rect{0, 0, 10, 10});
    window_->addSubview(v);
    Stops stops;
    plat::animateViews(0.3, [&] {
        v->setAlpha(0.5);
        v->setAlpha(0.2);
    }, stops.recorder("block"));
    // The second change does not start another animation under the same key. It keeps the first
    // start value, 1.0, and moves the target from 0.5 to 0.2, so the block's completion also runs
    // only once.
    auto running = v->layer()->animationForKey("opacity");
    ASSERT_TRUE(running);
    EXPECT_EQ(std::get<double>(*running->fromValue()), 1.0);
    EXPECT_EQ(std::get<double>(running->toValue()), 0.2);
    advance(0.3);
    EXPECT_EQ(stops.log, (std::vector<std::string>{"block finished"}));
}

TEST_F(AnimationTest, SpringEndsExactlyOnItsTarget) {
    // The kit's spring: mass 3, stiffness 1000, damping 500 over 0.50582373 s. The physical
    // curve is heavily damped and covers only about two thirds of the way in that time.
    const double duration = 0.5058237314224243;
    auto s = Animation::spring("opacity", 0.0, 1.0, 3, 1000, 500, 0, duration);
    // A spring is turned into a list of sampled values when it is made. The first and last samples
    // are compared exactly, with no tolerance, because the end is placed on the target and not
    // left where the physics stops.
    ASSERT_FALSE(s->values().empty());
    EXPECT_EQ(std::get<double>(s->values().back()), 1.0);
    EXPECT_EQ(std::get<double>(s->values().front()), 0.0);
    // Monotone rise (over-damped), strictly below the target before the end.
    for (std::size_t i = 1; i < s->values().size(); ++i)
        EXPECT_GE(std::get<double>(s->values()[i]), std::get<double>(s->values()[i - 1]));
    // Halfway through, the value must still be short of the target, so landing on it belongs to
    // the end and does not come early.
    EXPECT_LT(std::get<double>(s->valueAt(duration * 0.5, 0.0)), 1.0);
    EXPECT_EQ(std::get<double>(s->valueAt(duration, 0.0)), 1.0);
    // Transforms spring too: from a scale of 1.26 to 1.
    auto t = Animation::spring("transform", plat::AffineTransform::scale(1.26, 1.26), plat::AffineTransform::identity(),
                               3, 1000, 500, 0, duration);
    EXPECT_EQ(std::get<plat::AffineTransform>(t->values().back()), plat::AffineTransform::identity());
    EXPECT_EQ(std::get<plat::AffineTransform>(t->values().front()), plat::AffineTransform::scale(1.26, 1.26));
    // An under-damped spring overshoots but still lands on the target.
    auto bouncy = Animation::spring("opacity", 0.0, 1.0, 1, 100, 2, 0, 1.0);
    // Critical damping is twice the square root of stiffness times mass: here 2 * sqrt(100 * 1) =
    // 20, so a damping of 2 swings past the target. For the spring above it is about 110, and its
    // damping of 500 allows no overshoot.
    double peak = 0;
    for (const auto& v : bouncy->values()) peak = std::max(peak, std::get<double>(v));
    EXPECT_GT(peak, 1.0);
    EXPECT_EQ(std::get<double>(bouncy->values().back()), 1.0);
}

TEST_F(AnimationTest, DelayedActionsRunInOrderAndOnlyWhileTheirTargetLives) {
    std::vector<std::string> log;
    auto kept = std::make_shared<int>(1);
    auto gone = std::make_shared<int>(2);
    plat::performAfterDelay(kept, 0.1, [&] { log.push_back("kept 0.1"); });
    plat::performAfterDelay(gone, 0.05, [&] { log.push_back("gone 0.05"); });
    plat::performAfterDelay(kept, 0.1, [&] { log.push_back("kept 0.1 second"); });
    plat::performAfterDelay(kept, 0, [&] { log.push_back("kept 0"); });
    EXPECT_TRUE(log.empty());  // a zero delay still waits for a later turn
    // The action for this target is already scheduled. Dropping the last owner must silence it,
    // which also shows that scheduling does not keep the target alive.
    gone.reset();
    loop().runOnce();
    EXPECT_EQ(log, (std::vector<std::string>{"kept 0"}));
    // By now both 0.1 s delays have passed and they run in the order they were scheduled. The 0.05
    // s action was due as well, but its target is gone.
    advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"kept 0", "kept 0.1", "kept 0.1 second"}));
}

TEST_F(AnimationTest, RepeatingTimerStopsWhenItsTargetIsGone) {
    auto target = std::make_shared<int>(0);
    int fired = 0;
    auto timer = plat::Timer::scheduled(1.0, true, target, [&](plat::Timer&) { ++fired; });
    advance(1);
    advance(1);
    EXPECT_EQ(fired, 2);
    target.reset();
    // The timer finds its target gone when this period falls due: it skips the action and becomes
    // invalid, so the count stays at 2.
    advance(1);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer->isValid());
    // Invalidated from its own action.
    auto other = std::make_shared<int>(0);
    // This target stays alive, so only the invalidate() call can stop the timer. The first period
    // raises the count from 2 to 3 and the second adds nothing, although the timer was made to
    // repeat.
    auto once = plat::Timer::scheduled(0.5, true, other, [&](plat::Timer& t) { ++fired; t.invalidate(); });
    advance(0.5);
    advance(0.5);
    EXPECT_EQ(fired, 3);
}

}  // namespace
