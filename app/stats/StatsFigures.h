#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"
#include "stats/TimeRange.h"

class Workout;
class WorkoutContext;

// The nine figures of the statistics screen for one range and period, as plain values: computed on the store's
// queue, handed to the main queue.
struct StatsFigures {
    int pushUps = 0;            // push-ups of the period's workouts (by their start)
    int highestSet = 0;         // most push-ups in one set in the period
    int workoutCount = 0;       // workouts of the period
    double averageDaily = 0;    // push-ups per day of the period (see `time_range::DayCounts::daysForAverage`)
    double averageWorkout = 0;  // push-ups per workout of the period; 0 without workouts
    double averageSet = 0;      // push-ups per set of the period; 0 without sets
    std::optional<core::Date> lastWorkout;  // start of the latest workout of the whole history; none when empty
    int currentStreak = 0;                  // days with a workout up to today; 0 while today has none
    int longestStreak = 0;                  // longest run of days with a workout

    // (store queue) The figures of the period of `range` that holds `date` (for `all`: every workout), with
    // the day counts (the calendar, now and the user's start date) given.
    static StatsFigures compute(const WorkoutContext& workouts, TimeRange range, core::Date date,
                                const time_range::DayCounts& counts);

    // The days in a row, up to and including the day of `now`, on which a workout of `workouts` (ordered by
    // start) began; 0 when none began on the day of `now`. Several workouts on one day count it once.
    static int streakUpTo(const std::vector<std::shared_ptr<Workout>>& workouts, core::Date now,
                          const core::Calendar& calendar);

    bool operator==(const StatsFigures&) const = default;
};

// The statistics screen's decisions.
namespace stats_screen {

// The date whose period the figures show: the date the pager last reported, but now under `all` (the whole
// history up to today, whenever the figures load).
core::Date periodDate(TimeRange range, core::Date currentDate, core::Date now);
// Whether the chart row shows: not under `all`, which has no periods to page through.
bool showsCharts(TimeRange range);

}  // namespace stats_screen

// The texts of the statistics screen.
namespace stats_text {

// Plain decimal digits, no grouping.
std::string count(long long value);
// Two decimals with a full stop, whatever the locale ("%.2f"); a value that is not a number shows as 0.00.
std::string average(double value);
// "EEEE, MMM dd, yyyy" in the calendar's locale and time zone.
std::string lastWorkout(core::Date start, const core::Calendar& calendar);
// The period's text: a week "MMM dd-MMM dd, yyyy" (its first to its seventh day), a month "MMM yyyy", a year
// "yyyy", `all` empty.
std::string dateRange(TimeRange range, core::Date date, const core::Calendar& calendar);
// The screen title of the range from the string catalogue ("Weekly Stats", ...).
std::string title(TimeRange range);
// A date as text with an ICU pattern in the calendar's locale and time zone.
std::string format(core::Date date, const std::string& pattern, const core::Calendar& calendar);

}  // namespace stats_text
