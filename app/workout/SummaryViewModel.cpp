#include "SummaryViewModel.h"

#include "PushUpWorkoutStats.h"
#include "core/DateComponents.h"
#include "shell/DateHelpers.h"
#include "shell/LocalizedStrings.h"
#include "shell/Preferences.h"
#include "shell/PushUpSet.h"
#include "shell/Workout.h"
#include "shell/WorkoutContext.h"
#include "store/Context.h"

namespace workout {

SummaryViewModel::SummaryViewModel(const PushUpWorkoutStats& stats)
    : SummaryViewModel(stats, WorkoutContext::shared()) {}

SummaryViewModel::SummaryViewModel(const PushUpWorkoutStats& stats, WorkoutContext& context) {
    using Type = Preferences::PreferenceType;
    const core::Date now = core::Date::now();
    const core::Calendar& calendar = appCalendar();

    std::vector<int> setCounts;
    core::Date start = now;
    int streak = 0;
    int storedToday = 0;
    int workouts = 0;
    context.context().performAndWait([&] {
        workouts = static_cast<int>(context.workouts().size());
        if (const auto& current = context.currentWorkout()) {
            start = current->start();
            context.addPushUpCount(*current, pushUpCount);
        }
        for (const auto& set : context.setsThisWorkout()) {
            setCounts.push_back(static_cast<int>(set->pushUps().size()));
        }
        core::Date day = now;
        while (true) {
            bool found = false;
            for (const auto& workout : context.workouts()) {
                if (WorkoutContext::isInSamePeriod(*workout, day, PeriodComponent::day)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                break;
            }
            ++streak;
            core::DateComponents back;
            back.day = -1;
            const auto previous = calendar.dateByAdding(back, day);
            if (!previous) {
                break;
            }
            day = *previous;
        }
        std::vector<WorkoutContext::PushUpPtr> today;
        context.collectPushUpsInPeriod(now, PeriodComponent::day, today);
        storedToday = static_cast<int>(today.size());
    });

    workoutNumber = workouts + 1;
    workoutType = LocalizedStrings::workout_type_open_goal();
    workoutTimeString = appFormatter().string(start, "h:mm a") + " - " + appFormatter().string(now, "h:mm a");
    if (streak >= 3) {
        streakText = LocalizedStrings::fill(LocalizedStrings::summary_streak(), "{streak}", streak);
    }
    calorieCount = stats.calories();
    timeString = PushUpWorkoutStats::clockText(stats.seconds());
    setCount = static_cast<int>(setCounts.size());
    for (std::size_t i = 0; i < setCounts.size(); ++i) {
        if (i > 0) {
            allSets += "-";
        }
        allSets += std::to_string(setCounts[i]);
    }
    dateString = appFormatter().string(now, "MMMM dd, yyyy");
    startDate = start;
    dailyPushUpCount = storedToday + pushUpCount;
    Preferences& preferences = Preferences::shared();
    const long long dailyGoal = preferences.integer(Type::dailyGoal);
    if (preferences.boolValue(Type::dailyGoalEnabled) && dailyGoal >= 1) {
        dailyGoalString = std::to_string(dailyPushUpCount) + "/" + std::to_string(dailyGoal);
    }
}

}  // namespace workout
