#pragma once

#include <optional>

#include "core/Calendar.h"
#include "core/Date.h"
#include "support/DateHelpers.h"

// The calendar periods the workout queries filter by, and `all` (every date).
enum class PeriodComponent { second, minute, hour, day, weekOfYear, month, year, all };

// The span [start, end) of the calendar period that holds a date. A date lies in it exactly when the calendar
// tells that it is in the same period as the given date (for weeks: the same week of the same week-based
// year), so a sorted list of workouts can be cut by two binary searches instead of asking the calendar once per
// workout.
struct WorkoutPeriod {
    core::Date start;
    core::Date end;

    bool contains(core::Date date) const { return start <= date && date < end; }

    // Absent when the calendar cannot build the period's bounds; callers then test each date with `isInSame`.
    static std::optional<WorkoutPeriod> containing(core::Date date, PeriodComponent component,
                                                   const core::Calendar& calendar);
    // The calendar's own test: both dates in the same period; always true for `all`.
    static bool isInSame(core::Date a, core::Date b, PeriodComponent component, const core::Calendar& calendar);
};
