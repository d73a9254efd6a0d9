// ZKStaticPellAlertView: items, properties, the class-wide queue and windows, showing and
// dismissing, set-up and tear-down; the layout and the transitions are in their own files.
#include "ZKStaticPellAlertViewParts.h"

using namespace zk_pell_alert;

// The gap between the two levels keeps each alert above the dimming, whichever window was shown
// last.
const double ZKUIWindowLevelPellAlert = 1996.0;
const double ZKUIWindowLevelPellAlertBackground = 1985.0;
const char* const ZKPellAlertViewWillShowNotification = "PellAlertViewWillShowNotification";
const char* const ZKPellAlertViewDidShowNotification = "PellAlertViewDidShowNotification";
const char* const ZKPellAlertViewWillDismissNotification = "PellAlertViewWillDismissNotification";
const char* const ZKPellAlertViewDidDismissNotification = "PellAlertViewDidDismissNotification";

// Registered before any getter can run, since an alert without its own styles reads them from the
// class defaults.
ZKStaticPellAlertView::ZKStaticPellAlertView() { registerClassDefaults(); }

std::shared_ptr<ZKStaticPellAlertView> ZKStaticPellAlertView::init() { return initWithTitle(std::nullopt, std::nullopt); }

std::shared_ptr<ZKStaticPellAlertView> ZKStaticPellAlertView::initWithTitle(std::optional<std::string> title,
                                                                             std::optional<std::string> message) {
    auto alert = std::make_shared<ZKStaticPellAlertView>();
    alert->title_ = std::move(title);
    alert->message_ = std::move(message);
    alert->enabledParallaxEffect_ = true;
    return alert;
}

// Covers an alert that is destroyed without a teardown. teardown itself cannot be called here,
// because it takes a shared reference to the alert and none can be had during destruction.
ZKStaticPellAlertView::~ZKStaticPellAlertView() {
    if (titleLabel_) titleLabel_->setDelegate({});
    if (messageLabel_) messageLabel_->setDelegate({});
}

// ---- items ---------------------------------------------------------------------------------

void ZKStaticPellAlertView::addButtonWithTitle(const std::string& title, std::int64_t type, Handler handler) {
    ZKPellAlertItem item;
    item.title = title;
    item.type = type;
    item.action = std::move(handler);
    items_.push_back(std::move(item));
}

// The type follows from the place among these titles: one title gets 4, two get 2 and 4, three get
// 2, 1 and 4. The index a press reports counts all items of the alert instead: after one earlier
// addButtonWithTitle, the first title here reports 1.
void ZKStaticPellAlertView::addButtonWithTitles(const std::vector<std::string>& titles,
                                                ZKPellAlertItem::IndexAction handler) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
        ZKPellAlertItem item;
        item.title = titles[i];
        item.indexAction = handler;
        if (titles.size() == 1) item.type = 4;
        else item.type = i == 0 ? 2 : i + 1 == titles.size() ? 4 : 1;
        items_.push_back(std::move(item));
    }
}

// ---- properties ----------------------------------------------------------------------------

void ZKStaticPellAlertView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    invalidateLayout();
}

void ZKStaticPellAlertView::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    invalidateLayout();
}

// The alert's own value wins. Without one the class default is read at each call, so a changed
// default reaches alerts that already exist.
std::int64_t ZKStaticPellAlertView::transitionStyle() const {
    return transitionStyle_ ? *transitionStyle_ : classDefault("transitionStyle");
}
std::int64_t ZKStaticPellAlertView::backgroundStyle() const {
    return backgroundStyle_ ? *backgroundStyle_ : classDefault("backgroundStyle");
}
std::int64_t ZKStaticPellAlertView::msgAlignStyle() const {
    return msgAlignStyle_ ? *msgAlignStyle_ : classDefault("msgAlignStyle");
}

// Fills only styles that are still unset, so a value set on the alert itself is kept. An applied
// value then counts as the alert's own, and a later one does not replace it. Values that are not
// 64-bit integers are ignored.
void ZKStaticPellAlertView::applyAppearance(const std::string& property, const std::any& value) {
    const std::int64_t* v = std::any_cast<std::int64_t>(&value);
    if (!v) return;
    if (property == "transitionStyle" && !transitionStyle_) transitionStyle_ = *v;
    if (property == "backgroundStyle" && !backgroundStyle_) backgroundStyle_ = *v;
    if (property == "msgAlignStyle" && !msgAlignStyle_) msgAlignStyle_ = *v;
}

void ZKStaticPellAlertView::setViewBackgroundColor(plat::Color c) {
    if (c == viewBackgroundColor_) return;
    viewBackgroundColor_ = c;
    if (containerView_) containerView_->setBackgroundColor(c);
}

void ZKStaticPellAlertView::setTitleFont(plat::Font f) {
    if (f == titleFont_) return;
    titleFont_ = std::move(f);
    invalidateLayout();
}

void ZKStaticPellAlertView::setMessageFont(plat::Font f) {
    if (f == messageFont_) return;
    messageFont_ = std::move(f);
    invalidateLayout();
}

void ZKStaticPellAlertView::setDefaultButtonImage(std::shared_ptr<const plat::Bitmap> image, unsigned state) {
    buttonImages_[{0, state}] = std::move(image);
}
void ZKStaticPellAlertView::setCancelButtonImage(std::shared_ptr<const plat::Bitmap> image, unsigned state) {
    buttonImages_[{2, state}] = std::move(image);
}
void ZKStaticPellAlertView::setDestructiveButtonImage(std::shared_ptr<const plat::Bitmap> image, unsigned state) {
    buttonImages_[{1, state}] = std::move(image);
}

void ZKStaticPellAlertView::setCornerRadius(double r) {
    if (r == cornerRadius_) return;
    cornerRadius_ = r;
    if (containerView_) containerView_->layer()->setCornerRadius(r);
}

void ZKStaticPellAlertView::setShadowRadius(double r) {
    if (r == shadowRadius_) return;
    shadowRadius_ = r;
    if (containerView_) containerView_->layer()->setShadowRadius(r);
}

// A window owned by a shared pointer is followed weakly. For others only the bare pointer is
// known, and it is handed out only while the application still lists that window. Null means there
// is no window to return to, and callers need their own fallback.
plat::Window* ZKStaticPellAlertView::oldKeyWindow() const {
    if (oldKeyWindowShared_) {
        auto w = oldKeyWindow_.lock();
        return w ? static_cast<plat::Window*>(w.get()) : nullptr;
    }
    return oldKeyWindowRaw_ && inWindowList(oldKeyWindowRaw_) ? oldKeyWindowRaw_ : nullptr;
}

// ---- class-wide state ----------------------------------------------------------------------

const std::vector<std::shared_ptr<ZKStaticPellAlertView>>& ZKStaticPellAlertView::sharedQueue() {
    return classState().queue;
}
std::shared_ptr<ZKStaticPellAlertView> ZKStaticPellAlertView::currentAlertView() { return classState().current; }
void ZKStaticPellAlertView::setCurrentAlertView(std::shared_ptr<ZKStaticPellAlertView> alert) {
    classState().current = std::move(alert);
}
bool ZKStaticPellAlertView::isAnimating() { return classState().animating; }
// Clears the owner too, so a state set this way belongs to no particular alert.
void ZKStaticPellAlertView::setAnimating(bool animating) {
    classState().animating = animating;
    classState().animatingOwner = nullptr;
}

plat::Window* ZKStaticPellAlertView::backgroundWindow() { return classState().background.get(); }

// One dimming window serves all alerts. It takes its style from the alert that is current when it
// is made and keeps it for those that follow, so show sets the current alert first.
void ZKStaticPellAlertView::showBackground() {
    auto& st = classState();
    if (st.background) {
        // A show during the fade-out keeps the dimming: the fade is called off.
        if (st.backgroundFading) {
            // The new number makes the pending fade-out's completion stale, so it will not drop
            // the window that is kept here.
            ++st.backgroundGeneration;
            st.backgroundFading = false;
            auto bg = st.background;
            plat::animateViews(0.3, [&] { bg->setAlpha(1); });
        }
        return;
    }
    // The same full-screen rectangle as the alert windows.
    const Rect frame = plat::mainScreen().bounds;
    auto bg = ZKPellAlertBackgroundWindow::initWithFrame(frame, st.current ? st.current->backgroundStyle()
                                                                           : classDefault("backgroundStyle"));
    st.background = bg;
    ++st.backgroundGeneration;
    bg->setAlpha(0);
    // This makes the dimming the key window for a moment. show therefore notes the former key
    // window earlier and makes the alert's window key afterwards.
    bg->makeKeyAndVisible();
    plat::animateViews(0.3, [&] { bg->setAlpha(1); });
}

namespace {
// The shared state is cleared before the window is touched, and the number moves on so that a fade
// still running finds nothing to do.
void dropBackground() {
    auto& st = classState();
    auto bg = std::move(st.background);
    st.background.reset();
    st.backgroundFading = false;
    ++st.backgroundGeneration;
    if (!bg) return;
    bg->setHidden(true);
    plat::Application::shared().removeWindow(bg.get());
}
}  // namespace

void ZKStaticPellAlertView::hideBackgroundAnimated(bool animated) {
    auto& st = classState();
    if (!st.background) return;
    if (!animated) {
        dropBackground();
        return;
    }
    if (st.backgroundFading) return;  // the running fade drops it
    st.backgroundFading = true;
    // The completion acts only if its number is still the latest. If this fade takes number 2 and
    // a show during it moves on to 3, the completion still holds 2 and leaves the window alone.
    const unsigned generation = ++st.backgroundGeneration;
    auto bg = st.background;
    std::weak_ptr<ZKPellAlertBackgroundWindow> weak = bg;
    plat::animateViews(0.3, [&] { bg->setAlpha(0); }, [generation, weak](bool) {
        auto& s = classState();
        if (s.backgroundGeneration != generation || !s.background || s.background != weak.lock()) return;
        dropBackground();
    });
}

void ZKStaticPellAlertView::resetForTesting() {
    auto& st = classState();
    // The queue is moved aside first, so the alerts stay alive while they are torn down. The
    // current alert may be among them; its second teardown finds its views already gone.
    auto queue = std::move(st.queue);
    st.queue.clear();
    for (auto& alert : queue) alert->teardown();
    if (st.current) st.current->teardown();
    st.current.reset();
    st.animating = false;
    st.animatingOwner = nullptr;
    dropBackground();
    st.savedTints.clear();
}

// ---- show and dismiss ----------------------------------------------------------------------

void ZKStaticPellAlertView::show() {
    if (visible_) return;
    auto keep = self();
    auto& st = classState();
    auto& app = plat::Application::shared();

    // Read before any window of the alert's own becomes key; otherwise the dismissal would hand
    // the key state back to the wrong window.
    plat::Window* key = app.keyWindow();
    oldKeyWindow_.reset();
    oldKeyWindowRaw_ = key;
    oldKeyWindowShared_ = false;
    if (key) {
        oldKeyWindow_ = key->weak_from_this();
        // An expired reference right after taking it means that the window is not owned by a
        // shared pointer, so oldKeyWindow has to use the bare pointer.
        oldKeyWindowShared_ = !oldKeyWindow_.expired();
        oldTintAdjustmentMode_ = dimWindow(*key);
    }

    // An alert that stepped aside is still queued when it is shown again, and a second entry would
    // bring it back once too often.
    if (std::find(st.queue.begin(), st.queue.end(), keep) == st.queue.end()) st.queue.push_back(keep);
    if (phase_ == Phase::Idle) phase_ = Phase::Queued;
    if (st.animating) return;  // waits in the queue
    if (st.current && st.current->visible_) {
        // The current alert steps aside (it stays queued); its dismissal shows the next one.
        st.current->dismissAnimated(true, false);
        return;
    }

    if (items_.empty()) ZKPLog(kLogModuleView, kLogLevelWarn, "alert \"%s\" is shown without buttons", title_.value_or("").c_str());
    if (willShowHandler_) willShowHandler_(*this);
    post(ZKPellAlertViewWillShowNotification, this);
    // These states are set before the first window appears: the phase lets a press or a dismissal
    // cut the transition short, and the claim makes another alert's show wait.
    visible_ = true;
    phase_ = Phase::ComingIn;
    claimAnimating(this);
    st.current = keep;
    showBackground();

    auto controller = std::make_shared<ZKPellAlertViewController>();
    controller->setAlertView(keep);
    if (!alertWindow_) {
        auto window = std::make_shared<plat::Window>(plat::mainScreen().bounds);
        window->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
        window->setOpaque(false);
        window->setWindowLevel(ZKUIWindowLevelPellAlert);
        window->setRootViewController(controller);  // loads the view: the alert, set up
        alertWindow_ = window;
    }
    // Comes after the dimming window, which was key until now, so that touches and the keyboard go
    // to the alert.
    alertWindow_->makeKeyAndVisible();
    validateLayout();

    std::weak_ptr<ZKStaticPellAlertView> weak = keep;
    // Held weakly, so a transition still running does not keep the alert alive.
    transitionInCompletion([weak] {
        if (auto alert = weak.lock()) alert->transitionInEnded();
    });
}

// Also runs when a dismissal cuts the transition in short. Then only the did-show handler and
// notification are due, so that whoever saw the will-show also gets its counterpart.
void ZKStaticPellAlertView::transitionInEnded() {
    auto keep = self();
    const bool dismissing = phase_ != Phase::ComingIn;
    if (!dismissing) phase_ = Phase::Shown;
    if (didShowHandler_) didShowHandler_(*this);
    post(ZKPellAlertViewDidShowNotification, this);
    if (dismissing) return;  // the dismissal owns the rest
    addParallaxEffect();
    releaseAnimating(this);
    // With the queue A, B, where B was asked for while A came in, A leaves now but stays queued
    // and B is shown. Once B is dismissed and erased, A is the last one left and comes back.
    const auto& queue = classState().queue;
    auto it = std::find(queue.begin(), queue.end(), keep);
    if (it != queue.end() && std::size_t(it - queue.begin()) + 1 < queue.size()) {
        // Newer alerts wait: this one steps aside and comes back after them.
        dismissAnimated(true, false);
    }
}

void ZKStaticPellAlertView::finishTransitionIn() {
    // The local reference keeps the transition alive while its completion runs. The done test
    // makes a second call harmless.
    auto transition = transitionIn_;
    if (!transition || transition->done) return;
    resetTransition();
    if (containerView_ && transitionStyle() == 5) containerView_->layer()->setOpacity(0.96);
    transition->finish();
}

// With cleanup the alert leaves the queue for good; without it the alert only steps aside and will
// return. An alert that is waiting and not visible can be dismissed too: it is taken out without
// handlers or notifications.
void ZKStaticPellAlertView::dismissAnimated(bool animated, bool cleanup) {
    if (phase_ == Phase::Leaving) return;
    auto keep = self();
    if (phase_ == Phase::ComingIn) {
        // The transition in ends here; its completion then runs only its handlers.
        phase_ = Phase::Leaving;
        finishTransitionIn();
    }
    const bool wasVisible = visible_;
    if (wasVisible) {
        if (willDismissHandler_) willDismissHandler_(*this);
        post(ZKPellAlertViewWillDismissNotification, this);
        removeParallaxEffect();
    }
    // Holds the alert strongly, so it lives until the transition out has ended even when nobody
    // else refers to it.
    auto completion = [keep, cleanup, wasVisible] { keep->dismissalCompleted(cleanup, wasVisible); };
    auto& st = classState();
    if (animated && wasVisible) {
        phase_ = Phase::Leaving;
        claimAnimating(this);
        transitionOutCompletion(completion);
        // A queue of one holds just this alert. With more, another one follows, and the dimming
        // stays so that the screen does not flash between them.
        if (st.queue.size() == 1) hideBackgroundAnimated(true);  // the dimming leaves with the dialog
        restoreKeyWindow();
    } else {
        // The key window goes back before the completion runs: the completion may show the
        // next alert, which then takes the key window and dims the game in its turn.
        restoreKeyWindow();
        completion();
        // The completion has already taken the alert out of the queue, so the test here is for an
        // empty queue, not for one entry as above.
        if (st.queue.empty()) hideBackgroundAnimated(true);
    }
}

void ZKStaticPellAlertView::dismissalCompleted(bool cleanup, bool wasVisible) {
    auto keep = self();
    auto& st = classState();
    // The state and the views are cleared before a next alert is shown, since show would otherwise
    // find this one still visible and ask it to leave again.
    visible_ = false;
    teardown();
    if (st.current == keep) st.current.reset();
    std::shared_ptr<ZKStaticPellAlertView> next;
    auto it = std::find(st.queue.begin(), st.queue.end(), keep);
    if (it != st.queue.end()) {
        // The successor is copied before the erase, which makes the iterator invalid.
        if (it + 1 != st.queue.end()) next = *(it + 1);
        if (cleanup) st.queue.erase(it);
    }
    const bool queued = std::find(st.queue.begin(), st.queue.end(), keep) != st.queue.end();
    phase_ = queued ? Phase::Queued : Phase::Idle;
    // Must come before the next show, which would only queue its alert while the animating state
    // is still claimed.
    releaseAnimating(this);
    // Removing a waiting alert ends here: the one on screen is not affected, so none is brought
    // up.
    if (!wasVisible) return;
    if (didDismissHandler_) didDismissHandler_(*this);
    post(ZKPellAlertViewDidDismissNotification, this);
    // The alert queued right after this one comes first. Without one, the newest of those left
    // returns: with A and B both stepped aside for C, dismissing C brings back B, and then A.
    if (next) next->show();
    else if (!st.queue.empty()) st.queue.back()->show();
}

void ZKStaticPellAlertView::restoreKeyWindow() {
    auto& app = plat::Application::shared();
    plat::Window* w = oldKeyWindow();
    // When the former key window is gone, the application's first window takes over, so that the
    // game does not stay without a key window.
    if (!w) w = app.firstWindow();
    if (!w) return;
    undimWindow(*w);
    w->makeKeyWindow();
    w->setHidden(false);
}

void ZKStaticPellAlertView::buttonAction(ZKPellAlertButton& button) {
    auto keep = self();
    // A press during the transition in completes it first and then counts. If a newer alert is
    // waiting, completing it makes this one step aside, and the press is dropped by the next test.
    if (phase_ == Phase::ComingIn) finishTransitionIn();
    if (phase_ != Phase::Shown) return;  // a press counts once, and only while shown
    claimAnimating(this);  // an alert shown by the handlers only joins the queue
    const long index = button.tag();
    // The tag is the button's place in the items; one outside the range runs no handler but still
    // dismisses the alert.
    if (index >= 0 && std::size_t(index) < items_.size()) {
        const ZKPellAlertItem item = items_[std::size_t(index)];  // the handlers may add items
        if (item.action) item.action(*this);
        if (item.indexAction) item.indexAction(*this, index);
    }
    // A handler may have dismissed the alert already (and shown the next one): then there is
    // nothing left to dismiss, and the key window and the dimming belong to the next alert.
    if (visible_) dismissAnimated(true);
}

void ZKStaticPellAlertView::addParallaxEffect() {
    if (!enabledParallaxEffect_ || !plat::motionEffectsAvailable() || !containerView_) return;
    using Axis = plat::MotionEffect::Axis;
    // Lets the dialog drift with the tilt of the device, by up to 20 points sideways and 50 points
    // up or down.
    containerView_->addMotionEffect({"position.x", Axis::Horizontal, -20, 20});
    containerView_->addMotionEffect({"position.y", Axis::Vertical, -50, 50});
}

void ZKStaticPellAlertView::removeParallaxEffect() {
    if (!enabledParallaxEffect_ || !plat::motionEffectsAvailable() || !containerView_) return;
    // Works on a copy of the list, because each removal changes the original. All effects on the
    // container go, not just the two added above.
    const auto effects = containerView_->motionEffects();
    for (const auto& e : effects) containerView_->removeMotionEffect(e);
}

// ---- set-up and tear-down ------------------------------------------------------------------

void ZKStaticPellAlertView::setup() {
    setupContainerView();
    updateTitleLabel();
    updateMessageLabel();
    setupButtons();
    invalidateLayout();
}

void ZKStaticPellAlertView::setupContainerView() {
    // Takes the old container away with all it holds, so a repeated set-up does not stack two
    // dialogs.
    if (containerView_) containerView_->removeFromSuperview();
    containerView_ = std::make_shared<plat::View>(bounds());
    addSubview(containerView_);
    setupBackgroundView();
    setupScrollView();
}

// Added before the other subviews so that it lies behind them. The stretchable image keeps its
// 20-point edges unscaled, which preserves the corners at any dialog size; without the image the
// view stays empty.
void ZKStaticPellAlertView::setupBackgroundView() {
    backgroundView_ = std::make_shared<plat::ImageView>(containerView_->bounds());
    backgroundView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    if (auto image = ZKSourcesManager::share().image(std::string("common_alert_win_bg")))
        backgroundView_->setImage(image->stretchable(20, 20));
    containerView_->addSubview(backgroundView_);
}

void ZKStaticPellAlertView::setupScrollView() {
    // Starts with an empty frame; its place and size are left to the layout that setup asks for at
    // its end.
    scrollView_ = std::make_shared<plat::ScrollView>(Rect{});
    scrollView_->setBackgroundColor(plat::Color::clear());
    containerView_->addSubview(scrollView_);
}

std::shared_ptr<plat::RichTextView> ZKStaticPellAlertView::makeTextView(Rect frame) {
    auto view = std::make_shared<plat::RichTextView>(frame);
    view->setBackgroundColor(plat::Color::clear());
    // The alert owns the view, so the way back is weak; a strong one would keep both alive
    // forever.
    view->setDelegate(std::weak_ptr<plat::RichTextViewDelegate>(self()));
    view->addStyles(ZKcreateCoreTextNormalStyle());
    view->setLinkTag("a");
    view->fitToSuggestedHeight();
    return view;
}

// Shows `text` in the view (made by `make` and added to `parent` when missing), or drops the
// view when there is no text.
void ZKStaticPellAlertView::updateTextView(std::shared_ptr<plat::RichTextView>& view, const std::optional<std::string>& text,
                                           const std::string& tag, Rect frame, plat::View& parent) {
    if (text) {
        if (!view) {
            view = makeTextView(frame);
            parent.addSubview(view);
        }
        if (tag.empty()) {
            view->setText(*text);
        } else {
            // Text whose marks do not pair up inside the style's tag (the tag's own marks
            // included) is shown as plain text in that style, so the tag never shows; text too
            // long for the markup's bound even so goes without the style.
            std::string markup = plat::encloseInTag(*text, tag);
            if (!view->markupParses(markup)) {
                const std::string plain = plat::escapeRichTextMarkup(*text);
                markup = plat::encloseInTag(plain, tag);
                if (!view->markupParses(markup)) markup = plain;
            }
            view->setText(std::move(markup));
        }
        // The height depends on the text and has to be fitted again before the layout reads it.
        view->fitToSuggestedHeight();
    } else if (view) {
        view->removeFromSuperview();
        view->setDelegate({});
        view.reset();
    }
    invalidateLayout();
}

// The title is a child of the container, not of the scroll view, so it stays in place while a long
// message scrolls.
void ZKStaticPellAlertView::updateTitleLabel() {
    updateTextView(titleLabel_, title_, ZKCoreTextTagAlertTitle, {0, 0, kTextWidth, kBand}, *containerView_);
}

// Only style 1 wraps the message in the grey style's tag; other styles leave its own markup in
// charge. The frame's practically unlimited height lets the text take whatever it needs, and the
// scroll view handles the excess.
void ZKStaticPellAlertView::updateMessageLabel() {
    updateTextView(messageLabel_, message_, msgAlignStyle() == 1 ? ZKCoreTextTagAlertGrayContent : "",
                   {kInset, kBand, kTextWidth, plat::kLargestFiniteExtent}, *scrollView_);
}

// Buttons are made in the order of the items, so the place in both lists is the same. Those of an
// earlier set-up went away with the old container.
void ZKStaticPellAlertView::setupButtons() {
    buttons_.clear();
    buttons_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto button = buttonForItemIndex(i);
        buttons_.push_back(button);
        containerView_->addSubview(button);
    }
}

std::shared_ptr<ZKPellAlertButton> ZKStaticPellAlertView::buttonForItemIndex(std::size_t index) {
    const ZKPellAlertItem& item = items_[index];
    auto button = ZKPellAlertButton::initWithFrame({}, item.title, long(item.type));
    // The tag is the only link from a button to its item; buttonAction uses it to find the
    // handlers.
    button->setTag(long(index));
    button->layer()->setCornerRadius(5.0);
    // The alert owns its buttons, so their target refers back weakly to avoid a cycle.
    std::weak_ptr<ZKStaticPellAlertView> weak = self();
    button->addTarget(weak, [weak](ZKPellAlertButton& sender) {
        if (auto alert = weak.lock()) alert->buttonAction(sender);
    });
    if (auto skin = skinForType(item.type)) {
        auto& sources = ZKSourcesManager::share();
        button->setNormalImage(sources.image(std::string(skin->normal)));
        button->setHighlightImage(sources.image(std::string(skin->pressed)));
    }
    return button;
}

// Drops the views and the window but keeps the title, message and items, so an alert that stepped
// aside can be built anew by the next show. Repeated calls do no harm.
void ZKStaticPellAlertView::teardown() {
    // The window's controller may hold the last other reference to the alert, which would then be
    // destroyed in the middle of this method.
    auto keep = self();
    if (titleLabel_) titleLabel_->setDelegate({});
    if (messageLabel_) messageLabel_->setDelegate({});
    if (containerView_) containerView_->removeFromSuperview();
    containerView_.reset();
    backgroundView_.reset();
    titleLabel_.reset();
    messageLabel_.reset();
    scrollView_.reset();
    buttons_.clear();
    if (auto window = std::move(alertWindow_)) {
        alertWindow_.reset();
        // The alert is itself the window's root view. It leaves the old window before that goes,
        // so that a new one can take it.
        removeFromSuperview();
        window->setHidden(true);
        plat::Application::shared().removeWindow(window.get());
    }
    layoutDirty_ = false;
}

// ---- link touches --------------------------------------------------------------------------

void ZKStaticPellAlertView::richTextViewReceivedTouchOnLink(plat::RichTextView& view, const plat::RichTextLinkTouch& touch) {
    (void)view;
    // A touched link is only logged; nothing is opened and the alert stays.
    ZKPLog(kLogModuleView, kLogLevelDebug,
           "Received touched on element:\nTag name: %s\nURL: %s\nFrame: %s\nCoreText attributes: %s",
           touch.tagName.c_str(), touch.url.c_str(), describeRect(touch.frame).c_str(), touch.attributes.c_str());
}
