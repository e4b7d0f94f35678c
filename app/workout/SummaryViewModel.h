#pragma once

#include <optional>
#include <string>

#include "core/Date.h"

class WorkoutContext;

namespace workout {

class PushUpWorkoutStats;

// What the summary screen shows after a workout with push-ups. Built once by the workout screen while the
// workout is still running (not yet ended, saved or in the workout list); never refreshed afterwards.
struct SummaryViewModel {
    int workoutNumber = 0;                  // stored workouts + 1
    std::string workoutType;                // "Open Goal"
    std::string workoutTimeString;          // "7:05 AM - 7:21 AM"
    std::optional<std::string> streakText;  // only for a streak of 3 days or more
    int pushUpCount = 0;
    int calorieCount = 0;
    std::string timeString;  // the clock, "0:05:09"
    int setCount = 0;
    std::string allSets;     // "12-10-8"
    std::string dateString;  // "March 05, 2024"
    core::Date startDate;
    int dailyPushUpCount = 0;                    // today's stored push-ups + this workout's
    std::optional<std::string> dailyGoalString;  // "85/100" when a daily goal of at least 1 is enabled

    // Main thread; reads the stats' seconds and calories and the running workout.
    explicit SummaryViewModel(const PushUpWorkoutStats& stats);
    SummaryViewModel(const PushUpWorkoutStats& stats, WorkoutContext& context);
    SummaryViewModel() = default;
};

}  // namespace workout
