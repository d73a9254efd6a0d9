/*
 * Turns touches into control events and state changes, and routes simulated touches to views. A
 * touch that begins on an enabled control starts tracking; later phases are ignored unless
 * tracking is on, and the end or a cancel turns it off. State setters call stateChanged only on a
 * real change. simulateTouch picks the view by hit testing at the start of a touch and sends the
 * remaining phases to that same view.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Touch.h"

namespace plat {

void Control::addTarget(std::weak_ptr<const void> target, Action action, unsigned events) {
    targets_.push_back({std::move(target), true, std::move(action), events});
}

void Control::addAction(Action action, unsigned events) { targets_.push_back({{}, false, std::move(action), events}); }

void Control::sendActions(unsigned event) {
    auto self = weak_from_this().lock();  // an action may drop the last other reference
    // Iterates over a copy, since an action may add or remove targets and so invalidate the
    // vector. An entry removed during the sending is therefore still called this time.
    auto entries = targets_;
    for (auto& e : entries) {
        if (!(e.events & event) || !e.action) continue;
        if (e.hasTarget) {
            // The locked pointer keeps the target alive until its action returns.
            auto alive = e.target.lock();
            if (!alive) continue;
            e.action(*this);
        } else {
            e.action(*this);
        }
    }
}

void Control::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    stateChanged();
}

void Control::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    stateChanged();
}

void Control::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    stateChanged();
}

unsigned Control::state() const {
    // The flags combine: highlighted and selected together give 1 | 4 = 5.
    unsigned s = kControlStateNormal;
    if (highlighted_) s |= kControlStateHighlighted;
    if (!enabled_) s |= kControlStateDisabled;
    if (selected_) s |= kControlStateSelected;
    return s;
}

bool Control::inside(const Touch& t) const { return bounds().contains(convertFromScreen(t.location)); }

void Control::touchesBegan(const Touch&) {
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(kControlEventTouchDown);
}

void Control::touchesMoved(const Touch& t) {
    if (!tracking_) return;
    const bool in = inside(t);
    setHighlighted(in);
    sendActions(in ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const Touch& t) {
    if (!tracking_) return;
    // Tracking and the highlight are cleared before the actions go out, so an action sees the
    // control already at rest.
    tracking_ = false;
    const bool in = inside(t);
    setHighlighted(false);
    sendActions(in ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const Touch&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActions(kControlEventTouchCancel);
}

namespace {

std::weak_ptr<View>& trackedView() {
    static auto* tracked = new std::weak_ptr<View>;  // never destroyed
    return *tracked;
}

}  // namespace

View* simulateTouch(Point screenPoint, TouchPhase phase) {
    Touch touch{screenPoint, phase};
    if (phase == TouchPhase::Began) {
        // Forgets the previous touch first, so that if nothing is hit the later phases do not
        // reach an old view.
        trackedView().reset();
        auto windows = Application::shared().windowsByLevel();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            Window* w = *it;
            // The hit test works in the window's own coordinates, so the screen point goes through
            // the inverse of the window's transform.
            const Point local = w->layer()->toSuperlayer().inverted().apply(screenPoint);
            if (View* hit = w->hitTest(local)) {
                trackedView() = hit->weak_from_this();  // empty for a view not held by shared_ptr
                hit->touchesBegan(touch);
                return hit;
            }
        }
        return nullptr;
    }
    // Holding the shared pointer keeps the view alive while it handles the touch.
    auto view = trackedView().lock();
    if (!view) return nullptr;
    // Cleared before delivery, so a handler that begins a new touch does not have it wiped
    // afterwards.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) trackedView().reset();
    switch (phase) {
    case TouchPhase::Moved: view->touchesMoved(touch); break;
    case TouchPhase::Ended: view->touchesEnded(touch); break;
    case TouchPhase::Cancelled: view->touchesCancelled(touch); break;
    case TouchPhase::Began: break;
    }
    return view.get();
}

View* simulateTap(const View& view) {
    const Rect b = view.bounds();
    const Point centre = view.convertToScreen({b.midX(), b.midY()});
    View* took = simulateTouch(centre, TouchPhase::Began);
    simulateTouch(centre, TouchPhase::Ended);
    // The view that took the touch, which differs from `view` when another one covers its centre,
    // or null when none was hit.
    return took;
}

}  // namespace plat
