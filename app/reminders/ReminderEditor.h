#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/Date.h"
#include "notifications/Request.h"
#include "reminders/ReminderDays.h"
#include "reminders/ReminderList.h"

namespace reminders {

// The editor's working copy and what its rows show; nothing is stored before the hand-over.
// A new reminder starts with no days and the default message; an existing one with its stored values (a message
// never stored is empty, days that cannot be read are none).
struct ReminderEditor {
    std::optional<ReminderValue> reminder;
    ReminderDays reminderDays;
    std::string message;
    core::Date date;

    static ReminderEditor forNewReminder(core::Date now);
    static ReminderEditor forReminder(const ReminderValue& value, core::Date now);

    // The weekday picker's row r (0 = Sunday) flips that day.
    void toggleDay(std::size_t row);
    bool containsDay(std::size_t row) const;
    // "Every Sunday" ... for the weekday picker's rows.
    static std::string dayRowText(std::size_t row);

    std::string repeatText() const { return reminderDays.displayText(); }
};

// What the add button does for an authorization status: ask, explain the denial, or open the editor.
enum class AddAction { requestAuthorization, showDeniedAlert, openEditor };
AddAction addActionFor(notifications::AuthorizationStatus status);

}  // namespace reminders
