/*
 * Shows one styled text field for the reminder's message and hands its text to the delegate once,
 * on Return or when the screen is about to leave. The delegate is an AddReminderViewController
 * held by a QPointer, so a delegate that is gone is read as null. It stores the text and pops this
 * screen while the screen is still on top. handedOver_ keeps the viewWillDisappear of that pop
 * from sending the text a second time.
 */
#include "reminders/screens/AddReminderMessageViewController.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "reminders/screens/AddReminderViewController.h"
#include "reminders/screens/ReminderStyle.h"
#include "ui/Resources.h"

namespace reminders {

AddReminderMessageViewController::AddReminderMessageViewController() {
    setTitle(QString::fromUtf8(interfaceText::message));
}

void AddReminderMessageViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("messageView"));
    shell::fillBlack(view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 24, 16, 0);
    textField_ = new QLineEdit(view);
    textField_->setObjectName(QStringLiteral("textField"));
    textField_->setFont(ui::systemFont(17));
    textField_->setMinimumHeight(48);
    textField_->setClearButtonEnabled(true);
    textField_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgb(28, 28, 30); border: none;"
                                             " border-radius: 10px; padding: 0 12px; selection-background-color: %1; }")
                                  .arg(shell::themeColor().name()));
    layout->addWidget(textField_);
    layout->addStretch(1);
    // Return drops the field's focus first, then hands the text over.
    QObject::connect(textField_, &QLineEdit::returnPressed, this, [this] {
        textField_->clearFocus();
        textFieldDidEndEditing();
    });
    setView(view);
}

void AddReminderMessageViewController::setText(const std::string& text) {
    // Loads the view first, so that textField_ exists before it is written to.
    view();
    textField_->setText(QString::fromStdString(text));
}

void AddReminderMessageViewController::viewDidAppear(bool) {
    // Typing starts in the field as soon as the screen appears, once the field has been built.
    if (textField_) textField_->setFocus();
}

void AddReminderMessageViewController::viewWillDisappear(bool) { textFieldDidEndEditing(); }

void AddReminderMessageViewController::textFieldDidEndEditing() {
    // Return pops the screen, whose leaving would hand the same text over a second time.
    if (handedOver_ || !delegate_) return;
    // Set before the call, because the delegate's pop leads back into this method through
    // viewWillDisappear.
    handedOver_ = true;
    // A field that was never built hands over an empty message.
    delegate_->messageDidChange(textField_ ? textField_->text().toStdString() : std::string());
}

}  // namespace reminders
