/*
 * Static helpers behind the manual push-up entry screen. They map table rows to fields and fields
 * to pickers, join a picked day with the current clock time, and turn validation errors into alert
 * texts. They also save a validated entry on the store context's queue; on completion the screen
 * is told on the main queue and a sync starts on a global queue.
 */
#include "workout/PushUpEntryModel.h"

#include "dispatch/Queue.h"
#include "model/WorkoutType.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/LocalizedStrings.h"

namespace workout {

using EntryError = PushUpEntryValidator::EntryError;

// Rows 0 to 2 are date, time and push-ups; any other row, negative or 3 and above, gives none.
PushUpEntryField PushUpEntryModel::fieldForRow(int row) {
    switch (row) {
        case 0:
            return PushUpEntryField::date;
        case 1:
            return PushUpEntryField::time;
        case 2:
            return PushUpEntryField::pushUps;
        default:
            return PushUpEntryField::none;
    }
}

PushUpEntryPicker PushUpEntryModel::pickerFor(PushUpEntryField field) {
    switch (field) {
        case PushUpEntryField::date:
            return PushUpEntryPicker::date;
        case PushUpEntryField::time:
            return PushUpEntryPicker::time;
        case PushUpEntryField::pushUps:
        case PushUpEntryField::none:
            return PushUpEntryPicker::hidden;
    }
    return PushUpEntryPicker::hidden;
}

// Year, month, day and second come from `day`; hour and minute come from `now`. For example, a day
// at 00:00:30 and a now of 17:45:10 give that day at 17:45:30. If the calendar cannot build the
// result, `day` is returned unchanged.
core::Date PushUpEntryModel::dateForDay(core::Date day, core::Date now, const core::Calendar& calendar) {
    const core::DateComponents date = calendar.components(day);
    const core::DateComponents clock = calendar.components(now);
    core::DateComponents components;
    components.year = date.year;
    components.month = date.month;
    components.day = date.day;
    components.hour = clock.hour;
    components.minute = clock.minute;
    components.second = date.second;
    return calendar.date(components).value_or(day);
}

PushUpEntryModel::Alert PushUpEntryModel::alertFor(EntryError error) {
    const std::string& invalid = LocalizedStrings::push_up_entry_invalid();
    switch (error) {
        // Only this case sets the third field to true; every error below leaves it at its default.
        case EntryError::warningTooManyForLeaderboard:
            // The message names the leaderboard's limit, not the count entered.
            return {LocalizedStrings::push_up_entry_warning(),
                    LocalizedStrings::fill(LocalizedStrings::warning_too_many_push_ups_template(), "{count}",
                                           PushUpEntryValidator::kLeaderboardLimit),
                    true};
        case EntryError::noPushUps:
            return {invalid, LocalizedStrings::error_missing_push_ups()};
        case EntryError::nonIntPushUps:
            return {invalid, LocalizedStrings::error_not_numeric()};
        case EntryError::futureDate:
            return {invalid, LocalizedStrings::error_future_entry()};
        case EntryError::negativePushUps:
            return {invalid, LocalizedStrings::error_negative_push_ups()};
        case EntryError::zeroPushUps:
            return {invalid, LocalizedStrings::error_zero_push_ups()};
        case EntryError::workoutAlreadyExistsAtThisTime:
            return {invalid, LocalizedStrings::error_existing_workout()};
        case EntryError::tooManyPushUps:
            return {invalid, LocalizedStrings::error_too_many_push_ups()};
    }
    // Reached only for an error value outside the listed cases; the message is empty.
    return {invalid, {}};
}

void PushUpEntryModel::save(WorkoutContext& workouts, core::Date date, long long count, dispatch::Guard screen,
                            std::function<void()> presenterTold, std::function<void()> sync) {
    // The block captures `workouts` by reference, so the WorkoutContext must outlive the queued
    // work. The insert's result is discarded.
    workouts.context().perform(
        [&workouts, date, count, screen, presenterTold = std::move(presenterTold), sync = std::move(sync)]() mutable {
            // The validator has ruled out what the factory refuses; a refusal still reaches the error sink there.
            static_cast<void>(workouts.insertWithPushUps(date, WorkoutType::manualEntry, count, [&] {
                // The screen is told on the main queue under its guard. The sync is dispatched to
                // a global queue without any guard, and each callback is skipped when empty.
                if (presenterTold) dispatch::Queue::main()->async(screen, std::move(presenterTold));
                if (sync) dispatch::Queue::global()->async(std::move(sync));
            }));
        });
}

}  // namespace workout
