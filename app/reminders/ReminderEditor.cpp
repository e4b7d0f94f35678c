/*
 * Builds the editor's working copy for a new or an existing reminder and answers the weekday
 * picker's rows by their index into ReminderDays::allDays. addActionFor turns a notification
 * authorization status into what the add button does.
 */
#include "reminders/ReminderEditor.h"

#include "core/Calendar.h"
#include "support/LocalizedStrings.h"

namespace reminders {

ReminderEditor ReminderEditor::forNewReminder(core::Date now) {
    ReminderEditor editor;
    editor.message = LocalizedStrings::reminders_message();
    editor.date = now;
    return editor;
}

ReminderEditor ReminderEditor::forReminder(const ReminderValue& value, core::Date now) {
    ReminderEditor editor;
    editor.reminder = value;
    // A stored reminder without a message is edited as an empty one, not as the default message.
    editor.message = value.message.value_or("");
    editor.reminderDays = value.days;
    // A reminder with no stored date opens at now.
    editor.date = value.fireDate.value_or(now);
    return editor;
}

void ReminderEditor::toggleDay(std::size_t row) {
    // A row past the list of days changes nothing.
    if (row >= ReminderDays::allDays.size()) return;
    const auto day = ReminderDays::allDays[row];
    if (reminderDays.contains(day)) {
        reminderDays.remove(day);
    } else {
        reminderDays.insert(day);
    }
}

bool ReminderEditor::containsDay(std::size_t row) const {
    return row < ReminderDays::allDays.size() && reminderDays.contains(ReminderDays::allDays[row]);
}

std::string ReminderEditor::dayRowText(std::size_t row) {
    const auto names = core::Calendar::current().weekdaySymbols();
    // A row past the calendar's weekday names gets an empty text.
    if (row >= names.size()) return {};
    return LocalizedStrings::fill(LocalizedStrings::reminders_every_day_template(), "{day}", names[row]);
}

AddAction addActionFor(notifications::AuthorizationStatus status) {
    switch (status) {
        case notifications::AuthorizationStatus::notDetermined:
            return AddAction::requestAuthorization;
        case notifications::AuthorizationStatus::denied:
            return AddAction::showDeniedAlert;
        // Any other status, authorized among them, opens the editor.
        default:
            return AddAction::openEditor;
    }
}

}  // namespace reminders
