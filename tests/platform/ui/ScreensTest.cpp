// Screens, their containers and presentations, driven as a person would, with the lifecycle calls in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "ui/AlertController.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/TabBarController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using Log = std::vector<std::string>;

class Screen : public ui::ViewController {
public:
    // The title is taken from the name, so the bar's title label and the back button of the next
    // screen show it, and tests look screens up by that text.
    Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(QString::fromStdString(name_)); }
    // Every override appends "name.event" to the shared log, so a test can compare the exact order
    // of calls across several screens with one vector comparison.
    void viewDidLoad() override { log_.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    // Logs entries such as "start.prepare:showGoals->goals", reading the destination's name
    // through a cast to Screen, so the destination must be a Screen.
    void prepareForSegue(ui::Segue& segue, QObject*) override {
        log_.push_back(name_ + ".prepare:" + segue.identifier().toStdString() + "->" +
                       dynamic_cast<Screen*>(segue.destination())->name_);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    // Held by reference: the Log must outlive every Screen that writes to it, including screens
    // whose deletion is deferred.
    Log& log_;
};

class ScreensTest : public ::testing::Test {
protected:
    // Runs the deletions still pending, so screens popped or dismissed during the test are
    // destroyed here, while the log they write to still exists.
    void TearDown() override { ui::flushDeferredDeletes(); }
    // Every screen built here writes into the fixture's log.
    std::unique_ptr<Screen> screen(const std::string& name) { return std::make_unique<Screen>(name, log); }
    // Swapping hands back everything logged since the last call and leaves the log empty, so each
    // expectation sees only the calls caused by the step just taken.
    Log take() {
        Log out;
        out.swap(log);
        return out;
    }
    // Declared before the window, so it is destroyed after it: screens the window still owns can
    // log from their destructors.
    Log log;
    ui::Window window;
};

// Pushing loads the new screen first, then interleaves the two will-calls and the two did-calls,
// old screen before new.
TEST_F(ScreensTest, PushAndPopCallTheLifecycleInOrder) {
    auto nav = std::make_unique<ui::NavigationController>(screen("root"));
    auto* n = nav.get();
    window.setRootViewController(std::move(nav));
    window.makeKeyAndVisible();
    EXPECT_EQ(take(), (Log{"root.load", "root.willAppear", "root.didAppear"}));

    bool completed = false;
    // The completion has run by the time the push returns, even with animation asked for, so the
    // check right after it can see the flag.
    n->pushViewController(screen("detail"), true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(take(),
              (Log{"detail.load", "root.willDisappear", "detail.willAppear", "root.didDisappear", "detail.didAppear"}));
    EXPECT_EQ(n->viewControllers().size(), 2u);
    // A pushed screen reports the stack that holds it.
    EXPECT_EQ(n->topViewController()->navigationController(), n);

    // The back button shows the previous title and pops.
    auto* back = ui::findControl<QPushButton>(n->view(), "navigationBackButton");
    // ASSERT ends the test here, so the lines below never use a null button.
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->text().contains("root"));
    // A QPointer goes null when its object is deleted, which lets the test watch for the release
    // without owning the screen.
    QPointer<ui::ViewController> detail = n->topViewController();
    ui::tap(back);
    EXPECT_EQ(take(), (Log{"detail.willDisappear", "root.willAppear", "detail.didDisappear", "root.didAppear"}));
    // With only the root left, popping returns false and logs nothing.
    EXPECT_FALSE(n->popViewController(true)) << "the root stays";
    // A popped screen is deleted late, so the pointer only goes null once pending deletions are
    // run.
    ui::flushDeferredDeletes();
    EXPECT_TRUE(detail.isNull()) << "a popped screen is released";
}

TEST_F(ScreensTest, HiddenBarAndLargeTitlesFollowTheTopScreen) {
    auto nav = std::make_unique<ui::NavigationController>(screen("Stats"));
    auto* n = nav.get();
    window.setRootViewController(std::move(nav));
    // Large titles are turned on after the root is in place; the large label shows the root's
    // title at once.
    n->setPrefersLargeTitles(true);
    auto* large = ui::findControl<QLabel>(n->view(), "navigationLargeTitle");
    EXPECT_EQ(large->text(), "Stats");
    EXPECT_FALSE(large->isHidden());
    n->pushViewController(screen("Week"), false);
    EXPECT_TRUE(large->isHidden()) << "large titles on the root only";
    // After a push, the title of the top screen moves to the ordinary title label.
    EXPECT_EQ(ui::text(ui::findControl(n->view(), "navigationTitle")), "Week");
    n->setNavigationBarHidden(true);
    // Hiding the bar is checked on the bar widget itself.
    EXPECT_TRUE(n->navigationBar()->isHidden());
}

// The title sits in the middle of the bar, with and without a back button beside it.
TEST_F(ScreensTest, TheTitleSitsInTheMiddleOfTheBar) {
    auto nav = std::make_unique<ui::NavigationController>(screen("Settings"));
    auto* n = nav.get();
    window.setRootViewController(std::move(nav));
    // A fixed size so the bar has a known width to find the middle of.
    window.resize(390, 844);
    window.show();
    // The first entry pushes nothing, so the first pass checks the bar at the root with no back
    // button, and the second checks it beside the back button that "Reminders" brings.
    for (const char* pushed : {"", "Reminders"}) {
        SCOPED_TRACE(pushed);
        if (*pushed) n->pushViewController(screen(pushed), false);
        QWidget* bar = n->navigationBar();
        // Lays the bar out now, so the geometry read below is current rather than waiting for a
        // later event.
        bar->layout()->activate();
        auto* title = ui::findControl<QLabel>(bar, "navigationTitle");
        // The label's rectangle is mapped into bar coordinates, because the label may sit inside
        // other widgets of the bar.
        const QRect inBar(title->mapTo(bar, QPoint(0, 0)), title->size());
        // One pixel of slack absorbs the rounding of an odd width.
        EXPECT_NEAR(inBar.center().x(), bar->rect().center().x(), 1);
    }
}

// The window gives every scroll bar its thin dark look without an application-wide style sheet, which would
// put every widget under the style-sheet style and undo, at polish, the fonts and colours screens give their labels
// (the start button's big white "Start" came out small and black, the bar's white title black on black).
TEST(ScreenStyleTest, ThinScrollBarsLeaveTheScreensFontsAndColoursAlone) {
    // The screens are built before the window, as the app builds them.
    qApp->setStyleSheet(QString());
    // A local log, since this test has no fixture; declared before the window, it outlives the
    // screens the window owns.
    Log log;
    auto nav = std::make_unique<ui::NavigationController>(std::make_unique<Screen>("Start", log));
    // The view is built here, before any window exists, and the widgets below are made its
    // children.
    QWidget* view = nav->topViewController()->view();
    auto* n = nav.get();
    // The label sits on a button that styles itself, as the start screen's counter does.
    auto* button = new QPushButton(view);
    // A widget style sheet puts this button, and the label inside it, under the style-sheet style.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    button->setGeometry(20, 20, 300, 90);
    auto* big = new ui::Label(QStringLiteral("Start"), button);
    QFont font = big->font();
    font.setPixelSize(60);
    font.setBold(true);
    big->setFont(font);
    // The white colour is checked below through the label's WindowText palette role.
    big->setTextColor(Qt::white);
    big->setGeometry(0, 0, 300, 90);
    // 2000 pixels of content in a 200-pixel area make the vertical scroll bar needed.
    auto* plain = new QScrollArea(view);
    plain->setWidget(new QWidget);
    plain->widget()->resize(100, 2000);
    plain->setGeometry(20, 120, 150, 200);
    auto* ownStyle = new QScrollArea(view);
    // This area brings its own scroll bar rule, which the window must leave as it is.
    ownStyle->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 4px; }"));
    ownStyle->setWidget(new QWidget);
    ownStyle->widget()->resize(100, 2000);
    ownStyle->setGeometry(200, 120, 150, 200);
    ui::Window window;
    window.setRootViewController(std::move(nav));
    window.resize(390, 844);
    window.show();
    // Lets the show and the polish of every widget happen before the fonts, colours and style
    // sheets are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(big->font().pixelSize(), 60);
    EXPECT_EQ(big->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Counts the pixels whose grey value is above 200 in a grab of the widget, as a measure of how
    // much white text was drawn.
    const auto brightPixels = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int bright = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) bright += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
        return bright;
    };
    // A 60-pixel bold white "Start" covers far more than 1500 bright pixels; small or dark text
    // would fall below.
    EXPECT_GT(brightPixels(big), 1500) << "the big label's white text is drawn";
    EXPECT_GT(brightPixels(ui::findControl<QLabel>(n->navigationBar(), "navigationTitle")), 20)
        << "the bar's title is drawn in white";
    // The window puts its thin rule into the style sheet of the scroll bar itself, not of the
    // application.
    EXPECT_TRUE(plain->verticalScrollBar()->styleSheet().contains(QLatin1String("width: 6px")));
    // The bar of an area with its own style sheet gets no sheet of its own.
    EXPECT_TRUE(ownStyle->verticalScrollBar()->styleSheet().isEmpty()) << "a view's own scroll bar style is kept";
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // No fixture tears this test down, so pending deletions are run here, while the local log and
    // window still exist.
    ui::flushDeferredDeletes();
}

// A title too wide to sit in the middle beside the back button moves right, whole, and leaves the back button
// clear: a long title in the usual window, and a short one in the narrowest.
TEST_F(ScreensTest, ATitleTooWideForTheMiddleGivesWayToTheBackButton) {
    struct Case {
        int width;
        const char* root;
        const char* pushed;
    };
    // The second case uses the narrowest width the window allows.
    for (const Case& c : {Case{390, "Reminders", "A Rather Long Title"},
                          Case{ui::Window::minimumSize.width(), "Settings", "Health Records"}}) {
        SCOPED_TRACE(std::to_string(c.width) + ": " + c.pushed);
        // A fresh window for each case, so one case's size and screens do not carry into the next.
        ui::Window narrow;
        auto nav = std::make_unique<ui::NavigationController>(screen(c.root));
        auto* n = nav.get();
        narrow.setRootViewController(std::move(nav));
        narrow.resize(c.width, 844);
        narrow.show();
        n->pushViewController(screen(c.pushed), false);
        QWidget* bar = n->navigationBar();
        bar->layout()->activate();
        auto* title = ui::findControl<QLabel>(bar, "navigationTitle");
        auto* back = ui::findControl<QPushButton>(bar, "navigationBackButton");
        const QRect titleInBar(title->mapTo(bar, QPoint(0, 0)), title->size());
        const QRect backInBar(back->mapTo(bar, QPoint(0, 0)), back->size());
        // The title's left edge is at or after the back button's right edge: the two do not
        // overlap.
        EXPECT_GE(titleInBar.left(), backInBar.right()) << "the title runs under the back button";
        // The full text advance fits the label's width, so the title is shown whole, not elided.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width()) << "the title is cut";
        // Moving right must not push the title past the bar's edge.
        EXPECT_LE(titleInBar.right(), bar->width());
    }
}

// A screen's bar item shows at the right end of the bar while the screen is on top, beside the title, which stays
// in the middle or, with no room, gives way to it whole; a screen pushed over it hides it, and it comes back when
// that screen goes. A screen without a stack keeps its item hidden.
TEST_F(ScreensTest, TheTopScreensBarItemShowsAtTheRightEndOfTheBar) {
    struct Case {
        int width;
        const char* root;
        const char* pushed;
        const char* item;
    };
    // The first case gives the root and the pushed screen the same title; the third runs at the
    // narrowest width.
    for (const Case& c : {Case{390, "Mon, Mar 04", "Mon, Mar 04", "Share"}, Case{390, "Day", "Workout", "Share Now"},
                          Case{ui::Window::minimumSize.width(), "", "Wed, Mar 06", "Share"}}) {
        SCOPED_TRACE(std::to_string(c.width) + ": " + c.pushed + " / " + c.item);
        ui::Window narrow;
        auto nav = std::make_unique<ui::NavigationController>(screen(c.root));
        auto* n = nav.get();
        narrow.setRootViewController(std::move(nav));
        narrow.resize(c.width, 844);
        narrow.show();
        auto page = screen(c.pushed);
        // Made without a parent; the bar and then the screen's view take it over, and it is
        // deleted with its screen.
        auto* item = new QPushButton(QString::fromUtf8(c.item));
        page->setRightBarButtonItem(item);
        // A raw pointer kept before ownership moves into the stack, to reach the screen later.
        ui::ViewController* shown = page.get();
        n->pushViewController(std::move(page), false);
        QWidget* bar = n->navigationBar();
        bar->layout()->activate();
        // ASSERT stops the case before the item is used if the screen does not hand it back.
        ASSERT_EQ(shown->rightBarButtonItem(), item);
        EXPECT_TRUE(bar->isAncestorOf(item));
        EXPECT_TRUE(item->isVisible());
        auto* title = ui::findControl<QLabel>(bar, "navigationTitle");
        auto* back = ui::findControl<QPushButton>(bar, "navigationBackButton");
        const QRect titleInBar(title->mapTo(bar, QPoint(0, 0)), title->size());
        const QRect backInBar(back->mapTo(bar, QPoint(0, 0)), back->size());
        const QRect itemInBar(item->mapTo(bar, QPoint(0, 0)), item->size());
        EXPECT_GE(itemInBar.left(), titleInBar.right()) << "the title runs under the item";
        EXPECT_GE(titleInBar.left(), backInBar.right()) << "the title runs under the back button";
        EXPECT_LE(itemInBar.right(), bar->width() - 1);
        // The item's right edge is within 16 pixels of the bar's right end.
        EXPECT_GE(itemInBar.right(), bar->width() - 16) << "at the right end";
        EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width()) << "the title is cut";
        // Where the bar has room for the title between two sides as wide as the wider control, it is in the middle.
        const int side = std::max(backInBar.right() + 1, bar->width() - itemInBar.left());
        if (title->fontMetrics().horizontalAdvance(title->text()) + 2 * side + 24 <= bar->width()) {
            EXPECT_NEAR(titleInBar.center().x(), bar->rect().center().x(), 1) << "in the middle";
        }

        // A screen pushed over the item's screen takes the item out of the bar and back into its
        // own screen's view.
        n->pushViewController(screen("Over"), false);
        bar->layout()->activate();
        EXPECT_FALSE(item->isVisible()) << "hidden under the screen pushed over its own";
        EXPECT_FALSE(bar->isAncestorOf(item));
        EXPECT_TRUE(shown->view()->isAncestorOf(item)) << "its screen keeps it";
        const QRect overTitle(title->mapTo(bar, QPoint(0, 0)), title->size());
        // Only the usual width is sure to leave room for the pushed screen's title in the middle.
        if (c.width >= 390) {
            EXPECT_NEAR(overTitle.center().x(), bar->rect().center().x(), 1);
        }
        // Popping the screen on top brings the item back into the bar.
        n->popViewController(false);
        ui::flushDeferredDeletes();
        EXPECT_TRUE(item->isVisible()) << "back with its screen";
        EXPECT_TRUE(bar->isAncestorOf(item));
        // Watched by a QPointer so its deletion can be seen after the screen is popped and pending
        // deletions run.
        QPointer<QWidget> kept = item;
        n->popViewController(false);
        ui::flushDeferredDeletes();
        EXPECT_TRUE(kept.isNull()) << "it goes with its screen";
    }
    Log ignored;
    Screen alone("Alone", ignored);
    // This screen is in no stack, so the item it is given stays hidden.
    alone.setRightBarButtonItem(new QPushButton(QStringLiteral("Share")));
    EXPECT_TRUE(alone.rightBarButtonItem()->isHidden()) << "no bar, no item";
}

// Refuses any tab whose screen is named "locked" and records the selected index each time a
// selection is reported.
class VetoingDelegate : public ui::TabBarControllerDelegate {
public:
    bool shouldSelect(ui::TabBarController&, ui::ViewController* s) override {
        return dynamic_cast<Screen*>(s)->name() != "locked";
    }
    void didSelect(ui::TabBarController& tabs, ui::ViewController*) override {
        // The recorded index is the new one, so the report comes after the selection has changed.
        selected.push_back(tabs.selectedIndex());
    }
    std::vector<int> selected;
};

TEST_F(ScreensTest, TabSwitchAsksTheDelegateAndMovesAppearance) {
    auto tabs = std::make_unique<ui::TabBarController>();
    auto* t = tabs.get();
    std::vector<std::unique_ptr<ui::ViewController>> screens;
    screens.push_back(screen("a"));
    screens.push_back(screen("b"));
    screens.push_back(screen("locked"));
    t->setViewControllers(std::move(screens));
    // The selection is set before the tabs are shown, so only tab 1 appears.
    t->setSelectedIndex(1);
    window.setRootViewController(std::move(tabs));
    window.makeKeyAndVisible();
    Log start = take();
    EXPECT_EQ(start.back(), "b.didAppear");
    EXPECT_EQ(std::count(start.begin(), start.end(), "a.willAppear"), 0) << "only the selected tab appears";

    VetoingDelegate delegate;
    t->setDelegate(&delegate);
    // The tap switches tabs with the same interleaved order as a push: both will-calls, then both
    // did-calls.
    ui::tap(t->tabButton(0));
    EXPECT_EQ(t->selectedIndex(), 0);
    EXPECT_EQ(take(), (Log{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear"}));
    // The delegate refuses: the index stays, nothing is logged, no selection is reported, and the
    // first tab's button stays checked.
    ui::tap(t->tabButton(2));
    EXPECT_EQ(t->selectedIndex(), 0) << "the delegate refused";
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(delegate.selected, (std::vector<int>{0}));
    EXPECT_TRUE(t->tabButton(0)->isChecked());
    // The delegate is a local object, while the tabs live on in the fixture's window, so it is
    // removed before it goes out of scope.
    t->setDelegate(nullptr);
}

// A click anywhere in an item's column of the tab bar, its top and lowest rows included, selects that item, as the
// desktop delivers it: to the view under the pointer.
TEST_F(ScreensTest, EveryPointOfATabItemSelectsIt) {
    auto tabs = std::make_unique<ui::TabBarController>();
    auto* t = tabs.get();
    std::vector<std::unique_ptr<ui::ViewController>> screens;
    for (const char* name : {"a", "b", "c"}) screens.push_back(screen(name));
    t->setViewControllers(std::move(screens));
    window.setRootViewController(std::move(tabs));
    window.makeKeyAndVisible();
    QApplication::processEvents();
    // Sends press and release to the deepest widget under the point, in its own coordinates, as
    // the desktop would, rather than straight to the tab button; a failed ASSERT inside ends only
    // this click.
    const auto click = [this](QPoint at) {
        QWidget* under = window.childAt(at);
        ASSERT_NE(under, nullptr);
        const QPointF local = under->mapFrom(&window, QPointF(at));
        const QPointF global = window.mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(under, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(under, &release);
        QApplication::processEvents();
    };
    QWidget* bar = t->tabBar();
    const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
    // The bar's bottom row must be the window's last row, or the lowest-row case would click
    // outside the bar.
    ASSERT_EQ(barRect.bottom(), window.height() - 1) << "the bar sits at the window's lower edge";
    struct Case {
        const char* row;
        int y;
    };
    // Three heights in the bar: its lowest row, 20 pixels above it, and its top row.
    const std::vector<Case> rows = {{"the lowest row", barRect.bottom()},
                                    {"a row in the strip above the lower edge", barRect.bottom() - 20},
                                    {"the top row", barRect.top()}};
    for (const Case& row : rows) {
        SCOPED_TRACE(row.row);
        // In this order every click changes the selection from the one before, so a click that did
        // nothing would show.
        for (int item : {2, 0, 1}) {
            SCOPED_TRACE(item);
            QWidget* button = t->tabButton(item);
            // The horizontal middle of the item's button, in window coordinates.
            const int x = button->mapTo(&window, QPoint(0, 0)).x() + button->width() / 2;
            click(QPoint(x, row.y));
            EXPECT_EQ(t->selectedIndex(), item);
        }
        // Puts the selection back to 0, so the first click of the next row changes it too.
        t->setSelectedIndex(0);
    }
}

// The tab in view chosen again takes its navigation stack back to its first screen, with the lifecycle calls of a
// pop, and asks the delegate as any tap does; a tab without a stack stays as it is.
TEST_F(ScreensTest, TheTabInViewChosenAgainGoesBackToItsFirstScreen) {
    auto tabs = std::make_unique<ui::TabBarController>();
    auto* t = tabs.get();
    // Tab 0 holds a navigation stack; tab 1 is a plain screen.
    auto stack = std::make_unique<ui::NavigationController>(screen("root"));
    auto* navigation = stack.get();
    std::vector<std::unique_ptr<ui::ViewController>> screens;
    screens.push_back(std::move(stack));
    screens.push_back(screen("plain"));
    t->setViewControllers(std::move(screens));
    window.setRootViewController(std::move(tabs));
    window.makeKeyAndVisible();
    // Two pushes after the window is shown leave three screens in tab 0's stack.
    navigation->pushViewController(screen("middle"), false);
    navigation->pushViewController(screen("top"), false);
    // Discards the calls logged while the stacks were built.
    take();

    struct Delegate : ui::TabBarControllerDelegate {
        int asked = 0;
        std::vector<int> told;
        // Counts each question and always allows the selection.
        bool shouldSelect(ui::TabBarController&, ui::ViewController*) override { return ++asked > 0; }
        void didSelect(ui::TabBarController& tabs, ui::ViewController*) override {
            told.push_back(tabs.selectedIndex());
        }
    } delegate;
    t->setDelegate(&delegate);
    // Tapping the tab already in view pops its stack to the root; the middle screen was never on
    // screen, so only the top one logs.
    ui::tap(t->tabButton(0));
    EXPECT_EQ(t->selectedIndex(), 0);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(take(), (Log{"top.willDisappear", "root.willAppear", "top.didDisappear", "root.didAppear"}));
    EXPECT_EQ(delegate.asked, 1) << "the delegate is asked about the tap";
    EXPECT_EQ(delegate.told, (std::vector<int>{0})) << "and told of it";
    EXPECT_TRUE(t->tabButton(0)->isChecked()) << "the item stays chosen";

    // At the root already, a second tap changes nothing in the stack and logs nothing.
    ui::tap(t->tabButton(0));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(take().empty()) << "at its first screen already: nothing changes";

    // Switches to the plain tab and discards that switch's calls before tapping it again.
    ui::tap(t->tabButton(1));
    take();
    ui::tap(t->tabButton(1));
    EXPECT_EQ(t->selectedIndex(), 1);
    EXPECT_TRUE(take().empty()) << "a tab without a stack stays";
    t->setDelegate(nullptr);
    // Runs pending deletions for the screens popped from tab 0.
    ui::flushDeferredDeletes();
}

TEST_F(ScreensTest, FullScreenPresentationHidesWhatIsBeneathAndSheetsDoNot) {
    window.setRootViewController(screen("start"));
    window.makeKeyAndVisible();
    // The window hands back the screen it was given as its root.
    auto* start = window.rootViewController();
    take();

    auto countdown = screen("countdown");
    // A full-screen presentation sends the screen beneath through its disappear calls.
    countdown->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
    countdown->setModalTransitionStyle(ui::TransitionStyle::crossDissolve);
    bool presented = false;
    // Returns the presented screen, and runs the completion before returning.
    ui::ViewController* c = start->present(std::move(countdown), true, [&] { presented = true; });
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Log{"countdown.load", "start.willDisappear", "countdown.willAppear", "start.didDisappear",
                           "countdown.didAppear"}));
    EXPECT_EQ(start->presentedViewController(), c);
    EXPECT_EQ(c->presentingViewController(), start);
    EXPECT_EQ(ui::topViewController(start), c);
    // Start already presents the countdown, so a second presentation is refused with a null
    // result.
    EXPECT_EQ(start->present(screen("second"), false), nullptr) << "one presentation per screen";
    take();

    // A page sheet over the countdown leaves it on screen.
    auto sheet = screen("sheet");
    // A medium sheet starts at half the window height and adds a grabber control.
    sheet->setSheetDetent(ui::SheetDetent::medium);
    sheet->setPrefersGrabberVisible(true);
    ui::ViewController* s = c->present(std::move(sheet), true);
    // Only the sheet logs: the countdown beneath stays on screen.
    EXPECT_EQ(take(), (Log{"sheet.load", "sheet.willAppear", "sheet.didAppear"}));
    EXPECT_NE(ui::findControl(&window, "sheetGrabber"), nullptr);
    EXPECT_EQ(s->view()->geometry().top(), window.height() / 2) << "medium height";
    EXPECT_EQ(ui::topViewController(start), s);

    // Dismissing from the bottom takes everything above with it; the screen beneath comes back.
    bool dismissed = false;
    // Dismissing from start, the lowest presenter, closes the sheet and the countdown together;
    // all will-calls come before all did-calls.
    start->dismiss(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Log{"sheet.willDisappear", "countdown.willDisappear", "start.willAppear", "sheet.didDisappear",
                           "countdown.didDisappear", "start.didAppear"}));
    EXPECT_EQ(start->presentedViewController(), nullptr);
    EXPECT_EQ(ui::topViewController(start), start);
    // With nothing presented, the completion must not run.
    start->dismiss(true, [&] { ADD_FAILURE() << "nothing to dismiss"; });
}

TEST_F(ScreensTest, AlertActionsAreTappedByTitleAndRunAfterTheAlertIsGone) {
    window.setRootViewController(screen("root"));
    window.makeKeyAndVisible();
    auto* root = window.rootViewController();
    take();
    auto alert = std::make_unique<ui::AlertController>("Restore Last Workout?", "It was not finished.");
    std::vector<std::string> ran;
    // Inside the handler the alert is already gone from the root, so handlers run after the
    // dismissal.
    alert->addAction("Discard", ui::AlertController::ActionStyle::destructive, [&] {
        ran.push_back("discard");
        EXPECT_EQ(root->presentedViewController(), nullptr);
    });
    alert->addAction("Restore", ui::AlertController::ActionStyle::defaultStyle, [&] { ran.push_back("restore"); });
    // A cancel action with no handler still closes the alert.
    alert->addAction("ok", ui::AlertController::ActionStyle::cancel);
    // present returns the base type, so the alert is cast back to reach its action calls.
    auto* a = static_cast<ui::AlertController*>(root->present(std::move(alert), true));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(take().empty()) << "an alert leaves the screen beneath on screen";
    EXPECT_EQ(ui::text(ui::findControl(&window, "alertTitle")), "Restore Last Workout?");
    EXPECT_EQ(a->actionTitles(), (QStringList{"Discard", "Restore", "ok"}));
    // An unknown title runs nothing and returns false.
    EXPECT_FALSE(a->tapAction("Nope"));
    // Only the tapped action's handler runs.
    EXPECT_TRUE(a->tapAction("Discard"));
    EXPECT_EQ(ran, (std::vector<std::string>{"discard"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ScreensTest, SeguesByIdentifierPrepareThenShow) {
    // A local subclass, so the segues registered for it are tied to this type.
    class StartScreen : public Screen {
    public:
        using Screen::Screen;
    };
    // The factories log into the fixture's log through this reference.
    Log& l = log;
    ui::ViewController::registerSegue<StartScreen>("startCountdownSegue", ui::SegueKind::present,
                                                   [&l] { return std::make_unique<Screen>("countdown", l); });
    ui::ViewController::registerSegue<StartScreen>("showGoals", ui::SegueKind::show,
                                                   [&l] { return std::make_unique<Screen>("goals", l); });
    auto nav = std::make_unique<ui::NavigationController>(std::make_unique<StartScreen>("start", log));
    auto* n = nav.get();
    window.setRootViewController(std::move(nav));
    window.makeKeyAndVisible();
    auto* start = n->topViewController();
    take();
    // An identifier never registered returns false and does nothing.
    EXPECT_FALSE(start->performSegue("unknownSegue"));
    EXPECT_TRUE(start->performSegue("showGoals"));
    // The prepare call is logged first, before the destination loads or appears.
    EXPECT_EQ(take().front(), "start.prepare:showGoals->goals");
    EXPECT_EQ(n->viewControllers().size(), 2u);
    // Popping the goals screen leaves start alone on top before the modal segue.
    n->popViewController(false);
    take();
    EXPECT_TRUE(start->performSegue("startCountdownSegue"));
    Log l2 = take();
    EXPECT_EQ(l2.front(), "start.prepare:startCountdownSegue->countdown");
    auto* countdown = start->presentedViewController();
    EXPECT_NE(countdown, nullptr);
    // A screen that already presents another cannot present a second one: the segue says so.
    EXPECT_FALSE(start->performSegue("startCountdownSegue"));
    EXPECT_EQ(start->presentedViewController(), countdown);
}

// The target accepts only "unwindHome" and records each unwind it is asked to run.
TEST_F(ScreensTest, UnwindRunsTheTargetsActionAndClosesEverythingAboveIt) {
    class Target : public Screen {
    public:
        using Screen::Screen;
        bool canPerformUnwindSegue(const QString& identifier) const override { return identifier == "unwindHome"; }
        void unwind(ui::Segue& segue, QObject*) override { unwound.push_back(segue.identifier().toStdString()); }
        std::vector<std::string> unwound;
    };
    auto home = std::make_unique<Target>("home", log);
    auto* target = home.get();
    auto nav = std::make_unique<ui::NavigationController>(std::move(home));
    auto* n = nav.get();
    window.setRootViewController(std::move(nav));
    window.makeKeyAndVisible();
    // Builds a chain: home, a pushed screen, a full-screen screen presented by it, and a
    // navigation stack presented over that.
    n->pushViewController(screen("pushed"), false);
    auto* pushed = n->topViewController();
    auto first = screen("first");
    first->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
    auto* f = pushed->present(std::move(first), false);
    auto sheetNav = std::make_unique<ui::NavigationController>(screen("sheet"));
    // The screen that starts the unwind is the root of the presented stack.
    auto* sheet = sheetNav->topViewController();
    f->present(std::move(sheetNav), false);
    take();

    // An identifier no screen accepts returns false and leaves every presentation in place.
    EXPECT_FALSE(sheet->performUnwindSegue("unknown"));
    EXPECT_NE(f->presentedViewController(), nullptr) << "an unknown unwind changes nothing";
    // The unwind reaches home through the presentations and the stack: it runs home's action,
    // closes both presentations, and pops the pushed screen.
    EXPECT_TRUE(sheet->performUnwindSegue("unwindHome", nullptr, false));
    EXPECT_EQ(target->unwound, (std::vector<std::string>{"unwindHome"}));
    EXPECT_EQ(pushed->presentedViewController(), nullptr);
    EXPECT_EQ(n->topViewController(), target);
    EXPECT_TRUE(target->isAppeared());
}

TEST_F(ScreensTest, StoryboardsByNameGiveTheirScenesOrNothing) {
    Log& l = log;
    // A storyboard pairs a factory for its initial screen with named factories for other scenes.
    ui::Storyboard::registerStoryboard(
        "PushUp", {[&l] { return std::make_unique<Screen>("PushUpNavigationController", l); },
                   {{"RestViewController", [&l] { return std::make_unique<Screen>("RestViewController", l); }}}});
    // A storyboard registered with nothing gives no initial screen.
    ui::Storyboard::registerStoryboard("Onboarding", {});
    // An unregistered name gives an empty optional.
    EXPECT_FALSE(ui::Storyboard::named("Missing").has_value());
    auto pushUp = ui::Storyboard::named("PushUp");
    ASSERT_TRUE(pushUp);
    EXPECT_EQ(dynamic_cast<Screen*>(pushUp->instantiateInitialViewController().get())->name(),
              "PushUpNavigationController");
    EXPECT_NE(pushUp->instantiate("RestViewController"), nullptr);
    // An unknown scene name gives null.
    EXPECT_EQ(pushUp->instantiate("Nope"), nullptr);
    EXPECT_EQ(ui::Storyboard::named("Onboarding")->instantiateInitialViewController(), nullptr);
}

TEST_F(ScreensTest, ChildScreensAppearWithTheirParentAndTopScreenWalksEveryContainer) {
    auto tabs = std::make_unique<ui::TabBarController>();
    auto* t = tabs.get();
    std::vector<std::unique_ptr<ui::ViewController>> screens;
    screens.push_back(std::make_unique<ui::NavigationController>(screen("stats")));
    screens.push_back(std::make_unique<ui::NavigationController>(screen("workout")));
    t->setViewControllers(std::move(screens));
    t->setSelectedIndex(1);
    // A navigation stack whose root is the tab controller, so the walk below passes through three
    // containers.
    auto root = std::make_unique<ui::NavigationController>(std::move(tabs));
    auto* r = root.get();
    window.setRootViewController(std::move(root));
    window.makeKeyAndVisible();
    auto* workout = static_cast<ui::NavigationController*>(t->viewControllers()[1])->topViewController();
    // The walk goes through the stack, the selected tab, and that tab's stack to its top screen.
    EXPECT_EQ(ui::topViewController(r), workout);
    take();
    // Added to a screen already on screen, the child loads and appears at once.
    ui::ViewController* rest = workout->addChild(screen("rest"));
    EXPECT_EQ(take(), (Log{"rest.load", "rest.willAppear", "rest.didAppear"}));
    // The removed child is handed back and kept until the end of the test; it disappears but is
    // not loaded again.
    auto removed = rest->removeFromParent();
    EXPECT_EQ(take(), (Log{"rest.willDisappear", "rest.didDisappear"}));
    EXPECT_TRUE(workout->children().empty());
    // A null start gives a null result.
    EXPECT_EQ(ui::topViewController(nullptr), nullptr);
}

TEST_F(ScreensTest, LayoutCallsFollowResizes) {
    class Counting : public ui::ViewController {
    public:
        // Counts each layout pass the screen is told about.
        void viewDidLayoutSubviews() override { ++layouts; }
        int layouts = 0;
    };
    auto s = std::make_unique<Counting>();
    auto* c = s.get();
    window.setRootViewController(std::move(s));
    window.makeKeyAndVisible();
    const int before = c->layouts;
    // A resize of the window lays the root screen out again and gives its view the new size.
    window.resize(400, 900);
    EXPECT_GT(c->layouts, before);
    EXPECT_EQ(c->view()->size(), QSize(400, 900));
}

}  // namespace

TEST_F(ScreensTest, AScreenLetGoKeepsItsViewUntilItIsDeleted) {
    // A screen's own widgets must outlive nothing but the screen: a container that goes before the screen's
    // deferred deletion does not take the screen's view with it.
    auto nav = std::make_unique<ui::NavigationController>(std::make_unique<Screen>("root", log));
    auto* n = nav.get();
    window.setRootViewController(std::move(nav));
    window.makeKeyAndVisible();
    n->pushViewController(std::make_unique<Screen>("pushed", log), false);
    // Both the view and the screen are watched, to tell when each is deleted.
    QPointer<QWidget> pushedView = n->topViewController()->view();
    QPointer<ui::ViewController> pushed = n->topViewController();
    // After a pop the view is detached from its parent and hidden, but still exists until the
    // screen itself is deleted.
    n->popViewController(false);
    ASSERT_FALSE(pushedView.isNull());
    EXPECT_EQ(pushedView->parentWidget(), nullptr);
    EXPECT_FALSE(pushedView->isVisible());
    // The stack is dropped while the popped screen still waits for deletion; its view must survive
    // that.
    window.setRootViewController(nullptr);  // the container goes first
    EXPECT_FALSE(pushedView.isNull());
    // Running pending deletions removes the screen and, with it, its view.
    ui::flushDeferredDeletes();
    EXPECT_TRUE(pushed.isNull());
    EXPECT_TRUE(pushedView.isNull());
}

// A screen whose destructor still speaks to a widget of its own view (a delegate let go, as the calendar does).
class ScreenThatLetsGoOfItsViews : public ui::ViewController {
public:
    explicit ScreenThatLetsGoOfItsViews(bool& viewsAliveAtTheEnd) : viewsAliveAtTheEnd_(viewsAliveAtTheEnd) {}
    // Records whether the label in its view still exists when the destructor runs; the QPointer
    // goes null once the label is deleted.
    ~ScreenThatLetsGoOfItsViews() override { viewsAliveAtTheEnd_ = !grid_.isNull(); }
    // The label is a child of the view, so it is deleted with the view.
    void viewDidLoad() override { grid_ = new QLabel(view()); }

private:
    bool& viewsAliveAtTheEnd_;
    QPointer<QLabel> grid_;
};

TEST_F(ScreensTest, APresentedScreensViewsOutliveItsDestructorWhenThePresenterGoes) {
    for (const bool inNavigation : {false, true}) {
        SCOPED_TRACE(inNavigation ? "in a navigation stack" : "alone");
        // Reset on each pass, so a destructor that never ran leaves it false and the check fails.
        bool viewsAlive = false;
        // A fresh root on each pass; the previous pass left the window without one.
        window.setRootViewController(screen("start"));
        window.makeKeyAndVisible();
        auto presented = std::make_unique<ScreenThatLetsGoOfItsViews>(viewsAlive);
        if (inNavigation) {
            // In the second pass the screen is presented inside a navigation stack.
            ASSERT_NE(window.rootViewController()->present(
                          std::make_unique<ui::NavigationController>(std::move(presented)), false),
                      nullptr);
        } else {
            ASSERT_NE(window.rootViewController()->present(std::move(presented), false), nullptr);
        }
        // Dropping the root takes its presented screen with it.
        window.setRootViewController(nullptr);
        // Runs the deferred deletions, so the presented screen's destructor runs before the check.
        ui::flushDeferredDeletes();
        EXPECT_TRUE(viewsAlive);
    }
}
