#pragma once

#include <functional>
#include <string>

#include "core/Calendar.h"
#include "core/Date.h"
#include "dispatch/Guard.h"
#include "workout/PushUpEntryValidator.h"

class WorkoutContext;

namespace workout {

// The field of the manual entry that has the focus: the rows date, time and count, or none.
enum class PushUpEntryField { date, time, pushUps, none };

// What the one picker of the entry screen shows.
enum class PushUpEntryPicker { hidden, date, time };

// The rules of the manual-entry screen, without widgets.
class PushUpEntryModel {
public:
    PushUpEntryModel() = delete;

    // The field of table row `row` (0 date, 1 time, 2 count; any other row none).
    static PushUpEntryField fieldForRow(int row);
    // The picker while `field` has the focus: the date or time picker for those rows, else hidden.
    static PushUpEntryPicker pickerFor(PushUpEntryField field);

    // The date an entry for `day` starts with: the day's year, month, day and second with the hour and minute
    // of `now`; `day` itself when the calendar cannot build that date.
    static core::Date dateForDay(core::Date day, core::Date now, const core::Calendar& calendar);

    // The alert for an outcome that is not a plain acceptance: its title and message (from the string
    // catalogue) and whether its button closes the screen (the warning's: the entry is saved already).
    struct Alert {
        std::string title;
        std::string message;
        bool dismissesScreen = false;
    };
    static Alert alertFor(PushUpEntryValidator::EntryError error);

    // Hands `count` push-ups at `date` to the store as a manual entry (on the store's queue, not waiting for
    // it). Once the factory has run: `presenterTold` on the main queue unless `screen` is gone by then, and
    // `sync` on a global queue either way.
    static void save(WorkoutContext& workouts, core::Date date, long long count, dispatch::Guard screen,
                     std::function<void()> presenterTold, std::function<void()> sync);
};

}  // namespace workout
