/*
 * Reports today's progress towards the daily goal. The goal settings are read on the caller's
 * thread. The total is counted inside the store context's `perform`, and the result is handed to
 * `completion` on the given queue.
 */
#include "GoalHelpers.h"

#include <algorithm>
#include <limits>

#include "core/Date.h"
#include "shell/Preferences.h"
#include "shell/Workout.h"
#include "shell/WorkoutContext.h"
#include "store/Context.h"

void GoalHelpers::todayProgress(dispatch::QueuePtr queue, std::function<void(int, int)> completion) {
    todayProgress(std::move(queue), std::move(completion), WorkoutContext::shared(), Preferences::shared());
}

void GoalHelpers::todayProgress(dispatch::QueuePtr queue, std::function<void(int, int)> completion,
                                WorkoutContext& context, Preferences& preferences) {
    using Type = Preferences::PreferenceType;
    const long long dailyGoal = preferences.integer(Type::dailyGoal);
    if (!preferences.boolValue(Type::dailyGoalEnabled) || dailyGoal < 1) {
        // Even this early answer goes through `queue->async`, so `completion` never runs inside
        // the call.
        queue->async([completion = std::move(completion)] { completion(1, 1); });
        return;
    }
    // A stored goal beyond int range is clamped, for example 5000000000 becomes INT_MAX.
    const int goal = static_cast<int>(std::min<long long>(dailyGoal, std::numeric_limits<int>::max()));
    // The context is captured as a pointer, so it must outlive the block that `perform` runs
    // later.
    WorkoutContext* workouts = &context;
    context.context().perform([workouts, goal, queue = std::move(queue), completion = std::move(completion)] {
        int total = workouts->totalPushUps(core::Date::now(), PeriodComponent::day);
        if (const auto& current = workouts->currentWorkout()) {
            // Adds the running workout's count to `total` from the stored day's workouts.
            workouts->addPushUpCount(*current, total);
        }
        queue->async([completion, total, goal] { completion(total, goal); });
    });
}
