#pragma once

#include <QPointer>

#include "ui/ViewController.h"

class QListWidget;

namespace reminders {

class AddReminderViewController;

// The weekday checklist: seven rows, "Every Sunday" first; a tap flips the day in the editor at once.
class RepeatDaysTableViewController : public ui::ViewController {
public:
    RepeatDaysTableViewController();
    void setEditor(AddReminderViewController* editor) { editor_ = editor; }

protected:
    void loadView() override;

private:
    void reload();

    QPointer<AddReminderViewController> editor_;
    QListWidget* table_ = nullptr;
};

}  // namespace reminders
