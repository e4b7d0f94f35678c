#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/Date.h"
#include "shell/PushUpEntry.h"
#include "ui/ViewController.h"
#include "workout/PushUpEntryModel.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class WorkoutContext;

namespace workout {

// One picker for the entry's date and time, showing either a month calendar or a time field. Its value is a
// date of the app calendar; it never goes past its maximum date.
class PushUpEntryDatePicker : public QWidget {
public:
    explicit PushUpEntryDatePicker(QWidget* parent = nullptr);

    PushUpEntryPicker mode() const { return mode_; }
    // `date` or `time`; `hidden` is the owner's business (it hides the picker).
    void setMode(PushUpEntryPicker mode);
    core::Date date() const { return date_; }
    void setDate(core::Date date);
    void setMaximumDate(core::Date date);
    void setTextColor(const QColor& colour);
    // Runs after the user changed the value.
    std::function<void()> onValueChanged;

private:
    void display(core::Date date);
    void userPickedDay();
    void userPickedTime();

    PushUpEntryPicker mode_ = PushUpEntryPicker::date;
    core::Date date_;
    std::optional<core::Date> maximum_;
    QStackedWidget* pages_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QTimeEdit* time_ = nullptr;
    bool showing_ = false;
};

class PushUpEntryTableViewControllerDelegate {
public:
    virtual ~PushUpEntryTableViewControllerDelegate() = default;
    virtual void didSelectField(PushUpEntryField field) = 0;
    virtual void pushUpTextDidChange(const QString& text) = 0;
};

// The entry's table: the date, the time and the count. The field that has the focus shows in the theme
// colour; the count field takes typing only while it has the focus.
class PushUpEntryTableViewController : public ui::ViewController {
public:
    PushUpEntryTableViewController();

    PushUpEntryTableViewControllerDelegate* delegate = nullptr;
    QPointer<QLabel> dateLabel;
    QPointer<QLabel> timeLabel;
    QPointer<QLineEdit> pushUpTextField;

    void viewWillAppear(bool animated) override;
    // Shows `date` in the date and time labels.
    void showDate(core::Date date);
    void selectField(PushUpEntryField field);
    // A tap on row `row`.
    void didSelectRow(int row);
    PushUpEntryField selectedField() const { return selected_; }

protected:
    void loadView() override;

private:
    QListWidget* table_ = nullptr;
    PushUpEntryField selected_ = PushUpEntryField::none;
};

// The manual entry: a day, a time and a number of push-ups, checked by `PushUpEntryValidator` and saved as a
// manual-entry workout through the store's factory. The presenter (the calendar) hears of the save through
// its delegate; the leaderboard sync runs after every save.
class PushUpEntryContainerViewController : public ui::ViewController,
                                           public PushUpEntryTableViewControllerDelegate,
                                           public shell::PushUpEntryScreen {
public:
    // Over the shared workout store, or the one given.
    // The workout store must outlive the screen.
    explicit PushUpEntryContainerViewController(WorkoutContext& workouts);
    ~PushUpEntryContainerViewController() override;

    // What runs after every save, on a global queue: the leaderboard's sync of the stored workouts, once that
    // subsystem installs it; nothing until then.
    static void setWorkoutSync(std::function<void()> sync);

    // shell::PushUpEntryScreen
    void setDelegate(shell::PushUpEntryContainerViewControllerDelegate* delegate) override;
    void selectDate(core::Date day) override;

    core::Date selectedDate() const { return selectedDate_; }
    PushUpEntryDatePicker* datePicker() const { return datePicker_; }
    QPushButton* addButton() const { return addButton_; }
    PushUpEntryTableViewController* pushUpEntryTableViewController() const { return table_; }

    // Actions.
    void cancel();
    void add();
    void datePickerValueChanged();

    // PushUpEntryTableViewControllerDelegate
    void didSelectField(PushUpEntryField field) override;
    void pushUpTextDidChange(const QString& text) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;

private:
    // Dismisses the screen (with the navigation controller it was presented in).
    void close();
    // Hands the entry to the store; once it is there the presenter is told and, with `closeWhenSaved`, the
    // screen closes.
    void save(long long count, bool closeWhenSaved);
    void showAlert(PushUpEntryValidator::EntryError error);

    WorkoutContext& workouts_;
    shell::PushUpEntryContainerViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    core::Date selectedDate_;
    PushUpEntryDatePicker* datePicker_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    PushUpEntryTableViewController* table_ = nullptr;
    bool saving_ = false;
};

}  // namespace workout
