#pragma once

#include <string>
#include <vector>

#include "core/Date.h"
#include "history/DayWorkoutViewModel.h"

class WorkoutContext;

// What a day page of the day pager shows, as plain values read from the store in one turn of its queue.
namespace history {

// The head of a day page.
struct DaySummaryValues {
    std::string dayTitle;  // "EEEE, MMM dd, yyyy"
    int dayPushUps = 0;    // push-ups of every workout that started that calendar day
    bool isFaded = false;  // no push-ups on a day that is not today
    bool operator==(const DaySummaryValues&) const = default;
};

// One day: its summary and its workouts in start order, numbered from 1.
struct DayPageValues {
    DaySummaryValues summary;
    std::vector<DayWorkoutViewModel> workouts;
};

// The summary of `day` from its count (no store access).
DaySummaryValues daySummaryValues(core::Date day, int dayPushUps, core::Date now);

// The records of a day's workouts (in the order given), numbered 1, 2, 3, ... (store queue).
std::vector<DayWorkoutViewModel> makeViewModels(const std::vector<std::shared_ptr<Workout>>& workouts,
                                                const WorkoutContext& context, bool metric);

// Everything a day page shows of `day`, read in one performAndWait on the store's queue (the user's locale
// chooses the depth chart's unit). Any thread but the store's.
DayPageValues loadDayPage(WorkoutContext& context, core::Date day, core::Date now);

// The day's date at the time of day of `now` (the day itself when the calendar makes no such date): the
// moment a manual entry opened from that day's page starts at.
core::Date dayAtTimeOf(core::Date day, core::Date now);

}  // namespace history
