#pragma once

#include <QCheckBox>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "controls/SwitchControl.h"
#include "history/GoalsTableModel.h"
#include "ui/ViewController.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
namespace ui {
class AlertController;
}

namespace history {

// The on/off switch every screen shares.
using GoalSwitch = shell::SwitchControl;

// The goals screen: for each of the daily, weekly, monthly and yearly goals a section with its switch and,
// while the goal is on, its value. Every change goes to the preferences at once (`GoalsTableModel`); a refused
// value resets the goal and shows "You can do better than that!". A value field takes typing only after its
// row was selected, one field at a time; leaving it (another row, Return, the screen going) stores it, and Escape
// ends it with the value it had before. A switch row's action is its switch (Space and Return flip it). A value
// refused as the screen goes is shown by the screen that stays in view, so a goal never goes off unseen.
// Pushed (from the settings) it has the navigation bar's back button; presented on its own, a Done button.
class GoalsTableViewController : public ui::ViewController {
public:
    GoalsTableViewController();
    ~GoalsTableViewController() override;

    // Outlets, sections 0 to 3 (daily, weekly, monthly, yearly).
    QPointer<QCheckBox> dailySwitch, weeklySwitch, monthlySwitch, yearlySwitch;
    QPointer<QLineEdit> dailyPushUpTextField, weeklyPushUpTextField, monthlyPushUpTextField, yearlyPushUpTextField;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The value-edited actions of the four fields.
    void dailyPushUpsEdited() { pushUpsEdited(0); }
    void weeklyPushUpsEdited() { pushUpsEdited(1); }
    void monthlyPushUpsEdited() { pushUpsEdited(2); }
    void yearlyPushUpsEdited() { pushUpsEdited(3); }
    // The switched actions of the four switches.
    void dailyGoalSwitched() { goalSwitched(0); }
    void weeklyGoalSwitched() { goalSwitched(1); }
    void monthlyGoalSwitched() { goalSwitched(2); }
    void yearlyGoalSwitched() { goalSwitched(3); }

    // A tap on row `row` of section `section`.
    void didSelectRow(int section, int row);
    // The refusal: the alert, the goal of `section` off with its fallback value, the table reloaded.
    void showInvalidGoalAlert(int section);

    // The section whose field takes typing, if any.
    std::optional<int> editingSection() const { return editing_; }
    // Ends the edit in progress (Escape in its field): the field shows its value from before the edit again,
    // nothing is stored, and the keyboard is on the value's row.
    void cancelEditing();

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pushUpsEdited(int section);
    void goalSwitched(int section);
    void reloadData();
    void reloadSection(int section);
    // The screen in view once this one has gone (this one when it stays).
    ui::ViewController* screenThatStays();
    static std::unique_ptr<ui::AlertController> makeInvalidGoalAlert();
    QCheckBox* switchOf(int section) const;
    QLineEdit* fieldOf(int section) const;

    GoalsTableModel model_;
    // Shown when the screen is presented on its own (not pushed): its title and a Done button.
    QWidget* modalBar_ = nullptr;
    QListWidget* table_ = nullptr;
    // Per section: the list's items of the switch row and the value row.
    std::array<QListWidgetItem*, GoalsTableModel::kSections> switchItems_{};
    std::array<QListWidgetItem*, GoalsTableModel::kSections> valueItems_{};
    std::optional<int> editing_;
    // What the field in edit showed before its edit began.
    QString textBeforeEdit_;
    // True while the screen ends an edit because it is going.
    bool leaving_ = false;
};

}  // namespace history
