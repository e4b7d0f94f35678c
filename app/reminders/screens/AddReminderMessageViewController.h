#pragma once

#include <QPointer>
#include <string>

#include "ui/ViewController.h"

class QLineEdit;

namespace reminders {

class AddReminderViewController;

// The message entry: one text field ("textField"). Return, or leaving the screen, hands the text to the
// editor (an empty field gives an empty message).
class AddReminderMessageViewController : public ui::ViewController {
public:
    AddReminderMessageViewController();
    void setDelegate(AddReminderViewController* delegate) { delegate_ = delegate; }
    void setText(const std::string& text);

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void textFieldDidEndEditing();

    QPointer<AddReminderViewController> delegate_;
    QLineEdit* textField_ = nullptr;
    bool handedOver_ = false;
};

}  // namespace reminders
