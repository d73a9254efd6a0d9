/*
 * Keeps the view tree and the layer tree in step and runs layout, hit testing and the window and
 * controller callbacks over them. A geometry change goes to the layer first; if the size changed,
 * the subviews are resized by their masks and a layout pass is posted. Superviews own their
 * subviews, while the links upward are plain pointers, so both directions are changed together.
 * Controllers get their "will" callbacks at once and the "did" callbacks through the main run
 * loop. Windows register with the shared Application, which also drives the posted layout pass.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Appearance.h"

namespace plat {
namespace {

// A layout pass over every window on a later turn of the main run loop.
void postLayoutPass() {
    RunLoop::main().post([] { Application::shared().layoutWindows(); });
}

// Spreads `delta` over the flexible parts in proportion to their sizes (evenly when all are 0).
void spread(double delta, bool flexA, double& a, bool flexB, double& b, bool flexC, double& c) {
    const double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
    const int count = int(flexA) + int(flexB) + int(flexC);
    // With no flexible part the whole change is dropped; this also keeps the even split below from
    // dividing by 0. A delta of 12 over two flexible parts of size 0 gives 6 to each.
    if (count == 0) return;
    const double da = flexA ? (total > 0 ? delta * a / total : delta / count) : 0;
    const double db = flexB ? (total > 0 ? delta * b / total : delta / count) : 0;
    const double dc = flexC ? (total > 0 ? delta * c / total : delta / count) : 0;
    a += da;
    b += db;
    c += dc;
}

}  // namespace

View::View(Rect frame) : layer_(std::make_shared<Layer>()) {
    // A plain pointer back: the layer is shared and can outlive the view, so the destructor clears
    // it.
    layer_->view_ = this;
    layer_->setFrame(frame);
}

View::~View() {
    // Subviews that someone else still holds live on without a superview.
    for (auto& child : subviews_) child->superview_ = nullptr;
    layer_->view_ = nullptr;
}

void View::setFrame(Rect f) {
    const Size old = bounds().size();
    layer_->setFrame(f);
    // A pure move leaves the size alone, so it costs no resizing and no layout pass.
    if (!(bounds().size() == old)) {
        resizeSubviews(old);
        setNeedsLayout();
    }
}

void View::setBounds(Rect b) {
    const Size old = bounds().size();
    layer_->setBounds(b);
    if (!(b.size() == old)) {
        resizeSubviews(old);
        setNeedsLayout();
    }
}

void View::resizeSubviews(Size old) {
    if (!autoresizesSubviews_) return;
    const Size now = bounds().size();
    const double dw = now.width - old.width, dh = now.height - old.height;
    for (auto& child : subviews_) {
        const unsigned m = child->autoresizing_;
        if (m == kAutoresizingNone) continue;
        Rect f = child->frame();
        // Left, width and right add up to the old width. For example, 100 growing to 120 with left
        // 10, width 30, right 60 and the first two flexible gives 15, 45 and 60.
        double left = f.x, width = f.width, right = old.width - f.maxX();
        double top = f.y, height = f.height, bottom = old.height - f.maxY();
        spread(dw, m & kAutoresizingFlexibleLeftMargin, left, m & kAutoresizingFlexibleWidth, width,
               m & kAutoresizingFlexibleRightMargin, right);
        spread(dh, m & kAutoresizingFlexibleTopMargin, top, m & kAutoresizingFlexibleHeight, height,
               m & kAutoresizingFlexibleBottomMargin, bottom);
        // If this changes the child's size, View::setFrame resizes the child's own subviews in
        // turn.
        child->setFrame({left, top, width, height});
    }
}

View* View::viewWithTag(long tag) {
    if (tag_ == tag) return this;
    for (auto& child : subviews_)
        if (View* found = child->viewWithTag(tag)) return found;
    return nullptr;
}

void View::removeMotionEffect(const MotionEffect& e) {
    auto it = std::find(motionEffects_.begin(), motionEffects_.end(), e);
    // Only the first equal effect goes; one that was added twice stays once.
    if (it != motionEffects_.end()) motionEffects_.erase(it);
}

void View::addSubview(const std::shared_ptr<View>& v) { insertSubview(v, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& v, std::size_t index) {
    // Inserting an ancestor into its own descendant would close the tree into a loop.
    if (!v || v.get() == this || isDescendantOf(v.get())) return;
    auto keep = v;
    if (v->superview_) {
        View* old = v->superview_;
        auto& list = old->subviews_;
        list.erase(std::remove(list.begin(), list.end(), v), list.end());
        v->layer_->detach(false);  // moved, not removed: its animations go on
        v->superview_ = nullptr;
        if (old == this) index = std::min(index, subviews_.size());
    }
    // The index counts places after the view has left its old list: bringing A of [A, B, C] to the
    // front asks for 3, which is cut to 2 and gives [B, C, A].
    index = std::min(index, subviews_.size());
    // The layer goes just above the layer of the subview in front of which it lands.
    std::size_t layerIndex = layer_->sublayers().size();
    if (index < subviews_.size()) {
        const auto& sub = layer_->sublayers();
        // The layer can have sublayers that belong to no subview, so the place is looked up
        // instead of reusing the view index. If the layer is not found, the result is the end of
        // the list.
        auto it = std::find(sub.begin(), sub.end(), subviews_[index]->layer_);
        layerIndex = std::size_t(it - sub.begin());
    }
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), v);
    layer_->insertSublayer(v->layer_, layerIndex);
    v->superview_ = this;
    // Comes after superview_ is set, because window() climbs that link.
    v->notifyWindowChange();
}

void View::bringSubviewToFront(View* v) {
    for (auto& child : subviews_) {
        if (child.get() == v) {
            // A copy, since insertSubview erases this very element from the list while using its
            // argument. The loop must end right after, as its iterators are then stale.
            auto keep = child;
            insertSubview(keep, subviews_.size());
            return;
        }
    }
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    superview_ = nullptr;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (it == list.end()) return;
    auto keep = *it;  // the parent may hold the last reference: drop it after the erase
    list.erase(it);
    layer_->detach(true);
    notifyWindowChange();
}

// Goes top down through the subtree after each change of superview, so didMoveToWindow also runs
// when the new superview is not in a window yet. Appearance defaults come before it, and later
// window changes don't apply them again.
void View::notifyWindowChange() {
    if (!appearanceApplied_ && window()) {
        appearanceApplied_ = true;
        if (const std::string name = appearanceClassName(); !name.empty()) {
            const auto values = Appearance::forClass(name).values();  // a copy: applying may register more
            for (const auto& [property, value] : values) applyAppearance(property, value);
        }
    }
    didMoveToWindow();
    for (auto& child : subviews_) child->notifyWindowChange();
}

Window* View::window() {
    // Starts at this view, so a window finds itself.
    for (View* v = this; v; v = v->superview_) {
        if (auto* w = dynamic_cast<Window*>(v)) return w;
    }
    return nullptr;
}

bool View::isDescendantOf(const View* v) const {
    for (const View* p = this; p; p = p->superview_)
        if (p == v) return true;
    return false;
}

void View::setNeedsLayout() {
    if (needsLayout_) return;  // a pass is on its way
    needsLayout_ = true;
    postLayoutPass();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared first, so that a setNeedsLayout made inside layoutSubviews counts and posts
        // another pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto children = subviews_;  // a layout may change the list
    // Subviews are visited even when this view needed no layout, and after it, so frames it has
    // just set are laid out in the same pass.
    for (auto& child : children) child->layoutIfNeeded();
}

void View::sizeToFit() {
    // The current size is the offer; the frame's origin stays put.
    const Size s = sizeThatFits(bounds().size());
    const Rect f = frame();
    setFrame({f.x, f.y, s.width, s.height});
}

Point View::convertToScreen(Point p) const { return layer_->toRoot().apply(p); }
Point View::convertFromScreen(Point p) const { return layer_->toRoot().inverted().apply(p); }
Point View::convert(Point p, const View* to) const {
    // The screen is the common ground between two views; a null `to` stops there.
    const Point screen = convertToScreen(p);
    return to ? to->convertFromScreen(screen) : screen;
}
Rect View::convertRectToScreen(Rect r) const { return transformedBox(layer_->toRoot(), r); }

double View::contentScaleFactor() const { return contentScale_ > 0 ? contentScale_ : mainScreen().scale; }

View* View::hitTest(Point p) {
    if (hidden() || !interaction_ || alpha() < 0.01 || !pointInside(p)) return nullptr;
    // Back to front in reverse: the front-most subview is asked first, and one that declines
    // leaves the point to those behind it. Parts of a subview outside this view's bounds get no
    // touches, as pointInside was checked first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* child = it->get();
        const Point local = child->layer_->toSuperlayer().inverted().apply(p);
        if (View* hit = child->hitTest(local)) return hit;
    }
    return this;
}

// The touch climbs unchanged until an override keeps it or the superviews end. Its location is in
// screen points, so no conversion is needed.
void View::touchesBegan(const Touch& t) { if (superview_) superview_->touchesBegan(t); }
void View::touchesMoved(const Touch& t) { if (superview_) superview_->touchesMoved(t); }
void View::touchesEnded(const Touch& t) { if (superview_) superview_->touchesEnded(t); }
void View::touchesCancelled(const Touch& t) { if (superview_) superview_->touchesCancelled(t); }

bool motionEffectsAvailable() { return true; }

std::shared_ptr<View> ViewController::view() {
    // A view given through setView beforehand skips both calls. An override of loadView has to set
    // the view, or this returns null and loads again next time.
    if (!view_) {
        loadView();
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() { view_ = std::make_shared<View>(mainScreen().bounds); }

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    // One presented controller at a time; a second request is ignored.
    if (!vc || presented_) return;
    presented_ = vc;
    vc->presenting_ = this;
    viewWillDisappear(animated);
    // Loads the view, so viewDidLoad comes before viewWillAppear.
    vc->view();
    vc->viewWillAppear(animated);
    std::weak_ptr<ViewController> self = weak_from_this();
    std::weak_ptr<ViewController> shown = vc;
    RunLoop::main().post([self, shown, animated] {
        if (auto s = self.lock()) s->viewDidDisappear(animated);
        if (auto p = shown.lock()) p->viewDidAppear(animated);
    });
}

void ViewController::dismissViewController(bool animated) {
    // Sent to the presented controller or to its presenter: either way the presenter's
    // presented controller goes away.
    ViewController* presenter = presented_ ? this : presenting_;
    // A controller that is itself presenting acts as the presenter: if A presents B and B presents
    // C, dismissing on B removes C.
    if (!presenter || !presenter->presented_) return;
    auto gone = presenter->presented_;
    gone->viewWillDisappear(animated);
    presenter->viewWillAppear(animated);
    presenter->presented_.reset();
    gone->presenting_ = nullptr;
    std::weak_ptr<ViewController> self = presenter->weak_from_this();
    // Holds the dismissed controller strongly, so it lives to get viewDidDisappear; the presenter
    // is held weakly and may be gone by then.
    RunLoop::main().post([self, gone, animated] {
        gone->viewDidDisappear(animated);
        if (auto s = self.lock()) s->viewDidAppear(animated);
    });
}

// Hidden at first, so the window is not put in the application's list yet.
Window::Window(Rect frame) : View(frame) { setHidden(true); }

Window::~Window() { Application::shared().removeWindow(this); }

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    // Checked first because view() would load a view just to remove it.
    if (root_ && root_->isViewLoaded()) {
        auto old = root_->view();
        if (old && old->superview() == this) old->removeFromSuperview();
    }
    root_ = std::move(vc);
    if (root_) {
        auto v = root_->view();
        if (v) {
            v->setFrame(bounds());
            // Makes the root view follow later changes of the window's size.
            v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
            addSubview(v);
        }
    }
}

void Window::makeKeyAndVisible() {
    auto& app = Application::shared();
    app.addWindow(this);
    app.makeKey(this);
    // Calls the base version, as the window was already added above.
    View::setHidden(false);
    if (!root_) return;
    root_->viewWillAppear(false);
    std::weak_ptr<ViewController> root = root_;
    RunLoop::main().post([root] {
        if (auto r = root.lock()) r->viewDidAppear(false);
    });
}

void Window::makeKeyWindow() {
    Application::shared().addWindow(this);
    Application::shared().makeKey(this);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

void Window::setHidden(bool h) {
    View::setHidden(h);
    // Hiding does not take the window off the list here; the destructor does.
    if (!h) Application::shared().addWindow(this);
}

View* Window::hitTest(Point p) { return View::hitTest(p); }

Screen& mainScreen() {
    // Returned by reference, so changes to the bounds or scale reach later callers.
    static Screen* screen = new Screen;  // never destroyed: views may ask for it while the process ends
    return *screen;
}

}  // namespace plat
