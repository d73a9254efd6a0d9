#pragma once
// The view tree: views with frames and subviews, windows with a root view controller and a
// level, view controllers that present others and learn when their view appears or is about
// to disappear. Main thread only. Appearance callbacks arrive on a later turn of the main run
// loop, as the phone delivers them after the current event.
//
// Every view stands on a layer (platform/ui/Layer.h) that holds its geometry, alpha and
// background; changes made inside animateViews (platform/ui/Animation.h) are animated.
// Controls, buttons, labels and the other stock views live in platform/ui/.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

namespace plat {

class Window;
class ViewController;
class GraphicsContext;

// Autoresizing mask bits: which of a view's margins and sizes follow its superview's size.
enum : unsigned {
    kAutoresizingNone = 0,
    kAutoresizingFlexibleLeftMargin = 1u << 0,
    kAutoresizingFlexibleWidth = 1u << 1,
    kAutoresizingFlexibleRightMargin = 1u << 2,
    kAutoresizingFlexibleTopMargin = 1u << 3,
    kAutoresizingFlexibleHeight = 1u << 4,
    kAutoresizingFlexibleBottomMargin = 1u << 5,
};

enum class TintAdjustmentMode : long { Automatic = 0, Normal = 1, Dimmed = 2 };

// A motion effect: the key path follows a device tilt axis between two offsets (points).
struct MotionEffect {
    enum class Axis { Horizontal, Vertical };
    std::string keyPath;
    Axis axis = Axis::Horizontal;
    double minimum = 0, maximum = 0;
    bool operator==(const MotionEffect&) const = default;
};

// One finger, in screen points.
enum class TouchPhase { Began, Moved, Ended, Cancelled };
struct Touch {
    Point location;  // screen points
    TouchPhase phase = TouchPhase::Began;
};

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry (the layer's). The frame is the box the transformed bounds cover.
    Rect frame() const { return layer_->frame(); }
    virtual void setFrame(Rect f);
    Rect bounds() const { return layer_->bounds(); }
    void setBounds(Rect b);
    Point center() const { return layer_->position(); }
    void setCenter(Point c) { layer_->setPosition(c); }
    AffineTransform transform() const { return layer_->transform(); }
    void setTransform(const AffineTransform& t) { layer_->setTransform(t); }

    bool hidden() const { return layer_->hidden(); }
    virtual void setHidden(bool h) { layer_->setHidden(h); }
    double alpha() const { return layer_->opacity(); }
    void setAlpha(double a) { layer_->setOpacity(a); }
    Color backgroundColor() const { return layer_->backgroundColor(); }
    void setBackgroundColor(Color c) { layer_->setBackgroundColor(c); }
    bool opaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    // The first view in this tree (this one included, depth first) with the tag, or nullptr.
    View* viewWithTag(long tag);

    bool userInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool exclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    TintAdjustmentMode tintAdjustmentMode() const { return tintMode_; }
    void setTintAdjustmentMode(TintAdjustmentMode m) { tintMode_ = m; }

    void addMotionEffect(const MotionEffect& e) { motionEffects_.push_back(e); }
    void removeMotionEffect(const MotionEffect& e);
    const std::vector<MotionEffect>& motionEffects() const { return motionEffects_; }

    // Pixels per point of the view's content: the main screen's scale unless one was set.
    double contentScaleFactor() const;
    void setContentScaleFactor(double scale) { contentScale_ = scale; }

    const std::shared_ptr<Layer>& layer() const { return layer_; }

    // Subviews, back to front. Adding a view that has a superview moves it.
    void addSubview(const std::shared_ptr<View>& v);
    void insertSubview(const std::shared_ptr<View>& v, std::size_t index);
    void bringSubviewToFront(View* v);
    // Leaves the superview; the layer leaves the tree and loses its animations.
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // The window this view is in, or nullptr.
    Window* window();
    bool isDescendantOf(const View* v) const;

    // Layout: setNeedsLayout marks the view and asks for a layout pass on a later turn of the
    // main run loop; layoutIfNeeded lays out this view and its subviews now, top down.
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size s) const { (void)s; return bounds().size(); }
    void sizeToFit();

    // Points between this view's coordinates and the screen's, or another view's.
    Point convertToScreen(Point p) const;
    Point convertFromScreen(Point p) const;
    Point convert(Point p, const View* to) const;
    Rect convertRectToScreen(Rect r) const;

    // The deepest view at `p` (this view's coordinates) that takes touches, or nullptr.
    virtual View* hitTest(Point p);
    virtual bool pointInside(Point p) const { return bounds().contains(p); }
    // Touch handling; by default a touch goes on to the superview.
    virtual void touchesBegan(const Touch& t);
    virtual void touchesMoved(const Touch& t);
    virtual void touchesEnded(const Touch& t);
    virtual void touchesCancelled(const Touch& t);

    // Draws the view's own content in its bounds (after its background, under its subviews).
    virtual void draw(GraphicsContext& ctx) const { (void)ctx; }

    // Called when the view moved into a window or out of one (`window()` tells which).
    virtual void didMoveToWindow() {}

    // The class whose appearance defaults (platform/ui/Appearance.h) this view takes, or ""
    // for none. They are handed to applyAppearance once, when the view first enters a window.
    virtual std::string appearanceClassName() const { return {}; }
    virtual void applyAppearance(const std::string& property, const std::any& value) { (void)property; (void)value; }

protected:
    // Resizes the subviews by their autoresizing masks for a change from `old` to the new size.
    void resizeSubviews(Size old);

private:
    void setSuperview(View* v);
    void notifyWindowChange();
    std::shared_ptr<Layer> layer_;
    bool opaque_ = true;
    double contentScale_ = 0;  // 0: the main screen's
    long tag_ = 0;
    bool interaction_ = true;
    bool exclusiveTouch_ = false;
    unsigned autoresizing_ = kAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = false;
    bool appearanceApplied_ = false;
    TintAdjustmentMode tintMode_ = TintAdjustmentMode::Automatic;
    std::vector<MotionEffect> motionEffects_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;  // cleared when the superview goes away
};

// Whether the platform offers interpolating motion effects (it does).
bool motionEffectsAvailable();

// Interface orientation masks.
enum : unsigned {
    kOrientationMaskPortrait = 1u << 1,
    kOrientationMaskPortraitUpsideDown = 1u << 2,
    kOrientationMaskLandscapeLeft = 1u << 4,
    kOrientationMaskLandscapeRight = 1u << 3,
    kOrientationMaskLandscape = kOrientationMaskLandscapeLeft | kOrientationMaskLandscapeRight,
    kOrientationMaskAll = kOrientationMaskPortrait | kOrientationMaskPortraitUpsideDown | kOrientationMaskLandscape,
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    virtual ~ViewController() = default;

    std::shared_ptr<View> view();  // loads (viewDidLoad) on first access
    void setView(std::shared_ptr<View> v) { view_ = std::move(v); }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setWantsFullScreenLayout(bool b) { fullScreen_ = b; }
    bool wantsFullScreenLayout() const { return fullScreen_; }

    // Presents `vc` full screen over this controller: this one gets viewWillDisappear, then
    // (on a later turn) `vc` gets viewDidAppear. Dismissing reverses it.
    void presentViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    void dismissViewController(bool animated);
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }

    virtual void loadView();  // default: a plain view of the screen's size
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual unsigned supportedInterfaceOrientations() const { return kOrientationMaskLandscape | kOrientationMaskPortrait; }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool shouldAutorotateToInterfaceOrientation(long orientation) const { (void)orientation; return true; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual long preferredStatusBarStyle() const { return 0; }
    // The child whose status-bar style (visibility) counts instead of this one's, or nullptr.
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual std::shared_ptr<ViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
    // Asks for the status bar to be updated (counted; nothing is drawn for it).
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdates() const { return statusBarUpdates_; }
    // A rotation of the interface, as Application::setStatusBarOrientation delivers it to the
    // root controllers: willRotate before the change, willAnimateRotation after it.
    virtual void willRotateToInterfaceOrientation(long orientation, double duration) { (void)orientation; (void)duration; }
    virtual void willAnimateRotationToInterfaceOrientation(long orientation, double duration) { (void)orientation; (void)duration; }
    virtual void didReceiveMemoryWarning() {}

private:
    std::shared_ptr<View> view_;
    bool fullScreen_ = false;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    int statusBarUpdates_ = 0;
};

// The window levels the system names.
constexpr double kWindowLevelNormal = 0;
constexpr double kWindowLevelAlert = 2000;
constexpr double kWindowLevelStatusBar = 1000;

class Window : public View {
public:
    explicit Window(Rect frame);
    ~Window() override;

    void setRootViewController(std::shared_ptr<ViewController> vc);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Adds the window to the application's list, makes it key and shows its root controller's
    // view (viewWillAppear now, viewDidAppear on the next run-loop turn).
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    // Showing a window (hidden = false) puts it in the application's list.
    void setHidden(bool h) override;
    double windowLevel() const { return level_; }
    void setWindowLevel(double l) { level_ = l; }

    View* hitTest(Point p) override;

private:
    std::shared_ptr<ViewController> root_;
    double level_ = 0;
};

// The main screen: bounds in points and scale, as the runner or a test sets them.
struct Screen {
    Rect bounds{0, 0, 1136, 640};
    double scale = 1.0;
};
Screen& mainScreen();

}  // namespace plat
