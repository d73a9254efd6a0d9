/*
 * Maintains the view tree and drives controllers through loading, presentation and dismissal.
 * Parents own their subviews through shared pointers while the links back up are raw, so each
 * change has to update both sides. The "will" callbacks run inside the call, and the "did"
 * callbacks are posted to the main run loop. Windows register with the shared Application, which
 * also tracks the key window.
 */
#include "platform/View.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/RunLoop.h"

namespace plat {

// Children may be held elsewhere and outlive this view, so their raw back pointers are cleared.
View::~View() {
    for (auto& child : subviews_) child->superview_ = nullptr;
}

// Detaching first keeps a view under one parent. Adding it again to the same parent moves it to
// the end of the list.
void View::addSubview(const std::shared_ptr<View>& v) {
    if (!v || v.get() == this) return;
    v->removeFromSuperview();
    v->superview_ = this;
    subviews_.push_back(v);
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
}

// The search starts at this view, so a window returns itself.
Window* View::window() {
    for (View* v = this; v; v = v->superview_) {
        if (auto* w = dynamic_cast<Window*>(v)) return w;
    }
    return nullptr;
}

// A view supplied through setView() skips both loadView() and viewDidLoad(). Since view_ is set
// before viewDidLoad() runs, that callback can call view() without loading again.
std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() { view_ = std::make_shared<View>(mainScreen().bounds); }

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc || presented_) return;
    presented_ = vc;
    vc->presenting_ = this;
    viewWillDisappear(animated);
    vc->view();
    vc->viewWillAppear(animated);
    // Weak references let either controller be destroyed before the posted turn; its callback is
    // then skipped.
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
    // If A presents B and B presents C, dismissing on B or on C removes C; a further call on B
    // removes B.
    if (!presenter || !presenter->presented_) return;
    auto gone = presenter->presented_;
    gone->viewWillDisappear(animated);
    presenter->viewWillAppear(animated);
    presenter->presented_.reset();
    gone->presenting_ = nullptr;
    std::weak_ptr<ViewController> self = presenter->weak_from_this();
    // Holding gone strongly keeps it alive for its last callback, even if the presenter had the
    // only other reference.
    RunLoop::main().post([self, gone, animated] {
        gone->viewDidDisappear(animated);
        if (auto s = self.lock()) s->viewDidAppear(animated);
    });
}

Window::Window(Rect frame) : View(frame) {}

// Takes this window out of the application's list, which would otherwise keep a dangling pointer.
Window::~Window() { Application::shared().removeWindow(this); }

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    root_ = std::move(vc);
    if (root_) {
        auto v = root_->view();
        if (v) addSubview(v);
    }
}

void Window::makeKeyAndVisible() {
    auto& app = Application::shared();
    app.addWindow(this);
    app.makeKey(this);
    setHidden(false);
    if (!root_) return;
    root_->viewWillAppear(false);
    std::weak_ptr<ViewController> root = root_;
    RunLoop::main().post([root] {
        if (auto r = root.lock()) r->viewDidAppear(false);
    });
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

Screen& mainScreen() {
    static Screen screen;
    return screen;
}

}  // namespace plat
