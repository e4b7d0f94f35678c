/*
 * Builds the bar chart of push-ups for a week, month or year and the texts around it. build lays
 * out one zero bar per day of the week or month, or per month of the year, each with its first
 * date, then adds every workout of the period to the bar that key gives for its start. key and
 * axisLabel use the same 1-based places. valueAxis picks the axis top and step from the highest
 * bar, and the marker functions word a selected bar; the all range yields no bars and empty texts.
 */
#include "stats/PeriodBars.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "stats/StatsFigures.h"
#include "support/DateHelpers.h"
#include "support/LocalizedStrings.h"

namespace period_bars {
namespace {

// Only nonzero parts are set, so adding(first, 0, 3) moves three months; if the calendar cannot
// add, the date comes back unchanged.
core::Date adding(const core::Calendar& calendar, core::Date date, int days, int months) {
    core::DateComponents step;
    if (days != 0) step.day = days;
    if (months != 0) step.month = months;
    return calendar.dateByAdding(step, date).value_or(date);
}

}  // namespace

int key(TimeRange range, core::Date start, const core::Calendar& calendar) {
    const core::DateComponents parts = calendar.components(start);
    switch (range) {
        case TimeRange::week:
            // Place 1 to 7 counted from the calendar's first weekday: with first weekday 2,
            // weekday 2 gives 1 and weekday 1 gives 7; 0 means no place.
            return parts.weekday ? ((*parts.weekday - calendar.firstWeekday() + 7) % 7) + 1 : 0;
        case TimeRange::month:
            return parts.day.value_or(0);
        case TimeRange::year:
            return parts.month.value_or(0);
        case TimeRange::all:
            break;
    }
    return 0;
}

std::vector<PeriodBar> build(const WorkoutContext& workouts, TimeRange range, core::Date date,
                             const core::Calendar& calendar) {
    std::vector<PeriodBar> bars;
    if (range == TimeRange::all) return bars;

    // The first instant of the period, and the date of each bar from it.
    core::Date first;
    int count = 0;
    switch (range) {
        case TimeRange::week:
            // Week bars start at midnight of the week's first day and step one day each.
            first = calendar.startOfDay(startOfWeek(date, calendar));
            count = 7;
            for (int i = 0; i < count; ++i) bars.push_back({double(i + 1), 0, adding(calendar, first, i, 0)});
            break;
        case TimeRange::month: {
            first = startOfMonth(date, calendar);
            // The month's length comes from DayCounts in this calendar, so February gets 28 or 29
            // bars.
            const time_range::DayCounts counts{calendar, date, date};
            count = counts.daysInPeriod(TimeRange::month, date);
            for (int i = 0; i < count; ++i) bars.push_back({double(i + 1), 0, adding(calendar, first, i, 0)});
            break;
        }
        default: {
            core::DateComponents january;
            const core::DateComponents parts = calendar.components(date);
            january.year = parts.year;
            january.month = 1;
            january.day = 1;
            // Year bars start on 1 January of date's year and step one month; if that day cannot
            // be made, date itself is the start.
            first = calendar.date(january).value_or(date);
            count = 12;
            for (int i = 0; i < count; ++i) bars.push_back({double(i + 1), 0, adding(calendar, first, 0, i)});
            break;
        }
    }

    std::vector<WorkoutContext::WorkoutPtr> inPeriod;
    workouts.collectWorkoutsInPeriod(inPeriod, date, time_range::calendarComponent(range));
    for (const auto& workout : inPeriod) {
        const int k = key(range, workout->start(), calendar);
        // Keys outside the bars, 0 included, are skipped, so no index passes the vector's end.
        if (k < 1 || k > count) continue;
        // Adds this workout's push-ups onto the bar, so several workouts of one day or month sum.
        workouts.addPushUpCount(*workout, bars[static_cast<std::size_t>(k - 1)].y);
    }
    return bars;
}

std::string axisLabel(TimeRange range, double x, const core::Calendar& calendar) {
    // x is floored, so 3.7 labels place 3.
    const long long place = static_cast<long long>(std::floor(x));
    switch (range) {
        case TimeRange::week: {
            const auto symbols = calendar.veryShortWeekdaySymbols();
            if (symbols.empty()) return {};
            const long long n = static_cast<long long>(symbols.size());
            // Maps the place back to a weekday symbol, wrapped into range: with first weekday 2,
            // place 1 gives index 1 and place 7 index 0.
            const long long i = (((place + calendar.firstWeekday() - 2) % n) + n) % n;
            return symbols[static_cast<std::size_t>(i)];
        }
        case TimeRange::month:
            return place >= 1 && place <= 31 ? std::to_string(place) : std::string();
        case TimeRange::year: {
            if (place < 1 || place > 12) return {};
            core::DateComponents parts;
            parts.year = 2001;
            parts.month = static_cast<int>(place);
            // Day 15 of a fixed year only serves to name the month; LLLLL is the narrow
            // stand-alone month pattern.
            parts.day = 15;
            const auto mid = calendar.date(parts);
            return mid ? stats_text::format(*mid, "LLLLL", calendar) : std::string();
        }
        case TimeRange::all:
            break;
    }
    return {};
}

ValueAxis valueAxis(int highest) {
    // A highest count of zero or less gives the default axis.
    if (highest <= 0) return {};
    long long power = 1;
    for (;;) {
        // Tries steps 1, 2, 5, 10, 20, 50 and so on, taking the first that needs at most five: for
        // 37, steps 1, 2 and 5 need 37, 19 and 8, step 10 needs 4, giving top 40 and step 10.
        for (const long long factor : {1, 2, 5}) {
            const long long step = factor * power;
            const long long steps = (highest + step - 1) / step;
            if (steps <= 5)
                return {static_cast<int>(std::min<long long>(steps * step, INT32_MAX)), static_cast<int>(step)};
        }
        power *= 10;
    }
}

std::string markerValueText(int count) {
    // Only exactly 1 takes the singular; 0 and every other count take the plural.
    if (count == 1) return "1 " + LocalizedStrings::push_up();
    return std::to_string(count) + " " + LocalizedStrings::push_ups();
}

std::string markerDateText(TimeRange range, core::Date date, const core::Calendar& calendar) {
    switch (range) {
        case TimeRange::week:
        case TimeRange::month:
            // Week and month bars are days, shown as month and day over the year; year bars are
            // months and drop the day.
            return stats_text::format(date, "MMM d\nyyyy", calendar);
        case TimeRange::year:
            return stats_text::format(date, "MMM\nyyyy", calendar);
        case TimeRange::all:
            break;
    }
    return {};
}

}  // namespace period_bars
