#include "platform/View.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/RunLoop.h"

namespace plat {

void View::addSubview(const std::shared_ptr<View>& v) {
    if (!v || v.get() == this) return;
    v->removeFromSuperview();
    v->superview_ = weak_from_this();
    subviews_.push_back(v);
}

void View::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    auto keep = shared_from_this();  // the parent may hold the last reference
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    superview_.reset();
}

Window* View::window() {
    View* v = this;
    while (v) {
        if (auto* w = dynamic_cast<Window*>(v)) return w;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return nullptr;
}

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
    if (!presenter || !presenter->presented_) return;
    auto gone = presenter->presented_;
    gone->viewWillDisappear(animated);
    presenter->viewWillAppear(animated);
    presenter->presented_.reset();
    gone->presenting_ = nullptr;
    std::weak_ptr<ViewController> self = presenter->weak_from_this();
    RunLoop::main().post([self, gone, animated] {
        gone->viewDidDisappear(animated);
        if (auto s = self.lock()) s->viewDidAppear(animated);
    });
}

Window::Window(Rect frame) : View(frame) {}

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
