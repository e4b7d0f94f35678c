/*
 * Checks a typed push-up count and a chosen date in a fixed order. It returns either the accepted
 * count or a refusal naming the first check that failed. The second overload supplies the current
 * time, the app calendar and a lookup of stored workouts.
 */
#include "workout/PushUpEntryValidator.h"

#include <vector>

#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "support/DecimalInteger.h"

namespace workout {

PushUpEntryValidator::Outcome PushUpEntryValidator::validate(const std::optional<std::string>& text, core::Date date,
                                                             core::Date now, const core::Calendar& calendar,
                                                             const WorkoutStartsAt& workoutStartsAt) {
    if (!text) return Refusal{EntryError::noPushUps};
    const auto parsed = parseDecimalInteger(*text);
    if (!parsed) return Refusal{EntryError::nonIntPushUps};
    const long long count = *parsed;
    // The date is checked before the count's range, so tomorrow with the text "0" gives
    // futureDate, not zeroPushUps.
    if (endOfDay(now, calendar) < date) return Refusal{EntryError::futureDate};
    if (count == 0) return Refusal{EntryError::zeroPushUps};
    if (count < 0) return Refusal{EntryError::negativePushUps};
    if (count > kMaximumPushUps) return Refusal{EntryError::tooManyPushUps};
    // The store lookup comes last among the refusals, and an empty function skips it.
    if (workoutStartsAt && workoutStartsAt(date)) return Refusal{EntryError::workoutAlreadyExistsAtThisTime};
    // Counts from 301 to 1000 return the warning with the count; exactly 300 is accepted plainly.
    if (count > kLeaderboardLimit) return Refusal{EntryError::warningTooManyForLeaderboard, count};
    return count;
}

PushUpEntryValidator::Outcome PushUpEntryValidator::validate(const std::optional<std::string>& text, core::Date date,
                                                             WorkoutContext& workouts) {
    return validate(text, date, core::Date::now(), appCalendar(), [&workouts](core::Date start) {
        bool found = false;
        // Blocks until the store's queue has collected the workouts starting in the same second as
        // `start`.
        workouts.context().performAndWait([&] {
            std::vector<WorkoutContext::WorkoutPtr> same;
            workouts.collectWorkoutsInPeriod(same, start, PeriodComponent::second);
            found = !same.empty();
        });
        return found;
    });
}

}  // namespace workout
