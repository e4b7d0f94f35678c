#pragma once

#include <array>
#include <optional>

#include "core/Calendar.h"
#include "core/Date.h"
#include "model/WorkoutPeriod.h"

// The kind of period the statistics, the chart pager and the period bar chart work in: one week, one month,
// one year, or the whole history. The order is the order of the statistics screen's segments.
enum class TimeRange { week, month, year, all };

namespace time_range {

inline constexpr std::array<TimeRange, 4> allCases = {TimeRange::week, TimeRange::month, TimeRange::year,
                                                      TimeRange::all};

// The range of a segment index: 0 week, 1 month, 2 year, 3 all; anything else (-1: nothing selected) week.
TimeRange fromSegmentIndex(int index);
int segmentIndex(TimeRange range);

// The granularity at which two dates lie in the same period (`all`: always).
PeriodComponent calendarComponent(TimeRange range);
// The calendar unit the pager steps by; none for `all`.
std::optional<core::CalendarUnit> calendarUnit(TimeRange range);

// The day counts of a period. All calendar work is in `calendar`; `startDate` is the user's start date (for
// `all`) and `now` the present moment. Calendar days are counted on the wall clock, so a day of 23 or 25 hours
// around a daylight-saving change is one day.
struct DayCounts {
    const core::Calendar& calendar;
    core::Date now;
    core::Date startDate;

    // The position of the date's day in its period, from 1: in its week (from the calendar's first weekday),
    // month or year; for `all` the calendar days from the start date's day to the date's day, both counted.
    int dayOfPeriod(TimeRange range, core::Date date) const;
    // The days of the period that holds the date: 7, 28 to 31, 365 or 366; for `all` as `dayOfPeriod`.
    int daysInPeriod(TimeRange range, core::Date date) const;
    // The days a period's push-ups are divided by for its daily average: the running week, month or year
    // counts its days up to and including today, a past one all its days; `all` counts the calendar days from
    // the start date's day to the date's day, both included, and at least 1.
    int daysForAverage(TimeRange range, core::Date date) const;
};

// The calendar day number of a date (days since 1970-01-01 on the calendar's wall clock).
long long dayNumber(core::Date date, const core::Calendar& calendar);

}  // namespace time_range
