// The window as a desktop window: the keyboard (Tab within the front layer, Return and Space on buttons and rows,
// Return and Escape on alerts and sheets, the focus ring), the content scrolled as a whole in a window less tall
// than the screens need, the window placed back on a screen that is there, and the startup id's parts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Readability.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "ui/AlertController.h"
#include "ui/KeyboardFocus.h"
#include "ui/NavigationController.h"
#include "ui/PagedCollectionView.h"
#include "ui/TabBarController.h"
#include "ui/Testing.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "ui/WindowActivation.h"

namespace {

using Log = std::vector<std::string>;

// Two buttons, a list of three rows (the last holding a read-only field, made editable when its row is tapped,
// as the goals screen does) and a button at the very bottom of a tall column.
class KeysScreen : public ui::ViewController {
public:
    explicit KeysScreen(Log& log) : log_(log) {}
    QPushButton *first = nullptr, *second = nullptr, *bottom = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* field = nullptr;

protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        first = addButton(root, column, "first");
        second = addButton(root, column, "second");
        list = new QListWidget(root);
        list->setObjectName("rows");
        list->setFocusPolicy(Qt::NoFocus);  // as the screens' tables ask
        for (const char* row : {"row 0", "row 1"}) list->addItem(row);
        auto* fieldItem = new QListWidgetItem("value", list);
        fieldItem->setSizeHint(QSize(0, 40));
        field = new QLineEdit;
        field->setObjectName("valueField");
        field->setReadOnly(true);
        list->setItemWidget(fieldItem, field);
        QObject::connect(list, &QListWidget::clicked, list, [this](const QModelIndex& index) {
            log_.push_back("row " + std::to_string(index.row()));
            if (index.row() == 2) field->setReadOnly(false);
        });
        list->setFixedHeight(150);
        column->addWidget(list);
        column->addStretch(1);
        bottom = addButton(root, column, "bottom");
        setView(root);
    }

private:
    QPushButton* addButton(QWidget* root, QVBoxLayout* column, const char* name) {
        auto* b = new QPushButton(name, root);
        b->setObjectName(name);
        QObject::connect(b, &QPushButton::clicked, b, [this, name] { log_.push_back(std::string("click ") + name); });
        column->addWidget(b);
        return b;
    }
    Log& log_;
};

class KeyboardWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<KeysScreen>(log);
        screen = owned.get();
        window.setRootViewController(std::move(owned));
        window.makeKeyAndVisible();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        window.setFocus(Qt::OtherFocusReason);  // nothing of the screen has the keyboard yet
    }
    void TearDown() override { ui::flushDeferredDeletes(); }

    // A key pressed and let go where the focus is, as the desktop delivers it.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        const QString text = code == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(target, &press);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }
    std::string focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : std::string("(none)");
    }
    Log take() {
        Log out;
        out.swap(log);
        return out;
    }

    Log log;
    ui::Window window;
    KeysScreen* screen = nullptr;
};

TEST_F(KeyboardWindowTest, TabGoesRoundButtonsAndRowsAndReturnOrSpaceActs) {
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    // The list is one stop; the read-only field of its last row is reached from its row, not with Tab.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "rows", "bottom", "first"}));
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    ASSERT_EQ(focused(), "rows");
    key(Qt::Key_End);
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "valueField");
    EXPECT_EQ(take(), (Log{"row 2"})) << "a read-only field in a row that takes the focus taps its row";
    EXPECT_FALSE(screen->field->isReadOnly()) << "so it takes typing at once";

    screen->first->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(take(), (Log{"click first", "click first", "click first"}));

    // In the list the arrows move the row, Return and Space act on it.
    screen->list->setFocus(Qt::TabFocusReason);
    screen->list->setCurrentRow(0);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_EQ(take(), (Log{"row 1", "row 1"}));
    key(Qt::Key_Tab);
    EXPECT_NE(focused(), "rows") << "Tab leaves the list rather than walking its cells";
}

TEST_F(KeyboardWindowTest, TheRingMarksTheFocusWhileTheKeyboardIsInUse) {
    ui::KeyboardFocus& keys = window.keyboardFocus();
    EXPECT_TRUE(keys.ringRect().isEmpty()) << "no ring before a key";
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "first");
    const QRect button(screen->first->mapTo(&window, QPoint(0, 0)), screen->first->size());
    EXPECT_TRUE(keys.ringRect().contains(button)) << "around the focused button";
    EXPECT_LE(keys.ringRect().width(), button.width() + 8);

    // On a list, around its focused row only.
    screen->list->setFocus(Qt::TabFocusReason);
    screen->list->setCurrentRow(1);
    key(Qt::Key_Up);
    const QRect row = screen->list->visualItemRect(screen->list->item(0));
    const QRect rowInWindow(screen->list->viewport()->mapTo(&window, row.topLeft()), row.size());
    EXPECT_TRUE(keys.ringRect().contains(rowInWindow));
    EXPECT_LT(keys.ringRect().height(), screen->list->height());

    // A click puts the ring away until the next key.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(screen->second, &click);
    EXPECT_TRUE(keys.ringRect().isEmpty());
}

// The ring is the one mark of the focus: a focused button, on the screen or on an alert, draws itself as it does
// without the focus (the platform style's own focus box would sit faintly inside the ring), and the ring stands
// out from the alert's card around it.
TEST_F(KeyboardWindowTest, TheRingIsTheOnlyFocusMarkOnButtonsAndAlerts) {
    auto alert = std::make_unique<ui::AlertController>("Title", "Message");
    alert->addAction("Keep", ui::AlertController::ActionStyle::cancel);
    alert->addAction("Delete", ui::AlertController::ActionStyle::destructive);
    auto* shown = static_cast<ui::AlertController*>(screen->present(std::move(alert), false));
    ASSERT_NE(shown, nullptr);
    for (QPushButton* button : {screen->first, shown->actionButton("Keep"), shown->actionButton("Delete")}) {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->objectName().toStdString());
        QWidget* other =
            button == screen->first
                ? static_cast<QWidget*>(screen->second)
                : (button == shown->actionButton("Keep") ? shown->actionButton("Delete") : shown->actionButton("Keep"));
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage without = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        EXPECT_EQ(button->grab().toImage(), without) << "no second focus mark inside the ring";
        if (button == screen->first) screen->first->clearFocus();
    }
    // Keyboard in use on the alert: the ring is drawn round its button, in a colour far from the card's.
    shown->actionButton("Keep")->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    ui::KeyboardFocus& keys = window.keyboardFocus();
    ASSERT_FALSE(keys.ringRect().isEmpty());
    const QImage picture = window.grab().toImage();
    const QRect ring = keys.ringRect();
    const QColor edge = picture.pixelColor(ring.center().x(), ring.top() + 1);
    const QColor card(44, 44, 46);
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_GT(distance(edge, card), 200) << "the ring's top edge reads " << edge.name().toStdString();
    screen->dismiss(false);
    ui::flushDeferredDeletes();
}

// Scroll bars are thin wherever they are, and making them so leaves the screens' colours alone: a label that
// takes the window's white text, and one given its own colour, read on the dark window (an application-wide
// style sheet once drew them black on black).
TEST_F(KeyboardWindowTest, ScrollBarsAreThinAndTheScreensKeepTheirColours) {
    auto* plain = new QLabel(QStringLiteral("Weekly Stats"), screen->view());
    QFont big = plain->font();
    big.setPixelSize(30);
    big.setBold(true);
    plain->setFont(big);
    plain->setGeometry(10, 10, 300, 40);
    auto* coloured = new QLabel(QStringLiteral("TOTALS"), screen->view());
    coloured->setFont(big);
    QPalette caption = coloured->palette();
    caption.setColor(QPalette::WindowText, QColor(142, 142, 147));
    coloured->setPalette(caption);
    coloured->setGeometry(10, 60, 300, 40);
    plain->show();
    coloured->show();
    screen->list->addItems(QStringList(40, QStringLiteral("row")));
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    for (const QLabel* label : {plain, coloured}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(plimset::test::drawnText(picture, &window, label).contrast, 4.5);
    }
    QScrollBar* bar = screen->list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), 6);
}

TEST_F(KeyboardWindowTest, AlertsTakeReturnAndEscapeAndKeepTheKeyboardToThemselves) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, ui::AlertController::ActionStyle>> actions;
        int key;
        Log ran;
    };
    using Style = ui::AlertController::ActionStyle;
    const std::vector<Case> cases = {
        {"Return: the default action",
         {{"Cancel", Style::cancel}, {"Send Tip", Style::defaultStyle}},
         Qt::Key_Return,
         {"Send Tip"}},
        {"Escape: the cancel action",
         {{"Cancel", Style::cancel}, {"Send Tip", Style::defaultStyle}},
         Qt::Key_Escape,
         {"Cancel"}},
        {"Escape: the only action", {{"OK", Style::defaultStyle}}, Qt::Key_Escape, {"OK"}},
        {"Return: the focused Cancel, never the destructive action",
         {{"Delete", Style::destructive}, {"Cancel", Style::cancel}},
         Qt::Key_Return,
         {"Cancel"}},
        {"Escape: no cancel, no single action",
         {{"Delete", Style::destructive}, {"Keep", Style::defaultStyle}},
         Qt::Key_Escape,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->first->setFocus(Qt::TabFocusReason);
        Log ran;
        auto alert = std::make_unique<ui::AlertController>("Title", "Message");
        for (const auto& [title, style] : c.actions) {
            alert->addAction(title, style, [&ran, title = std::string(title)] { ran.push_back(title); });
        }
        auto* shown = static_cast<ui::AlertController*>(screen->present(std::move(alert), false));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->view()->isAncestorOf(QApplication::focusWidget())) << "the alert takes the keyboard";
        // Tab stays among the alert's buttons, never reaching the screen it covers.
        for (std::size_t i = 0; i < c.actions.size() + 1; ++i) {
            key(Qt::Key_Tab);
            EXPECT_TRUE(shown->view()->isAncestorOf(QApplication::focusWidget())) << focused();
        }
        shown->preferredButton()->setFocus();
        key(c.key);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(take(), Log{}) << "nothing beneath the alert acted";
        if (screen->presentedViewController()) screen->dismiss(false);
        ui::flushDeferredDeletes();
    }
}

TEST_F(KeyboardWindowTest, EscapeClosesASheetAndTheFocusComesBack) {
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), screen->second);
    auto sheet = std::make_unique<KeysScreen>(log);
    sheet->setModalPresentationStyle(ui::PresentationStyle::pageSheet);
    auto* shown = static_cast<KeysScreen*>(screen->present(std::move(sheet), false));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(focused(), "first");
    EXPECT_EQ(QApplication::focusWidget(), shown->first) << "the sheet's first control, not the screen's";
    key(Qt::Key_Escape);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), screen->second) << "back on the control that had it";
    EXPECT_FALSE(window.keyboardFocus().ringRect().isEmpty()) << "with its ring";

    // With nothing focused before, the first control of the screen takes it.
    window.setFocus(Qt::OtherFocusReason);
    auto alert = std::make_unique<ui::AlertController>("Title", "Message");
    alert->addAction("OK", ui::AlertController::ActionStyle::defaultStyle);
    ASSERT_NE(screen->present(std::move(alert), false), nullptr);
    key(Qt::Key_Return);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), screen->first);
    ui::flushDeferredDeletes();
}

// Buttons made in another order than they are seen: "bottom" first, then "right", "left" and "delete" (marked
// destructive), laid out as a row of "delete", "left" and "right" above "bottom".
class ScrambledScreen : public ui::ViewController {
protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* bottom = make(root, "bottom");
        auto* right = make(root, "right");
        auto* left = make(root, "left");
        auto* destroy = make(root, "delete");
        ui::KeyboardFocus::setDestructive(*destroy);
        auto* column = new QVBoxLayout(root);
        auto* row = new QHBoxLayout;
        for (QPushButton* b : {destroy, left, right}) row->addWidget(b);
        column->addLayout(row);
        column->addStretch(1);
        column->addWidget(bottom);
        setView(root);
    }

private:
    static QPushButton* make(QWidget* root, const char* name) {
        auto* b = new QPushButton(name, root);
        b->setObjectName(name);
        return b;
    }
};

// One button, "open".
class OpenScreen : public ui::ViewController {
public:
    QPushButton* button() {
        view();
        return open_;
    }

protected:
    void loadView() override {
        auto* root = new QWidget;
        open_ = new QPushButton("open", root);
        open_->setObjectName("open");
        (new QVBoxLayout(root))->addWidget(open_);
        setView(root);
    }

private:
    QPushButton* open_ = nullptr;
};

// Tabs round a navigation (a screen with one button, "open") and a scrambled screen, in a window of their own.
class KeyboardContainersTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto root = std::make_unique<OpenScreen>();
        root->setTitle("Root");
        open = root->button();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
        navigation_ = navigation.get();
        auto tabs = std::make_unique<ui::TabBarController>();
        tabs_ = tabs.get();
        std::vector<std::unique_ptr<ui::ViewController>> screens;
        screens.push_back(std::move(navigation));
        screens.push_back(std::make_unique<ScrambledScreen>());
        screens[0]->setTitle("First");
        screens[1]->setTitle("Second");
        tabs->setViewControllers(std::move(screens));
        window.setRootViewController(std::move(tabs));
        window.makeKeyAndVisible();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    void TearDown() override { ui::flushDeferredDeletes(); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(target, &press);
        QApplication::processEvents();
    }
    std::string focused() const {
        QWidget* w = QApplication::focusWidget();
        return w == &window ? std::string("(window)") : w ? w->objectName().toStdString() : std::string("(none)");
    }
    std::vector<std::string> tabRound(int keys) {
        std::vector<std::string> order;
        for (int i = 0; i < keys; ++i) {
            key(Qt::Key_Tab);
            order.push_back(focused());
        }
        return order;
    }
    void click() {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
    }
    // A change of page, and the control that should have the focus after it.
    struct PageChange {
        const char* what;
        std::function<void()> change;
        bool keyboard;  // the keyboard in use; else a click comes before the change
        std::string expected;
    };
    // From the first tab's root, its button focused with the keyboard in use (and a click after, for a change
    // made after a click), makes the change; then where the focus is, and the ring shown only for the keyboard.
    void expectFocusAfter(const PageChange& c) {
        tabs_->setSelectedIndex(0);
        navigation_->popToRootViewController(false);
        QApplication::processEvents();
        open->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Shift);  // the keyboard in use
        if (!c.keyboard) click();
        c.change();
        QApplication::processEvents();
        EXPECT_EQ(focused(), c.expected);
        EXPECT_EQ(window.keyboardFocus().ringRect().isEmpty(), !c.keyboard);
    }

    ui::Window window;
    ui::TabBarController* tabs_ = nullptr;
    ui::NavigationController* navigation_ = nullptr;
    QPushButton* open = nullptr;
};

// Tab goes through the shown screen's controls as they are seen, whatever order they were made in, and the tab
// bar (made before any screen's controls) comes last; each control once a round. No control has the focus when
// the window first shows.
TEST_F(KeyboardContainersTest, TabFollowsWhatIsSeenWithTheTabBarLast) {
    EXPECT_EQ(focused(), "(window)") << "nothing has the focus at first";
    EXPECT_EQ(tabRound(4), (std::vector<std::string>{"open", "tabBarItem0", "tabBarItem1", "open"}));

    navigation_->pushViewController(std::make_unique<ScrambledScreen>(), false);
    QApplication::processEvents();
    EXPECT_EQ(focused(), "navigationBackButton") << "the pushed page's first control";
    const std::vector<std::string> round = {
        "delete", "left", "right", "bottom", "tabBarItem0", "tabBarItem1", "navigationBackButton"};
    EXPECT_EQ(tabRound(7), round);
    std::vector<std::string> back;
    for (int i = 0; i < 7; ++i) {
        key(Qt::Key_Backtab);
        back.push_back(focused());
    }
    EXPECT_EQ(back, (std::vector<std::string>{"tabBarItem1", "tabBarItem0", "bottom", "right", "left", "delete",
                                              "navigationBackButton"}));
}

// A container that shows another page in place of the one with the focus gives the focus to its first control,
// never a destructive one, while the keyboard is in use; after a click, to no control. A focus elsewhere (on the
// tab bar) stays.
TEST_F(KeyboardContainersTest, ANewPageTakesTheFocusOnItsFirstControlThatDestroysNothing) {
    const std::vector<PageChange> cases = {
        {"another tab, its first control destructive", [this] { tabs_->setSelectedIndex(1); }, true, "left"},
        {"a pushed page", [this] { navigation_->pushViewController(std::make_unique<ScrambledScreen>(), false); }, true,
         "navigationBackButton"},
        {"another tab after a click", [this] { tabs_->setSelectedIndex(1); }, false, "(window)"},
    };
    for (const PageChange& c : cases) {
        SCOPED_TRACE(c.what);
        expectFocusAfter(c);
    }

    // Return on the back button: the page goes and with it the button, and the root's first control has the focus.
    tabs_->setSelectedIndex(0);
    QApplication::processEvents();
    open->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Shift);
    navigation_->pushViewController(std::make_unique<ScrambledScreen>(), false);
    QApplication::processEvents();
    ASSERT_EQ(focused(), "navigationBackButton");
    key(Qt::Key_Return);
    EXPECT_EQ(navigation_->viewControllers().size(), 1u);
    EXPECT_EQ(focused(), "open");

    // Switching tabs from the tab bar leaves the focus on it.
    tabs_->tabButton(1)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(tabs_->selectedIndex(), 1);
    EXPECT_EQ(focused(), "tabBarItem1");
    ui::flushDeferredDeletes();
}

// A sheet over the tabs: its controls where the tab bar lies beneath it are in view, and their ring is whole. The
// bars of a layer beneath cover nothing of the sheet.
TEST_F(KeyboardContainersTest, TheBarsBeneathASheetCoverNothingOfIt) {
    auto sheet = std::make_unique<ScrambledScreen>();
    sheet->setModalPresentationStyle(ui::PresentationStyle::pageSheet);
    ui::ViewController* shown = tabs_->present(std::move(sheet), false);
    ASSERT_NE(shown, nullptr);
    QApplication::processEvents();
    auto* bottom = shown->view()->findChild<QPushButton*>("bottom");
    ASSERT_NE(bottom, nullptr);
    const QRect at(bottom->mapTo(&window, QPoint(0, 0)), bottom->size());
    const QRect bar(tabs_->tabButton(0)->mapTo(&window, QPoint(0, 0)), tabs_->tabButton(0)->size());
    ASSERT_GT(at.bottom(), bar.top()) << "the sheet's bottom button lies where the tab bar is beneath";
    for (int i = 0; i < 4 && focused() != "bottom"; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "bottom");
    EXPECT_EQ(ui::KeyboardFocus::visibleArea(bottom), at);
    EXPECT_TRUE(window.keyboardFocus().ringRect().contains(at)) << "the ring round the whole button";
    shown->dismiss(false);
    ui::flushDeferredDeletes();
}

// A page with a button above a field (a message entry); it may put the focus on its field as it appears.
class FieldScreen : public ui::ViewController {
public:
    enum class Focus { none, willAppear, didAppear };
    explicit FieldScreen(Focus focus) : focus_(focus) { setTitle("Message"); }
    QLineEdit* field = nullptr;

protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        auto* above = new QPushButton("above", root);
        above->setObjectName("above");
        column->addWidget(above);
        field = new QLineEdit(root);
        field->setObjectName("messageField");
        column->addWidget(field);
        column->addStretch(1);
        setView(root);
    }
    void viewWillAppear(bool) override {
        if (focus_ == Focus::willAppear) field->setFocus();
    }
    void viewDidAppear(bool) override {
        if (focus_ == Focus::didAppear) field->setFocus();
    }

private:
    Focus focus_;
};

// A page that a container shows and that puts the focus on one of its controls as it appears keeps it, whether
// the page came after a click or by the keyboard, and what is typed next lands there; a page that focuses nothing
// still gets the container's first control that destroys nothing (the keyboard) or none (a click).
TEST_F(KeyboardContainersTest, APageThatFocusesAControlAsItAppearsKeepsTheFocus) {
    using Focus = FieldScreen::Focus;
    // The second tab focuses its field as it appears.
    auto tabs = std::make_unique<ui::TabBarController>();
    std::vector<std::unique_ptr<ui::ViewController>> screens;
    auto root = std::make_unique<OpenScreen>();
    root->setTitle("Root");
    open = root->button();
    auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
    navigation_ = navigation.get();
    screens.push_back(std::move(navigation));
    screens.push_back(std::make_unique<FieldScreen>(Focus::didAppear));
    tabs->setViewControllers(std::move(screens));
    tabs_ = tabs.get();
    window.setRootViewController(std::move(tabs));
    QApplication::processEvents();

    const auto push = [this](Focus focus) {
        return [this, focus] { navigation_->pushViewController(std::make_unique<FieldScreen>(focus), false); };
    };
    const std::vector<PageChange> cases = {
        {"a pushed page that focuses its field as it has appeared, by the keyboard", push(Focus::didAppear), true,
         "messageField"},
        {"the same after a click", push(Focus::didAppear), false, "messageField"},
        {"a pushed page that focuses its field as it is about to appear", push(Focus::willAppear), true,
         "messageField"},
        {"another tab that focuses its field, after a click", [this] { tabs_->setSelectedIndex(1); }, false,
         "messageField"},
        {"a pushed page that focuses nothing, by the keyboard", push(Focus::none), true, "navigationBackButton"},
        {"the same after a click", push(Focus::none), false, "(window)"},
    };
    for (const PageChange& c : cases) {
        SCOPED_TRACE(c.what);
        expectFocusAfter(c);
        if (c.expected != "messageField") continue;
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(QApplication::focusWidget(), &typed);
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_TRUE(field && field->text() == QStringLiteral("a")) << "typing lands in the field";
    }
    ui::flushDeferredDeletes();
}

// Going back by keys, the focus returns to the control that opened the page, whether the page still held the focus
// as it went or let it go first (a field ending its editing on Return); after a click, to no control.
TEST_F(KeyboardContainersTest, GoingBackByKeysReturnsTheFocusToTheControlThatOpenedThePage) {
    auto root = std::make_unique<ScrambledScreen>();
    root->setTitle("Root");
    auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
    navigation_ = navigation.get();
    window.setRootViewController(std::move(navigation));
    QApplication::processEvents();
    struct Case {
        const char* what;
        bool fieldLetsGo;
        bool keyboard;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the page holds the focus as it goes", false, true, "right"},
        {"the page's field lets the focus go first", true, true, "right"},
        {"after a click", false, false, "(window)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* right = ui::findControl(navigation_->topViewController()->view(), "right");
        ASSERT_NE(right, nullptr);
        right->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Shift);  // the keyboard in use
        navigation_->pushViewController(std::make_unique<FieldScreen>(FieldScreen::Focus::didAppear), false);
        QApplication::processEvents();
        ASSERT_EQ(focused(), "messageField");
        if (!c.keyboard) click();
        if (c.fieldLetsGo) QApplication::focusWidget()->clearFocus();
        navigation_->popViewController(false);
        QApplication::processEvents();
        EXPECT_EQ(focused(), c.expected);
    }
    ui::flushDeferredDeletes();
}

// Going back by keys with the focus on the tab bar beside the page: the focus goes to the control that opened the
// page, by Escape as by Alt+Left, with its ring. The tab in view chosen again from the tab bar goes back to its
// first page too, and leaves the focus on the tab bar, as switching tabs from it does.
TEST_F(KeyboardContainersTest, GoingBackByKeysFromTheTabBarReturnsTheFocusToTheControlThatOpenedThePage) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "open"},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, "open"},
        {"the tab in view chosen again", Qt::Key_Return, Qt::NoModifier, "tabBarItem0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Shift);  // the keyboard in use
        navigation_->pushViewController(std::make_unique<ScrambledScreen>(), false);
        QApplication::processEvents();
        tabs_->tabButton(0)->setFocus(Qt::TabFocusReason);
        key(c.key, c.modifiers);
        ui::flushDeferredDeletes();
        ASSERT_EQ(navigation_->viewControllers().size(), 1u) << "back on the first page";
        EXPECT_EQ(focused(), c.expected);
        EXPECT_FALSE(window.keyboardFocus().ringRect().isEmpty()) << "with its ring";
    }
}

// Pages (a day each) whose content is taller than the page: a scroll area with a button at the top of it.
class ScrollingPage : public ui::CollectionCell {
public:
    ScrollingPage() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(this);
        area->setObjectName("pageScrollArea");
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* inner = new QVBoxLayout(content);
        auto* button = new QPushButton("on the page", content);
        button->setObjectName("pageButton");
        inner->addWidget(button);
        auto* tall = new QWidget(content);
        tall->setMinimumHeight(2000);
        inner->addWidget(tall);
        area->setWidget(content);
        column->addWidget(area);
    }
    QScrollArea* area = nullptr;
};

class PagesScreen : public ui::ViewController, public ui::PagedCollectionDataSource {
public:
    ui::PagedCollectionView* pages = nullptr;
    int numberOfItems(ui::PagedCollectionView&) override { return 3; }
    ui::CollectionCell* cellForItem(ui::PagedCollectionView& view, int) override {
        return view.dequeueCell(QStringLiteral("page"));
    }

protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        pages = new ui::PagedCollectionView(root);
        pages->setObjectName("pages");
        pages->registerCell(QStringLiteral("page"), [] { return new ScrollingPage; });
        pages->setDataSource(this);
        column->addWidget(pages);
        setView(root);
    }
};

// The pages are one Tab stop: the page's own scroll area is no second stop ringing the same area; the pager's keys
// turn the pages (Left, Right) and scroll the page in view (Down, End, Home), and a control on the page stays a stop.
// A segmented control (checkable buttons of an exclusive group) is one stop, at its chosen segment, both ways
// round; the arrows move to the segment beside and choose it.
TEST_F(KeyboardWindowTest, ASegmentedControlIsOneStopAtItsChosenSegment) {
    auto* segments = new QWidget(screen->view());
    auto* row = new QHBoxLayout(segments);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    for (const char* name : {"week", "month", "year"}) {
        auto* segment = new QPushButton(name, segments);
        segment->setObjectName(name);
        segment->setCheckable(true);
        group->addButton(segment);
        row->addWidget(segment);
    }
    segments->findChild<QPushButton*>("month")->setChecked(true);
    static_cast<QVBoxLayout*>(screen->view()->layout())->insertWidget(2, segments);
    segments->show();
    QApplication::processEvents();
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "month", "rows", "bottom"}));
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "month") << "Shift+Tab comes back onto the chosen segment, not the last";
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "year");
    EXPECT_TRUE(segments->findChild<QPushButton*>("year")->isChecked()) << "the arrow chooses";
    key(Qt::Key_Tab);
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "year") << "the stop follows the choice";
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), "week");
    EXPECT_TRUE(segments->findChild<QPushButton*>("week")->isChecked());
}

TEST_F(KeyboardWindowTest, PagesThatScrollAreOneStop) {
    auto owned = std::make_unique<PagesScreen>();
    PagesScreen* paged = owned.get();
    window.setRootViewController(std::move(owned));
    QApplication::processEvents();
    window.setFocus(Qt::OtherFocusReason);
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"pages", "pageButton", "pages"}));

    auto* page = dynamic_cast<ScrollingPage*>(paged->pages->cellForItem(0));
    ASSERT_NE(page, nullptr);
    QScrollBar* bar = page->area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    key(Qt::Key_Down);
    EXPECT_GT(bar->value(), 0) << "Down scrolls the page in view";
    key(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    key(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    key(Qt::Key_Right);
    EXPECT_EQ(paged->pages->currentItem(), 1) << "Right turns the page";
    EXPECT_EQ(focused(), "pages");
    auto* next = dynamic_cast<ScrollingPage*>(paged->pages->cellForItem(1));
    ASSERT_NE(next, nullptr);
    key(Qt::Key_PageDown);
    EXPECT_GT(next->area->verticalScrollBar()->value(), 0) << "the keys scroll the page now in view";
    paged->pages->setDataSource(nullptr);
    ui::flushDeferredDeletes();
}

// A view a screen lays over its own controls and marks as keeping the keyboard (a rest over the workout) is a
// layer of its own: it takes the focus when it shows, Tab goes round its controls only, an alert over it gives the
// focus back to it, and when it hides the focus comes back to the screen's control that had it.
TEST_F(KeyboardWindowTest, AnOverlayThatKeepsTheKeyboardIsALayerOfItsOwn) {
    QWidget* root = screen->view();
    auto* overlay = new QWidget(root);
    overlay->setObjectName("overlay");
    overlay->setGeometry(root->rect());
    auto* column = new QVBoxLayout(overlay);
    QPushButton* buttons[2] = {};
    for (int i = 0; i < 2; ++i) {
        buttons[i] = new QPushButton(QString("over %1").arg(i), overlay);
        buttons[i]->setObjectName(QString("over%1").arg(i));
        column->addWidget(buttons[i]);
    }
    overlay->hide();
    ui::KeyboardFocus::setKeepsKeyboard(*overlay);
    screen->second->setFocus(Qt::TabFocusReason);

    overlay->show();
    overlay->raise();
    EXPECT_EQ(focused(), "over0") << "the overlay takes the focus from the control it covers";
    EXPECT_EQ(window.frontLayer(), overlay);
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"over1", "over0", "over1", "over0"}));
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "over1");

    auto alert = std::make_unique<ui::AlertController>("Title", "Message");
    alert->addAction("OK", ui::AlertController::ActionStyle::defaultStyle);
    auto* shown = static_cast<ui::AlertController*>(screen->present(std::move(alert), false));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->view()->isAncestorOf(QApplication::focusWidget()));
    key(Qt::Key_Escape);
    EXPECT_EQ(focused(), "over1") << "back from the alert to the overlay's control";

    overlay->hide();
    EXPECT_EQ(QApplication::focusWidget(), screen->second) << "back to the control the overlay covered";
    EXPECT_EQ(window.frontLayer(), root);
    EXPECT_EQ(take(), Log{}) << "nothing beneath acted";
    ui::flushDeferredDeletes();
}

TEST_F(KeyboardWindowTest, TheScreensTakeTheWindowAsItIsDownToItsSmallestSize) {
    const auto inView = [&](QWidget* w) {
        return window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    };
    struct Case {
        const char* name;
        QSize asked;
        QSize shown;
    };
    const std::vector<Case> cases = {
        {"the default size", {390, 844}, {390, 844}},
        // What a 1366x768 screen leaves under a title bar and a panel.
        {"a laptop's screen", {390, 680}, {390, 680}},
        {"below the smallest", {300, 400}, ui::Window::minimumSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.asked);
        QApplication::processEvents();
        EXPECT_EQ(window.size(), c.shown);
        EXPECT_EQ(screen->view()->geometry(), window.rect()) << "the screen is laid out in the window, not beyond";
        EXPECT_TRUE(inView(screen->first));
        EXPECT_TRUE(inView(screen->bottom));
        // Nothing scrolls the window as a whole: the wheel and the keyboard's focus leave the screen in place.
        QWheelEvent down(QPointF(100, 300), QPointF(100, 300), QPoint(), QPoint(0, -120 * 10), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&window, &down);
        screen->bottom->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(screen->view()->geometry(), window.rect());
    }
}

// A list as the settings build theirs: a header, rows that act, a row holding only its switch, a row holding
// segments, a footer, then rows enough to scroll, and a button after the list.
class SettingsLikeScreen : public ui::ViewController {
public:
    explicit SettingsLikeScreen(Log& log) : log_(log) {}
    QListWidget* list = nullptr;
    QCheckBox* toggle = nullptr;
    QPushButton *segmentA = nullptr, *segmentB = nullptr, *after = nullptr;

protected:
    void loadView() override {
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        list = new QListWidget(root);
        list->setObjectName("settings");
        list->setFocusPolicy(Qt::NoFocus);
        const auto caption = [this](const char* text) { (new QListWidgetItem(text, list))->setFlags(Qt::NoItemFlags); };
        caption("HEADER");
        list->addItem("Voice");
        auto* switchItem = new QListWidgetItem(list);
        switchItem->setFlags(Qt::ItemIsEnabled);  // the row only holds its switch
        switchItem->setSizeHint(QSize(0, 40));
        toggle = new QCheckBox("Countdown");
        toggle->setObjectName("toggle");
        list->setItemWidget(switchItem, toggle);
        QObject::connect(toggle, &QCheckBox::toggled, toggle, [this](bool on) { log_.push_back(on ? "on" : "off"); });
        auto* segmentItem = new QListWidgetItem(list);
        segmentItem->setFlags(Qt::ItemIsEnabled);
        segmentItem->setSizeHint(QSize(0, 40));
        auto* segments = new QWidget;
        auto* row = new QHBoxLayout(segments);
        segmentA = new QPushButton("A", segments);
        segmentA->setObjectName("segmentA");
        segmentB = new QPushButton("B", segments);
        segmentB->setObjectName("segmentB");
        row->addWidget(segmentA);
        row->addWidget(segmentB);
        list->setItemWidget(segmentItem, segments);
        caption("FOOTER");
        for (int i = 0; i < 30; ++i) list->addItem(QString("Row %1").arg(i));
        QObject::connect(list, &QListWidget::clicked, list, [this](const QModelIndex& index) {
            log_.push_back("row " + list->item(index.row())->text().toStdString());
        });
        column->addWidget(list, 1);
        after = new QPushButton("after", root);
        after->setObjectName("after");
        column->addWidget(after);
        setView(root);
    }

private:
    Log& log_;
};

class KeyboardListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<SettingsLikeScreen>(log);
        screen = owned.get();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(owned));
        navigation_ = navigation.get();
        window.setRootViewController(std::move(navigation));
        window.makeKeyAndVisible();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
        window.setFocus(Qt::OtherFocusReason);
    }
    void TearDown() override { ui::flushDeferredDeletes(); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        const QString text = code == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(target, &press);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }
    std::string focused() const {
        QWidget* w = QApplication::focusWidget();
        return w == &window ? std::string("(window)") : w ? w->objectName().toStdString() : std::string("(none)");
    }
    std::string row() const {
        return screen->list->currentItem() ? screen->list->currentItem()->text().toStdString() : "";
    }
    QRect inWindow(const QWidget* w, QRect r) const { return {w->mapTo(&window, r.topLeft()), r.size()}; }

    Log log;
    ui::Window window;
    SettingsLikeScreen* screen = nullptr;
    ui::NavigationController* navigation_ = nullptr;
};

// The list is one stop. Up and Down move among the rows that act (never onto a header or footer), Right goes onto
// a row's own controls and Left comes back, Up and Down from a control go on to the next row; Return and Space act
// on a row as a click, and on a row that only holds its switch they toggle the switch.
TEST_F(KeyboardListTest, TheRowsOfAListAreReachedAndActedOnByKeys) {
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"settings", "after", "settings"})) << "the rows' controls are no stops";
    EXPECT_EQ(row(), "Voice") << "the first row that acts, not the header";
    key(Qt::Key_Return);
    EXPECT_EQ(log, (Log{"row Voice"}));
    log.clear();

    key(Qt::Key_Down);
    EXPECT_EQ(screen->list->currentRow(), 2) << "the switch's row";
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    EXPECT_EQ(log, (Log{"on", "off"})) << "the key acts on the row's one switch";
    log.clear();

    key(Qt::Key_Down);
    EXPECT_EQ(screen->list->currentRow(), 3) << "the segments' row";
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "segmentA");
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "segmentB");
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), "settings") << "Left from the first control comes back to the row";
    EXPECT_EQ(screen->list->currentRow(), 3);
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "settings");
    EXPECT_EQ(row(), "Row 0") << "Down from a control goes on to the next row that acts, past the footer";
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(row(), "Voice") << "the top row that acts stays the top";
    EXPECT_EQ(log, Log{}) << "moving acts on nothing";

    // Far down, the row with the keyboard is scrolled into view and the ring is on it, inside the list.
    key(Qt::Key_End);
    EXPECT_EQ(row(), "Row 29");
    const QRect viewport = inWindow(screen->list->viewport(), screen->list->viewport()->rect());
    const QRect last = inWindow(screen->list->viewport(), screen->list->visualItemRect(screen->list->currentItem()));
    EXPECT_TRUE(viewport.contains(last));
    const QRect ring = window.keyboardFocus().ringRect();
    EXPECT_TRUE(ring.intersects(last));
    EXPECT_TRUE(viewport.contains(ring)) << "the ring never draws past the list";
}

// A row's segmented control (an exclusive group, the first segment chosen): Right goes onto it and on to each
// segment, choosing it as it goes, Left back to the first and then to the row.
TEST_F(KeyboardListTest, TheArrowsMoveAmongARowsSegmentsAndChoose) {
    auto* group = new QButtonGroup(screen->segmentA->parentWidget());
    group->setExclusive(true);
    for (QPushButton* segment : {screen->segmentA, screen->segmentB}) {
        segment->setCheckable(true);
        group->addButton(segment);
    }
    screen->segmentA->setChecked(true);
    key(Qt::Key_Tab);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(screen->list->currentRow(), 3) << "the segments' row";
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "segmentA");
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "segmentB") << "the other segment, though the toolkit leaves Tab only on the focused one";
    EXPECT_TRUE(screen->segmentB->isChecked());
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), "segmentA");
    EXPECT_TRUE(screen->segmentA->isChecked());
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), "settings");
    EXPECT_EQ(screen->list->currentRow(), 3);
}

// A list of rows that do nothing and does not scroll, and a scroll area that does not scroll, are no stops.
TEST_F(KeyboardListTest, ListsAndScrollAreasThatNeitherActNorScrollAreNoStops) {
    auto* idle = new QListWidget(screen->view());
    idle->setObjectName("idle");
    (new QListWidgetItem("caption", idle))->setFlags(Qt::NoItemFlags);
    idle->setGeometry(0, 0, 200, 100);
    auto* area = new QScrollArea(screen->view());
    area->setObjectName("still");
    area->setWidget(new QLabel("short"));
    area->setGeometry(0, 100, 200, 100);
    idle->show();
    area->show();
    QApplication::processEvents();
    EXPECT_FALSE(ui::KeyboardFocus::takesTabFocus(idle));
    EXPECT_FALSE(ui::KeyboardFocus::takesTabFocus(area));
    auto* tall = new QLabel("tall");
    tall->setMinimumHeight(1000);
    area->setWidget(tall);
    QApplication::processEvents();
    EXPECT_TRUE(ui::KeyboardFocus::takesTabFocus(area)) << "once it scrolls";
}

// A control that takes the focus below what a scroll area shows is scrolled into view, and its ring stays inside
// the scroll area's view: never over the bar beneath it.
TEST_F(KeyboardListTest, AControlTakingTheFocusIsScrolledIntoViewWithItsRingInside) {
    screen->list->hide();
    auto* area = new QScrollArea(screen->view());
    area->setObjectName("page");
    area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setFixedSize(300, 1200);
    auto* top = new QPushButton("top", content);
    top->setObjectName("top");
    top->setGeometry(10, 10, 100, 30);
    auto* low = new QPushButton("low", content);
    low->setObjectName("low");
    low->setGeometry(10, 1100, 100, 30);
    area->setWidget(content);
    static_cast<QVBoxLayout*>(screen->view()->layout())->insertWidget(0, area, 1);
    area->show();
    QApplication::processEvents();
    const QRect view = inWindow(area->viewport(), area->viewport()->rect());
    key(Qt::Key_Tab);  // the back button is hidden at the root: the first control of the page
    ASSERT_EQ(focused(), "top");
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "low");
    EXPECT_TRUE(view.contains(inWindow(low, low->rect()))) << "scrolled into view";
    EXPECT_TRUE(view.contains(window.keyboardFocus().ringRect())) << "the ring whole, inside the view";

    // A control half under the view's lower edge (a bar below): its ring is cut at the edge, not drawn over it.
    area->verticalScrollBar()->setValue(0);
    low->setGeometry(10, area->viewport()->height() - 10, 100, 30);
    window.keyboardFocus().follow();
    const QRect ring = window.keyboardFocus().ringRect();
    EXPECT_FALSE(ring.isEmpty());
    EXPECT_LE(ring.bottom(), view.bottom());
}

// A control whose page the keys scroll stays in view: Down and Page Down that a segmented control (as a range
// control at a page's top) leaves to the scroll area around it scroll the page only as far as its chosen segment
// stays in view with its ring, and Up and Page Up likewise from one lower down; from one in the middle of the page,
// the same keys scroll the page as far as they ask.
TEST_F(KeyboardListTest, AControlWhosePageTheKeysScrollStaysInView) {
    screen->list->hide();
    auto* area = new QScrollArea(screen->view());
    area->setObjectName("page");
    area->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setFixedSize(300, 3000);
    // Two segments side by side at `y`: Up and Down find no segment above or below and go on to the page.
    const auto segments = [content](const char* name, int y) {
        auto* group = new QButtonGroup(content);
        QPushButton* chosen = nullptr;
        for (int i = 0; i < 2; ++i) {
            auto* segment = new QPushButton(QStringLiteral("%1 %2").arg(name).arg(i), content);
            segment->setObjectName(QStringLiteral("%1%2").arg(name).arg(i));
            segment->setCheckable(true);
            segment->setGeometry(10 + 110 * i, y, 100, 30);
            group->addButton(segment);
            if (i == 0) chosen = segment;
        }
        chosen->setChecked(true);
        return chosen;
    };
    QPushButton* top = segments("top", 12);
    QPushButton* middle = segments("middle", 1500);
    QPushButton* low = segments("low", 2900);
    area->setWidget(content);
    static_cast<QVBoxLayout*>(screen->view()->layout())->insertWidget(0, area, 1);
    area->show();
    QApplication::processEvents();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2000);
    const QRect view = inWindow(area->viewport(), area->viewport()->rect());
    const auto shown = [&](QWidget* control) {
        const QRect ring = window.keyboardFocus().ringRect();
        return view.contains(inWindow(control, control->rect())) && !ring.isEmpty() && view.contains(ring);
    };
    struct Case {
        const char* what;
        QPushButton* control;
        int key;
    };
    const std::vector<Case> cases = {
        {"Down from the top", top, Qt::Key_Down},
        {"Page Down from the top", top, Qt::Key_PageDown},
        {"Up from the bottom", low, Qt::Key_Up},
        {"Page Up from the bottom", low, Qt::Key_PageUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key(Qt::Key_Shift);  // the keyboard in use
        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(shown(c.control));
        for (int i = 0; i < 5; ++i) {
            key(c.key);
            ASSERT_EQ(QApplication::focusWidget(), c.control);
            EXPECT_TRUE(shown(c.control)) << "after " << i + 1 << " keys, the page at " << bar->value();
        }
    }
    // In the middle (brought into view from below, at the view's top), the keys scroll as far as they ask while the
    // control stays in view.
    middle->setFocus(Qt::TabFocusReason);
    for (const int code : {Qt::Key_Up, Qt::Key_Down}) {
        const int before = bar->value();
        key(code);
        EXPECT_EQ(bar->value(), before + (code == Qt::Key_Down ? 1 : -1) * bar->singleStep());
        EXPECT_TRUE(shown(middle));
    }
}

// An alert or a sheet that closes gives the focus back to the control that opened it, with its ring: a button, a
// row's own switch (reached from its row, no Tab stop of its own), and a button disabled while the work it started
// waits for the alert's answer (the toolkit moves the focus on as it is disabled), which takes the focus back once
// it is enabled again, as a tip does while it is paid.
TEST_F(KeyboardListTest, AnAlertOrASheetThatClosesGivesTheFocusBackToTheControlThatOpenedIt) {
    auto* pay = new QPushButton("pay", screen->view());
    pay->setObjectName("pay");
    screen->view()->layout()->addWidget(pay);
    pay->show();
    QApplication::processEvents();
    std::function<void()> opens;  // what the opener's action does
    QObject::connect(screen->after, &QPushButton::clicked, screen->after, [&] { opens(); });
    QObject::connect(screen->toggle, &QCheckBox::toggled, screen->toggle, [&] { opens(); });
    QObject::connect(pay, &QPushButton::clicked, pay, [&] { opens(); });
    const auto alert = [this](const std::function<void()>& answered) {
        auto shown = std::make_unique<ui::AlertController>("Title", "Message");
        shown->addAction("Cancel", ui::AlertController::ActionStyle::cancel, answered);
        shown->addAction("OK", ui::AlertController::ActionStyle::defaultStyle, answered);
        screen->present(std::move(shown), false);
    };
    const auto sheet = [this] {
        auto shown = std::make_unique<OpenScreen>();
        shown->setModalPresentationStyle(ui::PresentationStyle::pageSheet);
        screen->present(std::move(shown), false);
    };
    struct Case {
        const char* what;
        QWidget* opener;
        int openKey;
        std::function<void()> opens;
        int closeKey;
    };
    const std::vector<Case> cases = {
        {"a button, its alert closed by Return", screen->after, Qt::Key_Return, [&] { alert({}); }, Qt::Key_Return},
        {"a row's switch, its alert closed by Escape", screen->toggle, Qt::Key_Space, [&] { alert({}); },
         Qt::Key_Escape},
        {"a row's switch, its sheet closed by Escape", screen->toggle, Qt::Key_Space, sheet, Qt::Key_Escape},
        {"a button disabled until its alert is answered", pay, Qt::Key_Return,
         [&] {
             pay->setEnabled(false);
             alert([pay] { dispatch::Queue::main()->async([pay] { pay->setEnabled(true); }); });
         },
         Qt::Key_Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.opener->setFocus(Qt::TabFocusReason);
        opens = c.opens;
        key(c.openKey);
        ASSERT_NE(screen->presentedViewController(), nullptr);
        EXPECT_TRUE(screen->presentedViewController()->view()->isAncestorOf(QApplication::focusWidget()));
        key(c.closeKey);
        dispatch::drain();
        ui::flushDeferredDeletes();
        ASSERT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_EQ(focused(), c.opener->objectName().toStdString());
        EXPECT_FALSE(window.keyboardFocus().ringRect().isEmpty()) << "with its ring";
    }
}

// A short form's rows are each a Tab stop, both ways.
TEST_F(KeyboardListTest, AFormsRowsAreEachATabStop) {
    screen->list->clear();
    screen->list->addItems({"Repeat", "Message"});
    ui::KeyboardFocus::setTabThroughRows(*screen->list);
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        order.push_back(focused() + (focused() == "settings" ? " " + row() : ""));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"settings Repeat", "settings Message", "after", "settings Repeat"}));
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused() + " " + row(), "settings Message") << "Shift+Tab comes back onto the last row";
}

// Back has keys on a pushed page: Escape, Alt+Left and the Back key; at the root they do nothing; a pager keeps
// Alt+Left for its own pages.
TEST_F(KeyboardListTest, BackHasKeysOnAPushedPage) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c :
         {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Alt+Left", Qt::Key_Left, Qt::AltModifier},
          Case{"Back", Qt::Key_Back, Qt::NoModifier}}) {
        SCOPED_TRACE(c.what);
        navigation_->pushViewController(std::make_unique<OpenScreen>(), false);
        QApplication::processEvents();
        ASSERT_EQ(navigation_->viewControllers().size(), 2u);
        key(c.key, c.modifiers);
        ui::flushDeferredDeletes();
        EXPECT_EQ(navigation_->viewControllers().size(), 1u);
        key(c.key, c.modifiers);
        EXPECT_EQ(navigation_->viewControllers().size(), 1u) << "nothing to go back to at the root";
    }
    auto paged = std::make_unique<OpenScreen>();
    QWidget* page = paged->view();
    auto* pager = new ui::PagedCollectionView(page);
    pager->setObjectName("pager");
    page->layout()->addWidget(pager);
    navigation_->pushViewController(std::move(paged), false);
    QApplication::processEvents();
    pager->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(navigation_->viewControllers().size(), 2u) << "the pager's key";
    key(Qt::Key_Escape);
    ui::flushDeferredDeletes();
    EXPECT_EQ(navigation_->viewControllers().size(), 1u) << "Escape goes back from the pager's page";
}

TEST(WindowPlacement, ComesBackOnAScreenThatIsThere) {
    const QRect laptop(0, 0, 1366, 740);  // 768 less a panel
    const QRect second(1366, 0, 1920, 1050);
    struct Case {
        const char* name;
        QRect wanted;
        std::vector<QRect> screens;
        QRect placed;
    };
    const std::vector<Case> cases = {
        {"where it was", {100, 50, 390, 600}, {laptop}, {100, 50, 390, 600}},
        {"too tall for the screen", {100, 50, 390, 844}, {laptop}, {100, 0, 390, 700}},
        {"on a screen that is gone", {2000, 300, 390, 800}, {laptop}, {976, 0, 390, 700}},
        {"on the second screen", {2000, 300, 390, 800}, {laptop, second}, {2000, 210, 390, 800}},
        {"half off the left edge", {-200, 100, 390, 600}, {laptop}, {0, 100, 390, 600}},
        {"smaller than the smallest", {10, 10, 100, 100}, {laptop}, {10, 10, 330, 600}},
        {"no screens known", {5, 5, 390, 844}, {}, {5, 5, 390, 844}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::Window::placeOnScreens(c.wanted, c.screens), c.placed) << c.name;
    }
    // With the window manager's own frame: a title bar of 22 and borders of 1 at the sides and 5 below, on a
    // whole 1366x768 screen.
    const QRect screen(0, 0, 1366, 768);
    const QMargins frame(1, 22, 1, 5);
    const std::vector<Case> framed = {
        {"its title bar above the screen", {100, -20, 390, 728}, {screen}, {100, 0, 390, 728}},
        {"its bottom edge below the screen", {100, 200, 390, 728}, {screen}, {100, 13, 390, 728}},
        {"taller than the screen with its frame", {100, 0, 390, 844}, {screen}, {100, 0, 390, 741}},
        {"its right border off the screen", {1200, 0, 390, 600}, {screen}, {974, 0, 390, 600}},
    };
    for (const Case& c : framed) {
        EXPECT_EQ(ui::Window::placeOnScreens(c.wanted, c.screens, frame), c.placed) << c.name;
    }
}

TEST(WindowActivation, StartupIdsGiveTheirTimeAndEndTheirFeedback) {
    struct Case {
        const char* id;
        std::optional<std::uint32_t> time;
    };
    const std::vector<Case> cases = {
        {"laptop-1234-0-plimset-pro_TIME5523118", 5523118u},
        {"xdg-open_TIME42", 42u},
        {"no-time-here", std::nullopt},
        {"bad_TIMEx1", std::nullopt},
        {"empty_TIME", std::nullopt},
        {"too-large_TIME99999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::startupTimestamp(c.id), c.time) << c.id;
    EXPECT_EQ(ui::startupRemoveMessage("host-1_TIME5"), "remove: ID=host-1_TIME5");
    EXPECT_EQ(ui::startupRemoveMessage(R"(a b"c\d)"), R"(remove: ID=a\ b\"c\\d)");
}

}  // namespace
