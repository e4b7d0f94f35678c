/*
 * Computes the statistics screen's figures for one period and supplies its texts. `compute` asks
 * the workout store for the period's figures by the range's calendar component, divides the total
 * by the day count from `DayCounts`, and takes the last workout and both streaks from the full
 * start-ordered list. The `stats_text` helpers format through a formatter set to the calendar's
 * locale and time zone.
 */
#include "stats/StatsFigures.h"

#include <charconv>
#include <cmath>

#include "core/DateFormatter.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"

StatsFigures StatsFigures::compute(const WorkoutContext& workouts, TimeRange range, core::Date date,
                                   const time_range::DayCounts& counts) {
    StatsFigures figures;
    const PeriodComponent component = time_range::calendarComponent(range);
    // Every store query gets the same date and component, so the total, highest set, workout list
    // and averages all describe one period.
    figures.pushUps = workouts.totalPushUps(date, component);
    workouts.findHighestSetInPeriod(date, component, figures.highestSet);
    std::vector<WorkoutContext::WorkoutPtr> inPeriod;
    workouts.collectWorkoutsInPeriod(inPeriod, date, component);
    figures.workoutCount = static_cast<int>(inPeriod.size());
    const int days = counts.daysForAverage(range, date);
    // A day count below 1 gives an average of 0 instead of dividing by zero; for example 70
    // push-ups over 5 days gives 14.
    figures.averageDaily = days >= 1 ? static_cast<double>(figures.pushUps) / days : 0;
    figures.averageWorkout = workouts.averagePushUpsPerWorkout(inPeriod);
    figures.averageSet = workouts.averagePushUpsPerSet(inPeriod);

    const auto& all = workouts.workouts();
    // The latest start; of equal starts the earlier in the list.
    for (std::size_t i = all.size(); i-- > 0;) {
        // With an empty list the loop never runs and `lastWorkout` stays empty.
        if (i == 0 || all[i - 1]->start() != all[i]->start()) {
            figures.lastWorkout = all[i]->start();
            break;
        }
    }
    figures.currentStreak = streakUpTo(all, counts.now, counts.calendar);
    figures.longestStreak = workouts.longestStreak(all);
    return figures;
}

int StatsFigures::streakUpTo(const std::vector<std::shared_ptr<Workout>>& workouts, core::Date now,
                             const core::Calendar& calendar) {
    const long long today = time_range::dayNumber(now, calendar);
    // `wanted` is the day number the run needs next: it starts at today and moves one day back per
    // counted day.
    long long wanted = today;
    int streak = 0;
    // Newest first: the days only go back, so the first gap ends the run.
    for (std::size_t i = workouts.size(); i-- > 0;) {
        const long long day = time_range::dayNumber(workouts[i]->start(), calendar);
        if (day > today) continue;  // a workout dated after today
        // Traced with today 100 and starts on days 97, 99, 100, 100: the last 100 counts, the
        // other 100 equals wanted + 1 and is passed over, 99 counts, and 97 ends the loop, giving
        // 2. A newest day of 99 is neither 100 nor 101 and gives 0.
        if (day == wanted) {
            ++streak;
            --wanted;
        } else if (day != wanted + 1 || streak == 0) {
            break;  // neither the day wanted nor the day just counted
        }
    }
    return streak;
}

namespace stats_screen {

core::Date periodDate(TimeRange range, core::Date currentDate, core::Date now) {
    return range == TimeRange::all ? now : currentDate;
}

bool showsCharts(TimeRange range) { return range != TimeRange::all; }

}  // namespace stats_screen

namespace stats_text {

std::string count(long long value) { return std::to_string(value); }

std::string average(double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    // Fixed format with two decimals does not depend on the locale, so 7.5 gives "7.50"; a value
    // too long for the 64-character buffer, such as 1e100, fails and gives 0.00.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "0.00";
    return std::string(buffer, result.ptr);
}

std::string format(core::Date date, const std::string& pattern, const core::Calendar& calendar) {
    core::DateFormatter formatter;
    formatter.setCalendar(calendar);
    formatter.setLocale(calendar.locale());
    formatter.setTimeZone(calendar.timeZone());
    return formatter.string(date, pattern);
}

std::string lastWorkout(core::Date start, const core::Calendar& calendar) {
    return format(start, "EEEE, MMM dd, yyyy", calendar);
}

std::string dateRange(TimeRange range, core::Date date, const core::Calendar& calendar) {
    switch (range) {
        case TimeRange::week: {
            const core::Date start = startOfWeek(date, calendar);
            core::DateComponents sixDays;
            sixDays.day = 6;
            // The week's end is its start plus six calendar days; if the calendar cannot add them,
            // `date` itself is used as the end.
            const core::Date end = calendar.dateByAdding(sixDays, start).value_or(date);
            return format(start, "MMM dd", calendar) + "-" + format(end, "MMM dd, yyyy", calendar);
        }
        case TimeRange::month:
            return format(date, "MMM yyyy", calendar);
        case TimeRange::year:
            return format(date, "yyyy", calendar);
        case TimeRange::all:
            break;
    }
    return {};
}

std::string title(TimeRange range) {
    switch (range) {
        case TimeRange::week:
            return LocalizedStrings::stats_title_weekly();
        case TimeRange::month:
            return LocalizedStrings::stats_title_monthly();
        case TimeRange::year:
            return LocalizedStrings::stats_title_yearly();
        case TimeRange::all:
            break;
    }
    return LocalizedStrings::stats_title_all();
}

}  // namespace stats_text
