#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace ui {

class NavigationController;
class TabBarController;
class Window;
class ViewController;

// How a presented screen covers what is beneath it. Full screen hides the screens beneath (they disappear);
// a page sheet slides over them from the bottom and leaves them on screen; over-full-screen (alerts) lays a
// translucent screen over them without hiding them.
enum class PresentationStyle { fullScreen, pageSheet, overFullScreen };
enum class TransitionStyle { coverVertical, crossDissolve };
// The heights a page sheet can take: most of the window, or about half of it.
enum class SheetDetent { large, medium };

struct TabBarItem {
    QString title;
    QImage image;
};

// One transition from a screen to another, named by an identifier; handed to `prepareForSegue`.
class Segue {
public:
    Segue(QString identifier, ViewController* source, ViewController* destination)
        : identifier_(std::move(identifier)), source_(source), destination_(destination) {}
    const QString& identifier() const { return identifier_; }
    ViewController* source() const { return source_; }
    ViewController* destination() const { return destination_; }

private:
    QString identifier_;
    ViewController* source_;
    ViewController* destination_;
};

// `show` pushes onto the source's navigation stack (or presents when there is none); `present` presents.
enum class SegueKind { show, present };

// A screen: a widget (its view, made on first use) and the calls around its life on screen, in this order:
// viewDidLoad once; then viewWillAppear, viewDidAppear, viewWillDisappear, viewDidDisappear for each time it
// comes and goes; viewDidLayoutSubviews after each layout of the view. Screens nest (child screens,
// navigation and tab containers) and present other screens over themselves.
//
// Ownership: a container or presenter owns the screens it is given (they arrive as unique_ptr). A screen
// popped from a stack or dismissed is deleted on the next turn of the event loop; keep a QPointer to it.
class ViewController : public QObject {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first access (loadView, then viewDidLoad).
    QWidget* view();
    QWidget* viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewDidLayoutSubviews() {}

    QString title() const { return title_; }
    void setTitle(const QString& title);
    TabBarItem& tabBarItem() { return tabBarItem_; }
    const TabBarItem& tabBarItem() const { return tabBarItem_; }
    void setTabBarItem(TabBarItem item);
    // The control at the right end of the navigation bar while this screen is the top of a navigation stack (a
    // share button), or null. The screen keeps it: made without a parent, it becomes a child of the view; the
    // bar shows it while the screen is on top and hands it back, hidden, when another screen comes.
    QWidget* rightBarButtonItem() const { return rightBarButtonItem_; }
    void setRightBarButtonItem(QWidget* item);

    // Hierarchy.
    ViewController* parentViewController() const { return parent_; }
    const std::vector<ViewController*>& children() const { return children_; }
    // Adopts a child screen; a child added to a screen on screen appears at once. The caller places the
    // child's view inside its own.
    ViewController* addChild(std::unique_ptr<ViewController> child);
    // Detaches this screen from its parent (it disappears when it was on screen) and hands it back.
    std::unique_ptr<ViewController> removeFromParent();
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    // The window showing this screen (through its parents and presenters), or null.
    Window* window() const;

    // Presentation.
    PresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(PresentationStyle style) { presentationStyle_ = style; }
    TransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(TransitionStyle style) { transitionStyle_ = style; }
    SheetDetent sheetDetent() const { return sheetDetent_; }
    void setSheetDetent(SheetDetent detent) { sheetDetent_ = detent; }
    bool prefersGrabberVisible() const { return grabberVisible_; }
    void setPrefersGrabberVisible(bool visible) { grabberVisible_ = visible; }

    // Presents a screen over this one; returns it, or null (the screen is dropped) when this screen already
    // presents one or is in no window. The completion runs once the presented screen has appeared.
    ViewController* present(std::unique_ptr<ViewController> screen, bool animated,
                            std::function<void()> completion = {});
    // Dismisses the screen this one presents (and everything above it) or, when it presents none, this
    // screen itself. The completion runs once the screens are gone; nothing happens when there is nothing to
    // dismiss.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    bool isBeingPresented() const { return presenting_ != nullptr; }

    // Segues: each screen class registers its identifiers with a factory for the destination.
    using ScreenFactory = std::function<std::unique_ptr<ViewController>()>;
    template <class Screen>
    static void registerSegue(const QString& identifier, SegueKind kind, ScreenFactory factory) {
        registerSegue(std::type_index(typeid(Screen)), identifier, kind, std::move(factory));
    }
    static void registerSegue(std::type_index screenClass, const QString& identifier, SegueKind kind,
                              ScreenFactory factory);

    // Makes the destination, calls prepareForSegue, then shows it; false for an identifier this screen's
    // class has not registered, or when the destination could not be presented (this screen already
    // presents another).
    bool performSegue(const QString& identifier, QObject* sender = nullptr);
    virtual void prepareForSegue(Segue& /*segue*/, QObject* /*sender*/) {}

    // Unwind segues go back to an earlier screen by identifier. A screen that accepts one answers true in
    // canPerformUnwindSegue and runs its action in unwind.
    virtual bool canPerformUnwindSegue(const QString& /*identifier*/) const { return false; }
    virtual void unwind(Segue& /*segue*/, QObject* /*sender*/) {}
    // Looks for the nearest screen that accepts `identifier`: this screen, then outwards through its
    // containers and the screens that present them (each with the screens it contains). Runs that screen's
    // unwind action, pops its navigation stack back to it and dismisses everything presented over it. False
    // (nothing happens) when no screen accepts the identifier.
    bool performUnwindSegue(const QString& identifier, QObject* sender = nullptr, bool animated = true);

    // For containers: the appearance calls of a screen whose view comes or goes. A begin without its end,
    // or a repeated begin, is ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppeared() const { return appearance_ == Appearance::appeared; }

protected:
    // Makes the view; the default is an empty widget. Overrides call setView.
    virtual void loadView();
    void setView(QWidget* view);
    // The children that come and go with this screen; containers narrow it to what they show.
    virtual std::vector<ViewController*> childrenForAppearance() const { return children_; }
    // Called on a container when a child's title, tab item or bar item changed.
    virtual void childTitleChanged(ViewController* /*child*/) {}
    // Containers adopt and release children through these.
    void adopt(ViewController* child);
    void release(ViewController* child);
    // Deletes a screen this container let go of on the next event-loop turn, taking its view out of the
    // container's widgets first, so that the view lives exactly as long as the screen.
    static void discardLater(ViewController* screen);

private:
    enum class Appearance { disappeared, appearing, appeared, disappearing };
    friend class Window;
    class LayoutWatcher;

    ViewController* presentationRoot();
    void dismissPresented(bool animated, std::function<void()> completion);

    QPointer<QWidget> view_;
    bool loading_ = false;
    QString title_;
    TabBarItem tabBarItem_;
    QPointer<QWidget> rightBarButtonItem_;
    ViewController* parent_ = nullptr;
    std::vector<ViewController*> children_;
    Window* window_ = nullptr;  // set on a window's root screen
    ViewController* presented_ = nullptr;
    ViewController* presenting_ = nullptr;
    QPointer<QWidget> presentationHost_;  // the window's layer that shows this screen when presented
    PresentationStyle presentationStyle_ = PresentationStyle::pageSheet;
    TransitionStyle transitionStyle_ = TransitionStyle::coverVertical;
    SheetDetent sheetDetent_ = SheetDetent::large;
    bool grabberVisible_ = false;
    Appearance appearance_ = Appearance::disappeared;
    bool transitionAnimated_ = false;
};

// The screen on top of `screen`: through presented screens, the visible screen of navigation stacks and
// the selected screen of tab containers. Null in, null out.
ViewController* topViewController(ViewController* screen);

}  // namespace ui
