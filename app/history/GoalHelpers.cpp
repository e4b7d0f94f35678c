/*
 * Reads goal settings through a flag-to-value key map and computes progress towards the daily
 * goal. goalValue is the gate for everything else: todayProgress asks it for the daily goal first
 * and, without one, never touches the store and posts (1, 1). With a goal, the stored day total
 * comes from the workout context's fetch. The running workout's count is added inside that same
 * callback, and the pair is handed to the caller's queue.
 */
#include "history/GoalHelpers.h"

#include <algorithm>
#include <limits>

#include "core/Date.h"
#include "core/SoftAssert.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"

using Key = Preferences::PreferenceType;

const std::map<Key, Key>& GoalHelpers::goalKeys() {
    static const std::map<Key, Key> keys{
        {Key::dailyGoalEnabled, Key::dailyGoal},
        {Key::weeklyGoalEnabled, Key::weeklyGoal},
        {Key::monthlyGoalEnabled, Key::monthlyGoal},
        {Key::yearlyGoalEnabled, Key::yearlyGoal},
    };
    return keys;
}

std::optional<int> GoalHelpers::goalValue(Key flag) { return goalValue(flag, Preferences::shared()); }

std::optional<int> GoalHelpers::goalValue(Key flag, const Preferences& preferences) {
    const auto entry = goalKeys().find(flag);
    // An unknown flag yields no goal rather than a read of some unrelated value key.
    if (!PLIMSET_SOFT_ASSERT(entry != goalKeys().end(), "goalValue takes one of the four goal flags")) {
        return std::nullopt;
    }
    if (!preferences.boolValue(flag)) return std::nullopt;
    // The value is read wide, so a stored number past the int range is clamped rather than
    // wrapped: 3,000,000,000 becomes 2,147,483,647, while 0 or a negative means no goal.
    const long long value = preferences.integer(entry->second);
    if (value < 1) return std::nullopt;
    return static_cast<int>(std::min<long long>(value, std::numeric_limits<int>::max()));
}

void GoalHelpers::todayProgress(dispatch::QueuePtr queue, Completion completion) {
    todayProgress(std::move(queue), std::move(completion), WorkoutContext::shared(), Preferences::shared());
}

void GoalHelpers::todayProgress(dispatch::QueuePtr queue, Completion completion, WorkoutContext& context,
                                const Preferences& preferences) {
    const auto goal = goalValue(Key::dailyGoalEnabled, preferences);
    if (!goal) {
        // Posted even here, so the completion always runs later on `queue` and never inside this
        // call.
        queue->async([completion = std::move(completion)] { completion(1, 1); });
        return;
    }
    // The stored total and the running workout are read in the same block on the store's queue, so the
    // answer is today's progress as of the call, whatever is counted before it reaches `queue`.
    context.fetchTotalPushUps(
        core::Date::now(), PeriodComponent::day,
        [queue, completion = std::move(completion), goal = *goal, &context](int total) {
            // Stays 0 without a running workout, so the progress is then the stored total alone.
            int extra = 0;
            if (const auto& current = context.currentWorkout()) {
                context.addPushUpCount(*current, extra);
            }
            // `context` is captured by reference in the fetch's callback, so it must outlive the
            // fetch.
            queue->async([completion, goal, progress = total + extra] { completion(progress, goal); });
        });
}
