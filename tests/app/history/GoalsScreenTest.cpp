// The goals screen in a window: what it shows from the preferences, the refusal path with its alert, the
// switches, fields that take typing one at a time after their row is selected, and an edit ended by leaving
// the screen. Its picture goes to $PLIMSET_RENDER_DIR when that is set.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "DataFolder.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "history/screens/GoalsTableViewController.h"
#include "model/Preferences.h"
#include "ui/AlertController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

using history::GoalsTableViewController;
using Key = Preferences::PreferenceType;

class GoalsScreenTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The window goes first, then deferred deletions run, so objects it queued for deletion
        // are destroyed before the fixture's data folder is.
        window.reset();
        ui::flushDeferredDeletes();
    }
    GoalsTableViewController* open() {
        // The raw pointer is taken before the screen's ownership moves into the navigation
        // controller.
        auto screen = std::make_unique<GoalsTableViewController>();
        auto* goals = screen.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::NavigationController>(std::move(screen)));
        window->makeKeyAndVisible();
        settle();
        return goals;
    }
    void settle() {
        // Three rounds because queued work can schedule deletions and deleting can queue more
        // work; the count is fixed at three.
        for (int i = 0; i < 3; ++i) {
            dispatch::drain();
            ui::flushDeferredDeletes();
        }
    }
    ui::AlertController* alert() {
        // Null when the top controller is not an alert, which the tests use to check that no alert
        // is up.
        return dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    }
    Preferences& preferences() { return Preferences::shared(); }

    plimset::test::DataFolder home{Preferences::resetSharedForTesting};
    std::unique_ptr<ui::Window> window;
};

TEST_F(GoalsScreenTest, ShowsTheStoredGoalsAndOnlyTheSwitchRowsOfGoalsThatAreOff) {
    preferences().setBool(true, Key::monthlyGoalEnabled);
    preferences().setInteger(450, Key::monthlyGoal);
    GoalsTableViewController* goals = open();
    EXPECT_FALSE(goals->dailySwitch->isChecked());
    EXPECT_TRUE(goals->monthlySwitch->isChecked());
    // Goals never stored show 20, 75 and 1000; the monthly field shows its stored 450.
    EXPECT_EQ(goals->dailyPushUpTextField->text(), "20");
    EXPECT_EQ(goals->weeklyPushUpTextField->text(), "75");
    EXPECT_EQ(goals->monthlyPushUpTextField->text(), "450");
    EXPECT_EQ(goals->yearlyPushUpTextField->text(), "1000");
    // A goal that is off shows only its switch row, so its value field is not visible.
    EXPECT_FALSE(goals->dailyPushUpTextField->isVisible());
    EXPECT_TRUE(goals->monthlyPushUpTextField->isVisible());
    for (QLineEdit* field : {goals->dailyPushUpTextField.data(), goals->monthlyPushUpTextField.data()}) {
        EXPECT_TRUE(field->isReadOnly()) << "no field takes typing before its row is selected";
    }
    // The picture is only written when the variable is set, so the test passes without it.
    if (const char* dir = std::getenv("PLIMSET_RENDER_DIR")) {
        EXPECT_TRUE(ui::renderToPng(window.get(), std::filesystem::path(dir) / "goals.png"));
    }
}

TEST_F(GoalsScreenTest, TurningTheDailySwitchOnStoresTheGoalAndShowsItsValueRow) {
    GoalsTableViewController* goals = open();
    // Switching on stores the flag and the value the field shows, 20 when nothing was stored.
    ui::tap(goals->dailySwitch);
    settle();
    EXPECT_TRUE(preferences().boolValue(Key::dailyGoalEnabled));
    EXPECT_EQ(preferences().integer(Key::dailyGoal), 20);
    EXPECT_TRUE(goals->dailyPushUpTextField->isVisible());
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(GoalsScreenTest, ARefusedValueResetsTheGoalAndShowsTheAlert) {
    preferences().setBool(true, Key::weeklyGoalEnabled);
    preferences().setInteger(100, Key::weeklyGoal);
    GoalsTableViewController* goals = open();
    // didSelectRow takes (section, row): section 1 is the weekly goal and row 1 its value row,
    // whose selection makes the field take typing.
    goals->didSelectRow(1, 1);
    ASSERT_FALSE(goals->weeklyPushUpTextField->isReadOnly());
    goals->weeklyPushUpTextField->setText("12a");
    // Selecting another row ends the edit, which checks "12a" and refuses it.
    goals->didSelectRow(0, 0);  // leaving the field ends its editing
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), "You can do better than that!");
    EXPECT_EQ(alert()->message(), "Goals must be higher than 0 push-ups.");
    EXPECT_EQ(alert()->actionTitles(), QStringList{"Ok"});
    // A refusal resets to 75, the weekly value shown when nothing is stored, not the 100 stored
    // before, and turns the switch and flag off.
    EXPECT_EQ(goals->weeklyPushUpTextField->text(), "75");
    EXPECT_FALSE(goals->weeklySwitch->isChecked());
    EXPECT_FALSE(preferences().boolValue(Key::weeklyGoalEnabled));
    EXPECT_EQ(preferences().integer(Key::weeklyGoal), 75);
    // The value row goes with the goal, so the field is hidden or not visible.
    EXPECT_TRUE(goals->weeklyPushUpTextField->isHidden() || !goals->weeklyPushUpTextField->isVisible());
    // The alert has one action; tapping it removes the alert.
    alert()->tapAction("Ok");
    settle();
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(GoalsScreenTest, OneFieldAtATimeTakesTypingAndAnEmptiedFieldIsRefusedAsZero) {
    for (Key flag : {Key::dailyGoalEnabled, Key::weeklyGoalEnabled}) preferences().setBool(true, flag);
    GoalsTableViewController* goals = open();

    // Sections run daily, weekly, monthly, yearly; row 0 is the switch and row 1 the value;
    // editingSection names the section being edited.
    goals->didSelectRow(0, 1);
    EXPECT_EQ(goals->editingSection(), 0);
    EXPECT_FALSE(goals->dailyPushUpTextField->isReadOnly());
    EXPECT_TRUE(goals->weeklyPushUpTextField->isReadOnly());

    // The daily value is typed, then the weekly row selected: the daily value is stored, the weekly takes typing.
    goals->dailyPushUpTextField->setText("+40");
    goals->didSelectRow(1, 1);
    EXPECT_EQ(preferences().integer(Key::dailyGoal), 40);
    EXPECT_EQ(goals->dailyPushUpTextField->text(), "+40") << "the field keeps what was typed";
    EXPECT_TRUE(goals->dailyPushUpTextField->isReadOnly());
    EXPECT_FALSE(goals->weeklyPushUpTextField->isReadOnly());
    EXPECT_EQ(alert(), nullptr);

    // Emptied and left: the empty field shows "0", which is refused.
    goals->weeklyPushUpTextField->clear();
    // Selecting the monthly switch row ends the weekly edit without starting another, so
    // editingSection is cleared.
    goals->didSelectRow(2, 0);
    settle();
    EXPECT_EQ(goals->editingSection(), std::nullopt);
    ASSERT_NE(alert(), nullptr);
    // An emptied field reads as 0, which is refused like any value below 1, resetting it to 75.
    EXPECT_EQ(goals->weeklyPushUpTextField->text(), "75");
    EXPECT_FALSE(preferences().boolValue(Key::weeklyGoalEnabled));
    alert()->tapAction("Ok");
    settle();

    // Selecting a field that shows "0" clears it for typing.
    goals->monthlyPushUpTextField->setText("0");
    // The clearing happens on selection even though the monthly goal is off here.
    goals->didSelectRow(2, 1);
    EXPECT_EQ(goals->monthlyPushUpTextField->text(), "");
}

TEST_F(GoalsScreenTest, TurningASwitchOffStoresTheValueAgainWithoutAnAlert) {
    preferences().setBool(true, Key::yearlyGoalEnabled);
    preferences().setInteger(5000, Key::yearlyGoal);
    GoalsTableViewController* goals = open();
    ui::tap(goals->yearlySwitch);
    settle();
    EXPECT_FALSE(preferences().boolValue(Key::yearlyGoalEnabled));
    EXPECT_EQ(preferences().integer(Key::yearlyGoal), 5000);
    EXPECT_FALSE(goals->yearlyPushUpTextField->isVisible());
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(GoalsScreenTest, AnEditEndedByLeavingTheScreenShowsItsRefusalOnTheScreenThatStays) {
    enum class Way { back, done };
    struct Case {
        const char* name;
        Way way;
        const char* typed;
        bool refused;
    };
    const Case cases[] = {
        {"back with a letter in the value", Way::back, "12a", true},
        {"done with zero", Way::done, "0", true},
        {"back with a good value", Way::back, "35", false},
        {"done with a good value", Way::done, "+40", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences().setBool(true, Key::weeklyGoalEnabled);
        preferences().setInteger(100, Key::weeklyGoal);
        // A fresh window for each case drops the last case's window and its screens.
        window = std::make_unique<ui::Window>();
        window->setRootViewController(
            std::make_unique<ui::NavigationController>(std::make_unique<ui::ViewController>()));
        window->makeKeyAndVisible();
        auto* navigation = static_cast<ui::NavigationController*>(window->rootViewController());
        // under is the plain screen left when the goals screen goes, and the one the alert must
        // use.
        ui::ViewController* under = navigation->topViewController();
        auto screen = std::make_unique<GoalsTableViewController>();
        GoalsTableViewController* goals = screen.get();
        // Back pushes onto the same navigation controller; done presents the screen in its own
        // navigation controller over under.
        if (c.way == Way::back) {
            navigation->pushViewController(std::move(screen), false);
        } else {
            under->present(std::make_unique<ui::NavigationController>(std::move(screen)), false);
        }
        settle();
        goals->didSelectRow(1, 1);
        goals->weeklyPushUpTextField->setText(QString::fromLatin1(c.typed));
        if (c.way == Way::back) {
            // Popping or tapping the done button ends the screen while its edit is still open.
            navigation->popViewController(true);
        } else {
            ui::tap(ui::findControl<QPushButton>(goals->view(), "goalsDoneButton"));
        }
        // As the running app does: the screen that went is deleted before later queued work runs.
        for (int i = 0; i < 3; ++i) {
            ui::flushDeferredDeletes();
            dispatch::drain();
        }
        EXPECT_EQ(preferences().boolValue(Key::weeklyGoalEnabled), !c.refused);
        if (c.refused) {
            // A refusal resets the value to 75 and turns the flag off, as on the screen itself.
            EXPECT_EQ(preferences().integer(Key::weeklyGoal), 75);
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->alertTitle(), "You can do better than that!");
            EXPECT_EQ(alert()->presentingViewController(), under);
            alert()->tapAction("Ok");
            settle();
        } else {
            // An accepted value is stored as the typed text parsed: "35" as 35 and "+40" as 40.
            EXPECT_EQ(preferences().integer(Key::weeklyGoal), QString::fromLatin1(c.typed).toLongLong());
        }
        EXPECT_EQ(alert(), nullptr);
        // In every case the goals screen is gone and under is on top.
        EXPECT_EQ(ui::topViewController(window->rootViewController()), under);
    }
}

// By keys: Space and Return on a goal's switch row flip its switch, as the row's one action; Escape in a value being
// edited ends the edit with the value it had before, nothing stored, the keyboard on the value's row and the page
// still there; the next Escape leaves the page.
TEST_F(GoalsScreenTest, TheKeysFlipASwitchRowAndEscapeEndsAnEditBeforeItLeavesThePage) {
    // The daily value is stored but its flag is left off, so the switch starts off.
    preferences().setInteger(20, Key::dailyGoal);
    window = std::make_unique<ui::Window>();
    window->setRootViewController(std::make_unique<ui::NavigationController>(std::make_unique<ui::ViewController>()));
    window->makeKeyAndVisible();
    // The window is made active so the application has a focus widget for the key events.
    QApplication::setActiveWindow(window.get());
    auto* navigation = static_cast<ui::NavigationController*>(window->rootViewController());
    auto screen = std::make_unique<GoalsTableViewController>();
    GoalsTableViewController* goals = screen.get();
    navigation->pushViewController(std::move(screen), false);
    settle();
    // Each key is sent as press then release to the focused widget, or the window when none has
    // focus, then queued work is settled.
    const auto key = [&](int code, const QString& text = QString()) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QKeyEvent event(type, code, Qt::NoModifier, text);
            QApplication::sendEvent(target, &event);
        }
        settle();
    };
    auto* table = ui::findControl<QAbstractItemView>(goals->view(), "goalsTable");
    ASSERT_NE(table, nullptr);
    table->setFocus(Qt::TabFocusReason);
    // Home puts the table on its first item row, the daily switch row.
    key(Qt::Key_Home);
    ASSERT_EQ(QApplication::focusWidget(), table);

    // The daily switch row: each key flips the switch, and the goal with it.
    bool on = false;
    // Three flips leave the switch on, so its value row is shown for the rest of the test.
    for (const int code : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(code == Qt::Key_Space ? "Space" : "Return");
        // The typed text goes with the key code so a widget that reads the text sees the space or
        // return.
        key(code, code == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
        on = !on;
        EXPECT_EQ(goals->dailySwitch->isChecked(), on);
        EXPECT_EQ(preferences().boolValue(Key::dailyGoalEnabled), on);
    }
    ASSERT_TRUE(goals->dailyPushUpTextField->isVisible());

    // The value row below: Return edits it; typed digits, then Escape.
    key(Qt::Key_Down);
    key(Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(goals->editingSection(), 0);
    ASSERT_EQ(QApplication::focusWidget(), goals->dailyPushUpTextField.data());
    // The text is set directly, so nothing has been stored when Escape comes.
    goals->dailyPushUpTextField->setText("55");
    key(Qt::Key_Escape);
    EXPECT_EQ(goals->editingSection(), std::nullopt);
    EXPECT_TRUE(goals->dailyPushUpTextField->isReadOnly());
    // Escape puts back the value the field had before the edit, 20, and stores nothing.
    EXPECT_EQ(goals->dailyPushUpTextField->text(), "20");
    EXPECT_EQ(preferences().integer(Key::dailyGoal), 20) << "nothing typed is stored";
    EXPECT_EQ(navigation->topViewController(), goals) << "Escape ended the edit, not the page";
    EXPECT_EQ(QApplication::focusWidget(), table);
    // Row 2 counts the header and the switch row above the value row.
    EXPECT_EQ(table->currentIndex().row(), 2) << "on the daily value's row, under its header and switch";
    EXPECT_EQ(alert(), nullptr);

    // With no edit open, Escape leaves the page.
    key(Qt::Key_Escape);
    EXPECT_NE(navigation->topViewController(), goals) << "the next Escape leaves the page";
}
