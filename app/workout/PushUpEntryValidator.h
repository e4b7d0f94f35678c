#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/Calendar.h"
#include "core/Date.h"

class WorkoutContext;

namespace workout {

// The checks of a manual push-up entry: a count typed as text and the chosen date and time.
class PushUpEntryValidator {
public:
    // More push-ups than this are saved with a warning: they do not count for the leaderboards.
    static constexpr long long kLeaderboardLimit = 300;
    // More push-ups than this are refused.
    static constexpr long long kMaximumPushUps = 1000;

    // Why an entry is not simply accepted, in the order of the checks' outcomes. The warning is the one that
    // still saves.
    enum class EntryError {
        warningTooManyForLeaderboard,    // accepted, but more than kLeaderboardLimit; `count` holds the count
        noPushUps,                       // the field has no text at all
        nonIntPushUps,                   // the text is empty or not a whole number
        futureDate,                      // the date lies after the end of today
        negativePushUps,                 // below zero
        zeroPushUps,                     // zero
        workoutAlreadyExistsAtThisTime,  // a workout starts in the same second
        tooManyPushUps,                  // more than kMaximumPushUps
    };
    struct Refusal {
        EntryError error;
        long long count = 0;  // the count, for the warning
        bool operator==(const Refusal&) const = default;
    };
    // The accepted count, or why not.
    using Outcome = std::variant<long long, Refusal>;

    // Whether a stored workout starts in the same calendar second as the date.
    using WorkoutStartsAt = std::function<bool(core::Date)>;

    // The checks in order, the first that applies deciding: no text; not a whole 64-bit number; after the end
    // of `now`'s day in `calendar`; zero, negative, above kMaximumPushUps; a workout in the same second;
    // above kLeaderboardLimit (the warning). `workoutStartsAt` is asked only once the rest has passed.
    static Outcome validate(const std::optional<std::string>& text, core::Date date, core::Date now,
                            const core::Calendar& calendar, const WorkoutStartsAt& workoutStartsAt);
    // The same against the workouts in memory of `workouts` (asked synchronously on its queue), now and the
    // app calendar.
    static Outcome validate(const std::optional<std::string>& text, core::Date date, WorkoutContext& workouts);
};

}  // namespace workout
