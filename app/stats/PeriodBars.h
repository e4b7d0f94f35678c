#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Calendar.h"
#include "core/Date.h"
#include "stats/TimeRange.h"

class WorkoutContext;

// One bar of the period bar chart, as a plain value: its place (from 1: the day's position in the week, the
// day of the month, the month), its push-ups, and the first instant of the day or month it stands for (the
// date its marker shows).
struct PeriodBar {
    double x = 0;
    int y = 0;
    core::Date date;

    bool operator==(const PeriodBar&) const = default;
};

// The bars of one period. A workout's push-ups count on the bar of the day (or month) on which the workout
// began, like the calendar, the day pages and the statistics: the bars of a period add up to its total.
namespace period_bars {

// (store queue) The bars of the period of `range` that holds `date`: 7 for a week (from the calendar's first
// weekday), one per day for a month, 12 for a year; none for `all`.
std::vector<PeriodBar> build(const WorkoutContext& workouts, TimeRange range, core::Date date,
                             const core::Calendar& calendar);

// The key of a workout start in its period: as `PeriodBar::x`.
int key(TimeRange range, core::Date start, const core::Calendar& calendar);

// The x-axis label at a bar's place: the very short weekday symbol for a week (bar 1 the calendar's first
// weekday), the day number for a month, the very short month symbol for a year; "" outside the symbols.
std::string axisLabel(TimeRange range, double x, const core::Calendar& calendar);

// The marker's texts for a bar: "1 Push-Up" / "25 Push-Ups"; and its date, "MMM d\nyyyy" for a week or month
// bar, "MMM\nyyyy" for a year bar, "" for `all` (the marker then stays hidden).
std::string markerValueText(int count);

// The value axis for bars up to `highest`: from 0 to `maximum` in whole steps of 1, 2 or 5 times a power of
// ten, at most five steps; an empty chart runs to 5.
struct ValueAxis {
    int maximum = 5;
    int step = 1;
};
ValueAxis valueAxis(int highest);
std::string markerDateText(TimeRange range, core::Date date, const core::Calendar& calendar);

}  // namespace period_bars
