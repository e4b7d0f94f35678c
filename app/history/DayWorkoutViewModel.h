#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "history/DayAggregateDataViewModel.h"
#include "history/WorkoutChartModels.h"

class PushUpSet;
class Workout;
class WorkoutContext;

// One set of a workout as the history shows it.
struct DaySetRowViewModel {
    int repCount = 0;
    std::string time;  // the set's duration text, empty when it cannot be told
    bool operator==(const DaySetRowViewModel&) const = default;
};

// One stored workout as the history shows it: a plain value, built once on the store's queue and copied to
// every screen that shows the workout.
struct DayWorkoutViewModel {
    int totalPushUps = 0;
    std::string dateTimeString;            // "h:mm a - h:mm a" of start and end
    std::string workoutName;               // "Workout #n", n its number within its day
    std::string dateString;                // "EEE, MMM dd"
    std::string fullDateWithoutDayString;  // "MMMM dd, yyyy"
    std::string durationString;            // end minus start, hours, minutes and seconds
    std::string workoutType;               // the kind's title
    std::string locationString;            // always empty
    core::Date startDate;
    bool hasTimeChart = false;
    bool hasHeightChart = false;
    DayAggregateDataViewModel dayAggregateViewModel;
    WorkoutTimeVsPushUpViewModel timeVsPushUpChartViewModel;
    WorkoutPeakTroughVsPushUpViewModel peakTroughVsPushUpChartViewModel;
    std::vector<DaySetRowViewModel> daySetViewModels;  // earliest set first

    // The record of `workout`, the `number`th (from 1) of its day. Reads store objects: runs on the store
    // context's queue. `metric` chooses the depth chart's unit.
    static DayWorkoutViewModel make(const Workout& workout, int number, const WorkoutContext& context, bool metric);
    // The record of the listed workout that started exactly at `start`, numbered within its day, built in one
    // performAndWait on the store's queue (with the user's locale's unit); none when no workout started then.
    // Any thread but the store's.
    static std::optional<DayWorkoutViewModel> load(WorkoutContext& context, core::Date start);

    // "h:mm a - h:mm a" of the two dates.
    static std::string timeRangeString(core::Date start, core::Date end);
    // The title of a stored kind ("Open Goal" for none or an unknown text).
    static std::string workoutTypeTitle(const std::optional<std::string>& rawType);
    // The duration text of a set: from its earliest to its latest push-up, empty without push-ups or when any
    // push-up lacks a time stamp (it counts as the earliest). Store queue.
    static std::string durationText(const PushUpSet& set);

    bool operator==(const DayWorkoutViewModel&) const = default;
};
