/*
 * Builds the data shown after a workout. In one blocking store call, it reads the current
 * workout's start, push-up total and sets, numbers the workout among that day's workouts, counts
 * the streak of days with workouts, and adds up the day's push-ups. Afterwards it formats the
 * times and the daily goal. The running workout is left out of every day list, so its push-ups are
 * counted once, through `pushUpCount`.
 */
#include "workout/SummaryViewModel.h"

#include <algorithm>

#include "core/DateComponents.h"
#include "model/Preferences.h"
#include "model/PushUpSet.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"

namespace {

// The workouts of the day of `date` in the list, leaving out `excluded` (the running workout, should the list
// already hold it).
std::vector<WorkoutContext::WorkoutPtr> workoutsOfDay(const WorkoutContext& context, core::Date date,
                                                      const Workout* excluded) {
    std::vector<WorkoutContext::WorkoutPtr> day;
    context.collectWorkoutsInPeriod(day, date, PeriodComponent::day);
    // Matches by pointer identity against the running workout.
    std::erase_if(day, [excluded](const WorkoutContext::WorkoutPtr& w) { return w.get() == excluded; });
    return day;
}

// Counts back from today until a day with no other workouts. Because the running workout is
// excluded, a today holding only it gives 0, while other workouts today, yesterday and the day
// before give 3.
int streakBackFrom(const WorkoutContext& context, core::Date now, const Workout* excluded) {
    int n = 0;
    core::Date d = now;
    for (;;) {
        if (workoutsOfDay(context, d, excluded).empty()) break;
        ++n;
        core::DateComponents oneDayBack;
        oneDayBack.day = -1;
        const auto previous = appCalendar().dateByAdding(oneDayBack, d);
        // A date the calendar cannot produce ends the count.
        if (!previous) break;
        d = *previous;
    }
    return n;
}

}  // namespace

SummaryViewModel SummaryViewModel::make(double seconds, int calories, WorkoutContext& context,
                                        Preferences& preferences) {
    const core::Date now = core::Date::now();
    SummaryViewModel model;
    model.calorieCount = calories;
    model.workoutType = LocalizedStrings::workout_type_open_goal();

    context.context().performAndWait([&] {
        const auto& current = context.currentWorkout();
        const Workout* running = current.get();
        model.startDate = current ? current->start() : now;
        // Numbered as the day pages number it: its place among the workouts that began on its day.
        const core::Date start = model.startDate;
        const auto sameDay = workoutsOfDay(context, start, running);
        // Two other workouts that started earlier the same day make this workout number 3;
        // workouts that started later are not counted.
        model.workoutNumber =
            1 + static_cast<int>(std::count_if(sameDay.begin(), sameDay.end(),
                                               [start](const auto& w) { return w->start() <= start; }));

        // Adds the running workout's push-ups into `pushUpCount`; with no current workout the
        // count keeps its initial value.
        if (current) context.addPushUpCount(*current, model.pushUpCount);

        const auto& sets = context.setsThisWorkout();
        model.setCount = static_cast<int>(sets.size());
        std::string joined;
        for (const auto& set : sets) {
            if (!joined.empty()) joined += '-';
            // Sets of 10, 8 and 12 push-ups give "10-8-12".
            joined += std::to_string(set->pushUps().size());
        }
        model.allSets = std::move(joined);

        const int n = streakBackFrom(context, now, running);
        // The streak text is set only for 3 or more days and otherwise stays unset.
        if (n >= 3) model.streakText = LocalizedStrings::fill(LocalizedStrings::summary_streak(), "{streak}", n);

        int today = 0;
        for (const auto& w : workoutsOfDay(context, now, running)) context.addPushUpCount(*w, today);
        // The push-ups of today's other workouts plus this workout's own count.
        model.dailyPushUpCount = today + model.pushUpCount;
    });

    auto& formatter = appFormatter();
    // Both ends use 12-hour time: the start of the workout and the moment the summary is built.
    model.workoutTimeString = formatter.string(model.startDate, "h:mm a") + " - " + formatter.string(now, "h:mm a");
    model.dateString = formatter.string(now, "MMMM dd, yyyy");
    model.timeString = durationString(
        seconds, appCalendar(), {core::DurationUnit::hour, core::DurationUnit::minute, core::DurationUnit::second});

    const bool goalEnabled = preferences.boolValue(Preferences::PreferenceType::dailyGoalEnabled);
    const long long goal = preferences.integer(Preferences::PreferenceType::dailyGoal);
    // The goal text is only shown when the goal is enabled and at least 1; for example, 45
    // push-ups today with a goal of 100 gives "45/100".
    if (goalEnabled && goal >= 1) {
        model.dailyGoalString = std::to_string(model.dailyPushUpCount) + "/" + std::to_string(goal);
    }
    return model;
}
