#pragma once
// The view tree: views with frames and subviews, windows with a root view controller and a
// level, view controllers that present others and learn when their view appears or is about
// to disappear. Main thread only. Appearance callbacks arrive on a later turn of the main run
// loop, as the phone delivers them after the current event.
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

class Window;
class ViewController;

class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {}) : frame_(frame) {}
    virtual ~View();

    Rect frame() const { return frame_; }
    void setFrame(Rect f) { frame_ = f; }
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

    bool hidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    bool userInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }

    void addSubview(const std::shared_ptr<View>& v);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // The window this view is in, or nullptr.
    Window* window();

private:
    Rect frame_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    bool interaction_ = true;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;  // cleared when the superview goes away
};

// Interface orientation masks.
enum : unsigned {
    kOrientationMaskPortrait = 1u << 1,
    kOrientationMaskLandscapeLeft = 1u << 4,
    kOrientationMaskLandscapeRight = 1u << 3,
    kOrientationMaskLandscape = kOrientationMaskLandscapeLeft | kOrientationMaskLandscapeRight,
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

    virtual void loadView();  // default: a plain view
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual unsigned supportedInterfaceOrientations() const { return kOrientationMaskLandscape | kOrientationMaskPortrait; }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual void didReceiveMemoryWarning() {}

private:
    std::shared_ptr<View> view_;
    bool fullScreen_ = false;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
};

class Window : public View {
public:
    explicit Window(Rect frame);
    ~Window() override;

    void setRootViewController(std::shared_ptr<ViewController> vc);
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Adds the window to the application's list, makes it key and shows its root controller's
    // view (viewWillAppear now, viewDidAppear on the next run-loop turn).
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double l) { level_ = l; }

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
