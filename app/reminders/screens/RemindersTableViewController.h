#pragma once

#include <memory>

#include "reminders/ReminderList.h"
#include "reminders/screens/AddReminderViewController.h"
#include "ui/ViewController.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace reminders {

// The reminder list: one row per reminder (time, day period, days or date, a switch "reminderSwitch<row>"),
// the empty state, "editButton" (Edit / Done: rows can be opened in the editor or deleted, "deleteButton<row>")
// and "addButton" behind the notification permission; "notificationServiceNotice" says, above the list, when
// the desktop has no notification service to show reminders with. It carries out the editor's hand-over and the
// switches through `ReminderList`.
class RemindersTableViewController : public ui::ViewController, public AddReminderViewControllerDelegate {
public:
    // The reminders kept in `stack`, which must outlive the screen.
    explicit RemindersTableViewController(UpdatedCoreDataStack& stack);

    void createReminder(core::Date date, ReminderDays days, const std::string& message) override;
    void updateReminder(const ReminderValue& reminder, core::Date date, ReminderDays days,
                        const std::string& message) override;
    void reminderCellDidToggle(std::size_t row, bool isOn);
    void deleteReminder(std::size_t row);
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }
    void addNewReminder();
    void handleAuthorizationStatus(notifications::AuthorizationStatus status);

    ReminderList& list() { return *list_; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void reload();
    void openEditor(std::optional<std::size_t> row);
    void showNotificationsDeniedAlert();
    // The alert of an operation that could not do all it was asked.
    void showFailure(ReminderFailure failure);
    void openAppSettings();

    std::shared_ptr<ReminderList> list_;
    bool editing_ = false;
    QListWidget* table_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QLabel* serviceNotice_ = nullptr;
};

}  // namespace reminders
