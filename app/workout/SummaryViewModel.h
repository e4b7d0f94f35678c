#pragma once

#include <optional>
#include <string>

#include "core/Date.h"

class Preferences;
class WorkoutContext;

// What the summary screen shows after a workout with push-ups: one immutable value, built once by the workout
// screen while the workout is still running (before it is ended, saved and added to the workout list), and
// never refreshed. The workout screen also keeps a copy for the watch's summary.
struct SummaryViewModel {
    int workoutNumber = 0;                       // its place among the workouts of its day, from 1
    std::string workoutType;                     // always "Open Goal" (localized)
    std::string workoutTimeString;               // "h:mm a - h:mm a", start to now
    std::optional<std::string> streakText;       // "{streak} Day Streak", only for 3 days or more
    int pushUpCount = 0;                         // this workout's push-ups
    int calorieCount = 0;                        // the live calorie estimate
    std::string timeString;                      // the workout clock as "0:05:09"
    int setCount = 0;                            // sets of this workout, the open one included
    std::string allSets;                         // the sets' counts joined by "-" ("12-10-8")
    std::string dateString;                      // today, "MMMM dd, yyyy"
    core::Date startDate;                        // the workout's start (now when none is running)
    int dailyPushUpCount = 0;                    // today's stored push-ups + this workout's
    std::optional<std::string> dailyGoalString;  // "85/100" when a daily goal of at least 1 is enabled

    // Builds the summary of the running workout of `context` from the workout clock (`seconds`) and the
    // calorie estimate. Reads the store in one performAndWait on the context's queue, so the list, the running
    // workout and its sets are seen together; call it from the main thread, never from the context's queue.
    // The running workout never counts twice: were it already in the list, it is left out of the list's share
    // of the workout number, the streak and today's push-ups.
    static SummaryViewModel make(double seconds, int calories, WorkoutContext& context, Preferences& preferences);
};
