// The view tree: frames under transforms, autoresizing, layout passes, windows and levels,
// view controllers and the status-bar orientation.
#include <cmath>
#include <string>
#include <vector>

#include "ViewsFixture.h"
#include "platform/runtime/NotificationCenter.h"

namespace {

using plat::AffineTransform;
using plat::Rect;
using plat::View;

// Spells out a rect for the failure messages, because nearlyEqual yields only a bool and would not
// show the numbers.
std::string str(const Rect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
           std::to_string(r.height) + ")";
}

class ViewTreeTest : public ViewsTest {};

// A frame is the box around the transformed bounds, so setting one has to work backwards to the
// bounds. For a quarter turn, asking for 640 x 1136 gives bounds of 1136 x 640; for the scale of
// 1.2, 324 / 1.2 = 270 and 240 / 1.2 = 200.
TEST_F(ViewTreeTest, FrameUnderTransformsTable) {
    struct Case {
        const char* name;
        AffineTransform transform;
        Rect frameAsked;
        Rect boundsExpected;
        Rect frameExpected;
    };
    const Case cases[] = {
        {"identity", AffineTransform::identity(), {10, 20, 300, 100}, {0, 0, 300, 100}, {10, 20, 300, 100}},
        {"quarter turn", AffineTransform::rotation(M_PI / 2), {0, 0, 640, 1136}, {0, 0, 1136, 640}, {0, 0, 640, 1136}},
        {"minus quarter turn", AffineTransform::rotation(-M_PI / 2), {0, 0, 640, 1136}, {0, 0, 1136, 640}, {0, 0, 640, 1136}},
        {"half turn", AffineTransform::rotation(M_PI), {0, 0, 1136, 640}, {0, 0, 1136, 640}, {0, 0, 1136, 640}},
        {"scale 1.2", AffineTransform::scale(1.2, 1.2), {0, 0, 324, 240}, {0, 0, 270, 200}, {0, 0, 324, 240}},
    };
    for (const Case& c : cases) {
        auto v = std::make_shared<View>(Rect{0, 0, 100, 100});
        // The transform has to come before the frame. The other way round the bounds would keep
        // the size asked for and the frame would change instead.
        v->setTransform(c.transform);
        v->setFrame(c.frameAsked);
        // Compared with a tolerance, since the sine and cosine of these angles are not exact in
        // floating point.
        EXPECT_TRUE(plat::nearlyEqual(v->bounds(), c.boundsExpected)) << c.name << ": bounds " << str(v->bounds());
        EXPECT_TRUE(plat::nearlyEqual(v->frame(), c.frameExpected)) << c.name << ": frame " << str(v->frame());
    }
}

TEST_F(ViewTreeTest, TurningAViewKeepsItsCentreAndSwapsTheFrame) {
    // A 1136 x 640 view turned a quarter: its frame stands 640 wide, centred where it was.
    auto v = std::make_shared<View>(Rect{0, 0, 1136, 640});
    v->setTransform(AffineTransform::rotation(M_PI / 2));
    // The centre stays at (568, 320) while the sides swap, so the left edge is 568 - 320 = 248 and
    // the top is 320 - 568 = -248.
    EXPECT_TRUE(plat::nearlyEqual(v->frame(), {248, -248, 640, 1136})) << str(v->frame());
    EXPECT_EQ(v->center().x, 568);
    // A point of the turned view maps onto the screen turned.
    auto root = std::make_shared<View>(Rect{0, 0, 1136, 640});
    root->addSubview(v);
    // The corner lies (-568, -320) from the centre. A quarter turn takes (x, y) to (-y, x), giving
    // (320, -568), and adding the centre back gives (888, -248).
    const plat::Point topLeft = v->convertToScreen({0, 0});
    EXPECT_NEAR(topLeft.x, 888, 1e-9);
    EXPECT_NEAR(topLeft.y, -248, 1e-9);
}

TEST_F(ViewTreeTest, AutoresizingTable) {
    using namespace plat;
    struct Case {
        const char* name;
        unsigned mask;
        Rect child;
        Rect expected;  // after the 400 x 300 parent becomes 600 x 200
    };
    // The parent gains 200 in width and loses 100 in height, and the flexible parts of each axis
    // share that change. The centred row has margins of 65 left and right and 53 above and below,
    // so they become 165 and 3. In the sharing row the width of 300 and the right margin of 100
    // split the 200 three to one, which makes the width 450.
    const Case cases[] = {
        {"none", kAutoresizingNone, {10, 20, 100, 50}, {10, 20, 100, 50}},
        {"flexible width and height (18)", kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight,
         {0, 0, 400, 300}, {0, 0, 600, 200}},
        {"flexible margins keep it centred",
         kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleTopMargin |
             kAutoresizingFlexibleBottomMargin,
         {65, 53, 270, 194}, {165, 3, 270, 194}},
        {"left margin only: pinned right", kAutoresizingFlexibleLeftMargin, {290, 0, 100, 10}, {490, 0, 100, 10}},
        {"width and right margin share by size", kAutoresizingFlexibleWidth | kAutoresizingFlexibleRightMargin,
         {0, 0, 300, 10}, {0, 0, 450, 10}},
        {"bottom margin only", kAutoresizingFlexibleBottomMargin, {0, 100, 10, 100}, {0, 100, 10, 100}},
        {"top margin only: pinned bottom", kAutoresizingFlexibleTopMargin, {0, 100, 10, 100}, {0, 0, 10, 100}},
    };
    for (const Case& c : cases) {
        auto parent = std::make_shared<View>(Rect{0, 0, 400, 300});
        auto child = std::make_shared<View>(c.child);
        child->setAutoresizingMask(c.mask);
        // The child must be in place before the parent's frame changes, because that change is
        // what drives the resizing.
        parent->addSubview(child);
        parent->setFrame({0, 0, 600, 200});
        EXPECT_TRUE(nearlyEqual(child->frame(), c.expected)) << c.name << ": got " << str(child->frame());
    }
}

TEST_F(ViewTreeTest, NoAutoresizingWhenTheParentSaysSo) {
    auto parent = std::make_shared<View>(Rect{0, 0, 400, 300});
    parent->setAutoresizesSubviews(false);
    auto child = std::make_shared<View>(Rect{0, 0, 400, 300});
    child->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
    parent->addSubview(child);
    parent->setFrame({0, 0, 800, 300});
    // The mask alone would have widened the child to 800; the parent's switch overrules it.
    EXPECT_EQ(child->frame().width, 400);
}

class CountingView : public View {
public:
    using View::View;
    // Only counts, so the tests see how many passes ran and nothing is moved.
    void layoutSubviews() override { ++layouts; }
    int layouts = 0;
};

TEST_F(ViewTreeTest, LayoutPassRunsOnALaterTurnOncePerRequest) {
    plat::Window window(plat::mainScreen().bounds);
    window.makeKeyAndVisible();
    auto v = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    window.addSubview(v);
    v->setNeedsLayout();
    v->setNeedsLayout();
    // Asking for a layout only marks the view. The pass waits for the run loop, which is how two
    // requests end up as one pass.
    EXPECT_EQ(v->layouts, 0);
    loop().runUntilIdle();
    EXPECT_EQ(v->layouts, 1);
    // A size change asks for a layout; a move does not.
    v->setFrame({5, 5, 10, 10});
    loop().runUntilIdle();
    EXPECT_EQ(v->layouts, 1);
    v->setFrame({5, 5, 20, 10});
    // Runs the pending layout at once and uses up the request, so the loop turn that follows finds
    // nothing to do and the count stays at 2.
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    loop().runUntilIdle();
    EXPECT_EQ(v->layouts, 2);
}

TEST_F(ViewTreeTest, SubviewOrderTagsAndMoves) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    a->setTag(1), b->setTag(2), c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back, so the order is now c, a, b. Bringing c to the front below makes it a,
    // b, c.
    root->insertSubview(c, 0);
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], c);
    // The layer order follows the subview order.
    EXPECT_EQ(root->layer()->sublayers()[0], c->layer());
    EXPECT_EQ(root->layer()->sublayers()[2], b->layer());
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(root->subviews().back(), c);
    EXPECT_EQ(root->layer()->sublayers().back(), c->layer());
    EXPECT_EQ(root->viewWithTag(2), b.get());
    // Moving a view to another parent takes it out of the first.
    auto other = std::make_shared<View>();
    other->addSubview(b);
    EXPECT_EQ(root->subviews().size(), 2u);
    // Adding b elsewhere needed no explicit removal: the old parent drops it and its superview
    // points to the new one.
    EXPECT_EQ(b->superview(), other.get());
    // A view cannot become its own ancestor's parent.
    b->addSubview(other);
    // At this point other holds b, so accepting it as a subview of b would close a loop in the
    // tree. The call is refused and other stays without a parent.
    EXPECT_EQ(other->superview(), nullptr);
}

TEST_F(ViewTreeTest, WindowsByLevelKeyWindowAndFirstWindow) {
    auto& app = plat::Application::shared();
    // The windows live on the stack and the application refers to them by plain pointer, so each
    // has to leave the application's list when it is destroyed.
    plat::Window game(plat::mainScreen().bounds), alert(plat::mainScreen().bounds), dim(plat::mainScreen().bounds);
    game.makeKeyAndVisible();
    alert.setWindowLevel(1996);
    dim.setWindowLevel(1985);
    dim.makeKeyAndVisible();
    alert.makeKeyAndVisible();
    // The first window is still the game's, although the alert is now both the key window and the
    // topmost one.
    EXPECT_EQ(app.firstWindow(), &game);
    EXPECT_TRUE(alert.isKeyWindow());
    auto order = app.windowsByLevel();
    ASSERT_EQ(order.size(), 3u);
    // Lowest level first, so the last entry is the one on top. The dimming window comes before the
    // alert because 1985 is below 1996.
    EXPECT_EQ(order[0], &game);
    EXPECT_EQ(order[1], &dim);
    EXPECT_EQ(order[2], &alert);
    dim.setHidden(true);
    // A hidden window drops out of this list although the object still exists.
    EXPECT_EQ(app.windowsByLevel().size(), 2u);
    game.makeKeyWindow();
    EXPECT_TRUE(game.isKeyWindow());
    {
        plat::Window gone(plat::mainScreen().bounds);
        gone.makeKeyAndVisible();
    }
    // The window that was key died at the end of the block. The key role passes to the last window
    // left, so the application keeps no pointer to the dead one.
    EXPECT_EQ(app.keyWindow(), app.windows().back());
}

class RotatingController : public plat::ViewController {
public:
    void willRotateToInterfaceOrientation(long o, double) override { events.push_back("will " + std::to_string(o)); }
    void willAnimateRotationToInterfaceOrientation(long o, double) override {
        // Reads the application's orientation from inside the callback, to show that the new value
        // is already in place when the animation step is announced.
        events.push_back("animate " + std::to_string(o) + " now " +
                         std::to_string(plat::Application::shared().statusBarOrientation()));
    }
    std::shared_ptr<plat::ViewController> childViewControllerForStatusBarStyle() const override { return child; }
    std::vector<std::string> events;
    std::shared_ptr<plat::ViewController> child;
};

TEST_F(ViewTreeTest, StatusBarOrientationChangeReachesRootControllersAndObservers) {
    auto& app = plat::Application::shared();
    EXPECT_EQ(app.statusBarOrientation(), 3);  // the device profile's landscape
    plat::Window window(plat::mainScreen().bounds);
    auto root = std::make_shared<RotatingController>();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    int posts = 0;
    // The observer captures the local counter by reference, so it has to be removed before the
    // test returns; the default center outlives this function.
    auto id = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kStatusBarOrientationDidChangeNotification, [&](const plat::Notification&) { ++posts; });
    app.setStatusBarOrientation(4);
    app.setStatusBarOrientation(4);  // no change, nothing said
    plat::NotificationCenter::defaultCenter().removeObserver(id);
    // The will step comes before the animate step, and the repeated call with the same value adds
    // nothing.
    EXPECT_EQ(root->events, (std::vector<std::string>{"will 4", "animate 4 now 4"}));
    EXPECT_EQ(posts, 1);
    // The root controller's view fills the window and follows it.
    EXPECT_EQ(root->view()->frame(), window.bounds());
    window.setFrame({0, 0, 640, 1136});
    EXPECT_EQ(root->view()->frame(), (Rect{0, 0, 640, 1136}));
}

}  // namespace
