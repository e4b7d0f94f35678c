#pragma once

#include <QPointer>

#include "reminders/ReminderEditor.h"
#include "ui/ViewController.h"

class QDateTimeEdit;
class QLabel;
class QListWidget;

namespace reminders {

// What the editor hands over; the reminder list implements it, stores, schedules and dismisses the editor.
class AddReminderViewControllerDelegate {
public:
    virtual ~AddReminderViewControllerDelegate() = default;
    virtual void createReminder(core::Date date, ReminderDays days, const std::string& message) = 0;
    virtual void updateReminder(const ReminderValue& reminder, core::Date date, ReminderDays days,
                                const std::string& message) = 0;
};

// The editor: the time picker ("datePicker") and two option rows, the repeat days ("repeatDetailLabel") and the
// message ("messageDetailLabel"), which lead to the weekday checklist and the message entry. Save hands the
// working copy to the delegate; Cancel dismisses the editor and hands nothing over.
class AddReminderViewController : public ui::ViewController {
public:
    AddReminderViewController();

    // The delegate, held weakly: a delegate gone makes Save do nothing.
    void setDelegate(AddReminderViewControllerDelegate* delegate, QObject* owner);
    // An existing reminder's values, set after the view has loaded.
    void configure(const ReminderValue& reminder);

    ReminderEditor& editor() { return editor_; }
    void messageDidChange(const std::string& text);
    void save();
    void cancel();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void reloadOptions();
    void showPickerDate();
    core::Date pickerDate() const;

    ReminderEditor editor_;
    AddReminderViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateOwner_;
    QDateTimeEdit* datePicker_ = nullptr;
    QListWidget* options_ = nullptr;
    QLabel* repeatDetail_ = nullptr;
    QLabel* messageDetail_ = nullptr;
};

}  // namespace reminders
