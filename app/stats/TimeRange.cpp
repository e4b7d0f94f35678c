/*
 * Maps the statistics ranges to segment indexes and calendar units, and counts the days of a
 * period for daily averages. `dayNumber` turns a date into a day count from the calendar's year,
 * month and day, and `DayCounts` uses its calendar and those numbers to place a date in its week,
 * month, year or the span from the start date.
 */
#include "stats/TimeRange.h"

#include <algorithm>

#include "core/CivilDay.h"

namespace time_range {

TimeRange fromSegmentIndex(int index) {
    switch (index) {
        case 1:
            return TimeRange::month;
        case 2:
            return TimeRange::year;
        case 3:
            return TimeRange::all;
        default:
            return TimeRange::week;
    }
}

// The enum's declared order is the segment order, so the cast gives week 0 through all 3, the
// inverse of `fromSegmentIndex` for 0 to 3.
int segmentIndex(TimeRange range) { return static_cast<int>(range); }

PeriodComponent calendarComponent(TimeRange range) {
    switch (range) {
        case TimeRange::week:
            return PeriodComponent::weekOfYear;
        case TimeRange::month:
            return PeriodComponent::month;
        case TimeRange::year:
            return PeriodComponent::year;
        case TimeRange::all:
            break;
    }
    return PeriodComponent::all;
}

std::optional<core::CalendarUnit> calendarUnit(TimeRange range) {
    switch (range) {
        case TimeRange::week:
            return core::CalendarUnit::weekOfYear;
        case TimeRange::month:
            return core::CalendarUnit::month;
        case TimeRange::year:
            return core::CalendarUnit::year;
        case TimeRange::all:
            break;
    }
    return std::nullopt;
}

long long dayNumber(core::Date date, const core::Calendar& calendar) {
    const core::DateComponents parts = calendar.components(date);
    // Components the calendar leaves out default to year 1970, month 1 and day 1.
    return core::civilDay(parts.year.value_or(1970), parts.month.value_or(1), parts.day.value_or(1));
}

int DayCounts::dayOfPeriod(TimeRange range, core::Date date) const {
    const core::DateComponents parts = calendar.components(date);
    switch (range) {
        case TimeRange::week: {
            if (!parts.weekday) return 0;
            // The weekday is shifted so that the calendar's first weekday is 1: with first weekday
            // 2, weekday 1 gives (1 - 2 + 7) % 7 + 1 = 7.
            return ((*parts.weekday - calendar.firstWeekday() + 7) % 7) + 1;
        }
        case TimeRange::month:
            return parts.day.value_or(0);
        case TimeRange::year: {
            if (!parts.year || !parts.month || !parts.day) return 0;
            // The day of the year, counted from 1, so January 1 gives 1.
            return static_cast<int>(core::civilDay(*parts.year, *parts.month, *parts.day) -
                                    core::civilDay(*parts.year, 1, 1) + 1);
        }
        case TimeRange::all:
            break;
    }
    // A date on the start date's day gives 1; a date before it gives 0 or less.
    return static_cast<int>(dayNumber(date, calendar) - dayNumber(startDate, calendar) + 1);
}

int DayCounts::daysInPeriod(TimeRange range, core::Date date) const {
    const core::DateComponents parts = calendar.components(date);
    switch (range) {
        case TimeRange::week:
            return 7;
        case TimeRange::month: {
            if (!parts.year || !parts.month) return 30;
            return core::daysInMonth(*parts.year, *parts.month);
        }
        case TimeRange::year: {
            if (!parts.year) return 365;
            return static_cast<int>(core::civilDay(*parts.year + 1, 1, 1) - core::civilDay(*parts.year, 1, 1));
        }
        case TimeRange::all:
            break;
    }
    return dayOfPeriod(TimeRange::all, date);
}

int DayCounts::daysForAverage(TimeRange range, core::Date date) const {
    // A running period counts up to today's place, so a week viewed on its third day divides by 3;
    // past the first line `range` is never `all`, so `calendarUnit` has a value.
    if (range == TimeRange::all) return std::max(1, dayOfPeriod(TimeRange::all, date));
    if (calendar.isDate(date, now, *calendarUnit(range))) return dayOfPeriod(range, now);
    return daysInPeriod(range, date);
}

}  // namespace time_range
