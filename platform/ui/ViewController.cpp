/*
 * Implements the screen: its view is made on first use, it is linked to a parent and children, it
 * presents other screens through the window's presentation layers, it runs segues from a registry
 * kept per class, and it passes appearance calls down to its children. Presentation chains are
 * held by the paired `presented_` and `presenting_` pointers, and the destructor unlinks both
 * sides. Each appearance change is a begin call followed by an end call, and both walk
 * `childrenForAppearance`, so a container decides which children come and go with it.
 */
#include "ViewController.h"

#include <QEvent>
#include <QLayout>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cassert>

#include "NavigationController.h"
#include "TabBarController.h"
#include "ViewOwner.h"
#include "Window.h"
#include "dispatch/Queue.h"

namespace ui {

// Tells the screen after each layout of its view.
class ViewController::LayoutWatcher : public QObject {
public:
    // Parented to the view, so the watcher is deleted together with the view.
    LayoutWatcher(ViewController* owner, QWidget* view) : QObject(view), owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* view = static_cast<QWidget*>(watched);
            // The layout is activated first so that child geometry is settled before the screen
            // hears about it; returning false lets the event go on.
            if (auto* layout = view->layout()) layout->activate();
            owner_->viewDidLayoutSubviews();
        }
        return false;
    }

private:
    ViewController* owner_;
};

namespace {

struct SegueEntry {
    SegueKind kind;
    ViewController::ScreenFactory factory;
};

// Keyed by the screen's dynamic class and then by identifier; the static is built on first use and
// may only be touched on the main thread.
std::map<std::type_index, std::map<QString, SegueEntry>>& segueRegistry() {
    assert(dispatch::isMainThread());
    static std::map<std::type_index, std::map<QString, SegueEntry>> registry;
    return registry;
}

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // The presented screen is owned by its presenter; its back pointer is cleared first so that
    // its destructor does not reach back into this screen.
    if (presented_) {
        presented_->presenting_ = nullptr;
        delete presented_;
    }
    if (presenting_ && presenting_->presented_ == this) presenting_->presented_ = nullptr;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // Children first (their views may live inside ours), then our view, then the layer that showed it: a child's
    // destructor may still speak to its own views.
    const auto children = children_;
    for (ViewController* child : children) delete child;
    if (view_) delete view_.data();
    if (presentationHost_) delete presentationHost_.data();
}

QWidget* ViewController::view() {
    if (!view_) {
        // `loading_` catches a `loadView` that calls `view()`, which would otherwise recurse
        // without end.
        assert(!loading_ && "view() called from loadView");
        loading_ = true;
        loadView();
        // Covers an override that never called `setView`.
        if (!view_) setView(new QWidget);
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() { setView(new QWidget); }

ViewController* owningViewController(const QWidget* widget) {
    // The nearest ancestor that carries the property decides; the result is null when that
    // property does not hold a ViewController.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant owner = w->property(viewControllerProperty);
        if (owner.isValid()) return dynamic_cast<ViewController*>(owner.value<QObject*>());
    }
    return nullptr;
}

void ViewController::setView(QWidget* view) {
    view_ = view;
    view->installEventFilter(new LayoutWatcher(this, view));
    view->setProperty(viewControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

void ViewController::setTitle(const QString& title) {
    title_ = title;
    if (parent_) parent_->childTitleChanged(this);
}

void ViewController::setTabBarItem(TabBarItem item) {
    tabBarItem_ = std::move(item);
    if (parent_) parent_->childTitleChanged(this);
}

void ViewController::setRightBarButtonItem(QWidget* item) {
    // Setting the same item again does nothing; otherwise the old item, which the screen owns, is
    // deleted.
    if (rightBarButtonItem_ == item) return;
    if (rightBarButtonItem_) delete rightBarButtonItem_.data();
    rightBarButtonItem_ = item;
    if (item) {
        if (!item->parentWidget()) item->setParent(view());
        // Until a navigation bar shows it, it is no part of the view's own layout.
        item->hide();
    }
    if (parent_) parent_->childTitleChanged(this);
}

void ViewController::adopt(ViewController* child) {
    // Precondition: the child has no parent yet.
    assert(child && child->parent_ == nullptr);
    child->parent_ = this;
    children_.push_back(child);
}

void ViewController::release(ViewController* child) {
    // Only unlinks the child; the caller now owns it.
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    child->parent_ = nullptr;
}

ViewController* ViewController::addChild(std::unique_ptr<ViewController> child) {
    // Ownership moves from the unique_ptr into `children_`; this screen's destructor deletes the
    // child.
    ViewController* c = child.release();
    adopt(c);
    c->view();
    // A child added while this screen is on screen is brought up to the appeared state at once.
    if (isAppeared()) {
        c->beginAppearanceTransition(true, false);
        c->endAppearanceTransition();
    }
    return c;
}

void ViewController::discardLater(ViewController* screen) {
    // The view leaves the container's widgets now; the view itself is deleted by the screen's
    // destructor when `deleteLater` runs.
    if (screen->view_) {
        screen->view_->hide();
        screen->view_->setParent(nullptr);
    }
    screen->deleteLater();
}

std::unique_ptr<ViewController> ViewController::removeFromParent() {
    if (!parent_) return nullptr;
    // Only a fully appeared screen is made to disappear; a screen in the middle of a transition is
    // left as it is.
    if (appearance_ == Appearance::appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    if (view_) view_->setParent(nullptr);
    parent_->release(this);
    return std::unique_ptr<ViewController>(this);
}

NavigationController* ViewController::navigationController() const {
    // The walk starts at the parent, so a container never finds itself.
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    }
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_) {
        if (auto* tabs = dynamic_cast<TabBarController*>(p)) return tabs;
    }
    return nullptr;
}

Window* ViewController::window() const {
    const ViewController* v = this;
    while (v) {
        if (v->window_) return v->window_;
        // Parents come before presenters: for an alert presented by a child of the root screen,
        // the walk goes alert, then that child, then the root, which holds `window_`.
        v = v->parent_ ? v->parent_ : v->presenting_;
    }
    return nullptr;
}

ViewController* ViewController::presentationRoot() {
    ViewController* v = this;
    while (v->parent_) v = v->parent_;
    return v;
}

ViewController* ViewController::present(std::unique_ptr<ViewController> screen, bool animated,
                                        std::function<void()> completion) {
    assert(screen);
    Window* w = window();
    // On refusal the unique_ptr destroys the screen when the function returns.
    if (presented_ || !w || screen->parent_ || screen->presenting_) {
        qWarning("ui: present ignored: %s", presented_ ? "the screen already presents another" : "no window");
        return nullptr;
    }
    ViewController* p = screen.release();
    presented_ = p;
    p->presenting_ = this;
    // Only a full-screen presentation makes the container tree beneath disappear; page sheets and
    // over-full-screen leave it in the appeared state.
    ViewController* beneath = presentationRoot();
    const bool hidesBeneath = p->presentationStyle_ == PresentationStyle::fullScreen;
    // The view is loaded before the layer is made, because the layer reparents it.
    p->view();
    // Order: the screens beneath get will-disappear, the layer is added, the presented screen gets
    // will-appear, then the did calls follow in the same order; the completion runs synchronously.
    if (hidesBeneath) beneath->beginAppearanceTransition(false, animated);
    p->presentationHost_ = w->addPresentationLayer(p);
    p->beginAppearanceTransition(true, animated);
    if (hidesBeneath) beneath->endAppearanceTransition();
    p->endAppearanceTransition();
    if (completion) completion();
    return p;
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    if (presented_) {
        dismissPresented(animated, std::move(completion));
    } else if (presenting_) {
        presenting_->dismissPresented(animated, std::move(completion));
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    // Everything presented above us goes, the top first.
    std::vector<ViewController*> chain;
    // With A presenting B and B presenting C, the chain is [B, C]; the reversed loops handle C
    // first and then B.
    for (ViewController* v = presented_; v; v = v->presented_) chain.push_back(v);
    if (chain.empty()) return;
    ViewController* first = chain.front();
    ViewController* beneath = presentationRoot();
    // Only the style of the first presented screen decides whether the screens beneath appear
    // again.
    const bool hidesBeneath = first->presentationStyle_ == PresentationStyle::fullScreen;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (hidesBeneath) beneath->beginAppearanceTransition(true, animated);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ViewController* v = *it;
        v->endAppearanceTransition();
        // `window()` is looked up on each pass; every layer in the chain is removed and its view
        // hidden.
        if (Window* w = window()) w->removePresentationLayer(v->presentationHost_);
        if (v->view_) v->view_->hide();
    }
    if (hidesBeneath) beneath->endAppearanceTransition();
    presented_ = nullptr;
    first->presenting_ = nullptr;
    // Only the first screen is unlinked and discarded; its destructor deletes the rest of the
    // chain above it.
    discardLater(first);
    if (completion) completion();
}

void ViewController::registerSegue(std::type_index screenClass, const QString& identifier, SegueKind kind,
                                   ScreenFactory factory) {
    // Registering an identifier again replaces the earlier entry.
    segueRegistry()[screenClass][identifier] = SegueEntry{kind, std::move(factory)};
}

bool ViewController::performSegue(const QString& identifier, QObject* sender) {
    const auto& registry = segueRegistry();
    // Looked up by the dynamic class, so a subclass does not inherit the segues registered for its
    // base class.
    const auto cls = registry.find(std::type_index(typeid(*this)));
    if (cls == registry.end()) return false;
    const auto entry = cls->second.find(identifier);
    if (entry == cls->second.end()) return false;
    std::unique_ptr<ViewController> destination = entry->second.factory();
    if (!destination) return false;
    Segue segue(identifier, this, destination.get());
    // The source gets to configure the destination before it is pushed or presented.
    prepareForSegue(segue, sender);
    NavigationController* nav = navigationController();
    // A `show` segue with no navigation stack above the source falls back to presenting.
    if (entry->second.kind == SegueKind::show && nav) {
        nav->pushViewController(std::move(destination), true);
        return true;
    }
    // A screen that already presents another cannot present this one: the segue did not happen.
    return present(std::move(destination), true) != nullptr;
}

namespace {

// `screen` or a screen it contains (depth first, leaving out the branch `skip`) that accepts the unwind.
ViewController* unwindDestinationWithin(ViewController* screen, const ViewController* skip, const QString& identifier) {
    // The branch given as `skip` was searched just before, so it is not searched again.
    if (screen->canPerformUnwindSegue(identifier)) return screen;
    for (ViewController* child : screen->children()) {
        if (child == skip) continue;
        if (ViewController* found = unwindDestinationWithin(child, nullptr, identifier)) return found;
    }
    return nullptr;
}

}  // namespace

bool ViewController::performUnwindSegue(const QString& identifier, QObject* sender, bool animated) {
    ViewController* destination = nullptr;
    ViewController* outermostPresenter = nullptr;  // the last screen passed that presents the way back
    const ViewController* from = nullptr;
    // The search moves outward through parents, or through the presenter when there is no parent;
    // `from` remembers the screen just searched so that its branch is skipped.
    for (ViewController* v = this; v;) {
        destination = unwindDestinationWithin(v, from, identifier);
        if (destination) break;
        from = v;
        if (v->parent_) {
            v = v->parent_;
        } else {
            v = v->presenting_;
            if (v) outermostPresenter = v;
        }
    }
    if (!destination) return false;
    Segue segue(identifier, this, destination);
    // The unwind action runs before anything is dismissed or popped.
    destination->unwind(segue, sender);
    // Dismissing from the outermost presenter removes every presented screen between it and the
    // starting screen.
    if (outermostPresenter) outermostPresenter->dismissPresented(animated, {});
    if (NavigationController* nav = destination->navigationController()) {
        // Pop back to the destination (or to the screen of the stack that holds it).
        ViewController* inStack = destination;
        while (inStack->parent_ && inStack->parent_ != nav) inStack = inStack->parent_;
        // The loop stops when `inStack` is on top of the stack or a pop fails; with the
        // destination as a child of screen S pushed on the stack, `inStack` is S.
        while (nav->topViewController() != inStack && nav->popViewController(animated)) {
        }
    }
    return true;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A repeated begin is ignored; the view is loaded first so that `viewWillAppear` can use
        // it.
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) return;
        view();
        appearance_ = Appearance::appearing;
        transitionAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) return;
        appearance_ = Appearance::disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children get their begin after this screen's will-call.
    for (ViewController* child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    // The children are taken before the did-callback runs, so children the callback adds or
    // removes do not change who gets the end call.
    const auto children = childrenForAppearance();
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(transitionAnimated_);
    } else {
        // An end with no begin before it does nothing, and the children are not visited either.
        return;
    }
    for (ViewController* child : children) child->endAppearanceTransition();
}

ViewController* topViewController(ViewController* screen) {
    if (!screen) return nullptr;
    if (auto* nav = dynamic_cast<NavigationController*>(screen)) {
        if (nav->presentedViewController()) return topViewController(nav->presentedViewController());
        if (ViewController* top = nav->topViewController()) return topViewController(top);
        return nav;
    }
    if (auto* tabs = dynamic_cast<TabBarController*>(screen)) {
        if (tabs->presentedViewController()) return topViewController(tabs->presentedViewController());
        // A tab controller with no selected tab falls through and returns itself.
        if (ViewController* selected = tabs->selectedViewController()) return topViewController(selected);
    }
    if (screen->presentedViewController()) return topViewController(screen->presentedViewController());
    return screen;
}

}  // namespace ui
