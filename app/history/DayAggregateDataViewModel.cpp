/*
 * Computes a workout's aggregate tiles from its sets. Calories come from body-measurement
 * estimates, the rate from each set's time-stamped push-ups, the set count and largest set from
 * the set list, and the goal progress from the context's day total. All reads go through store
 * objects, so it runs where they may be read.
 */
#include "history/DayAggregateDataViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/Goal.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "ports/BodyMeasurements.h"
#include "session/WorkoutContext.h"
#include "support/LocalizedStrings.h"

namespace {

DayDataItem item(std::string title, std::string stat, RGBAColor colour) {
    return DayDataItem{std::move(title), std::move(stat), colour, std::nullopt, std::nullopt};
}

}  // namespace

double DayAggregateDataViewModel::pushUpsPerMinuteValue(const Workout& workout) {
    long long count = 0;
    double seconds = 0;
    for (PushUpSet* set : workout.sets()) {
        const auto sorted = set->sortedPushUps();
        // Sets without push-ups, or whose first or last push-up has no time stamp, add neither
        // count nor time.
        if (sorted.empty()) continue;
        const auto first = sorted.front()->timeStamp();
        const auto last = sorted.back()->timeStamp();
        if (!first || !last) continue;
        seconds += last->secondsSince(*first);
        count += static_cast<long long>(sorted.size());
    }
    const double minutes = seconds / 60.0;
    // For example, 30 push-ups over 45 seconds is 0.75 minutes, a rate of 40. When no time was
    // counted it returns 0 instead of dividing.
    return minutes == 0 ? 0.0 : static_cast<double>(count) / minutes;
}

DayAggregateDataViewModel DayAggregateDataViewModel::make(const Workout& workout, const WorkoutContext& context) {
    DayAggregateDataViewModel model;

    double calories = 0;
    int highest = 0;
    for (PushUpSet* set : workout.sets()) {
        // A set with no estimate adds nothing to the calories.
        if (const auto estimate = BodyMeasurements::estimateCalories(*set)) calories += estimate->calories;
        highest = std::max(highest, static_cast<int>(set->pushUps().size()));
    }
    // A non-finite total shows as 0, and a finite one is truncated, so 12.9 shows as 12.
    const double wholeCalories = std::isfinite(calories) ? std::trunc(calories) : 0.0;
    model.calorieDayItem = item(LocalizedStrings::calories(),
                                LocalizedStrings::fill(LocalizedStrings::calorie_abbreviation_template(), "{cal}",
                                                       static_cast<long long>(wholeCalories)),
                                ColorTheme::colorMap().at(ColorTheme::pink));

    char rate[64];
    // Two decimals, for example 40.00. snprintf cuts the text to the buffer's size rather than
    // writing past it.
    std::snprintf(rate, sizeof rate, "%.2f", pushUpsPerMinuteValue(workout));
    model.pushUpsPerMinute = item(LocalizedStrings::push_ups_per_minute(), rate, kPushUpsPerMinuteColor);
    model.numberOfSets = item(LocalizedStrings::sets(), std::to_string(workout.sets().size()), kSetsColor);
    model.highestRepDayItem = item(LocalizedStrings::highest_rep(), std::to_string(highest), kSetsColor);

    // The goal tile appears only with a daily goal of at least 1 and at least one push-up counted
    // that day.
    if (const auto goal = workout.goals(); goal && goal->dailyGoal() >= 1) {
        const int dayTotal = context.totalPushUps(workout.start(), PeriodComponent::day);
        if (dayTotal >= 1) {
            model.goals = item("Goal", std::to_string(dayTotal) + "/" + std::to_string(goal->dailyGoal()), kGoalColor);
        }
    }
    return model;
}
