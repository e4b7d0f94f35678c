/*
 * Decides which periods get a chart and which chart index to show per time range. `makeChartDates`
 * steps one calendar period at a time from the start of `firstStart`'s week, and `chartToShow` and
 * `didShow` share the map of remembered indexes.
 */
#include "stats/ChartPager.h"

#include "support/DateHelpers.h"

std::vector<core::Date> ChartPager::makeChartDates(core::Date firstStart, TimeRange range, core::Date now,
                                                   const core::Calendar& calendar) {
    std::vector<core::Date> dates;
    const auto unit = time_range::calendarUnit(range);
    if (!unit) return dates;
    // A date still counts as now's period when the calendar puts it in the same unit as `now`, so
    // the current period is included.
    const auto laterThanNow = [&](core::Date d) { return d > now && !calendar.isDate(d, now, *unit); };
    core::DateComponents step;
    switch (*unit) {
        case core::CalendarUnit::weekOfYear:
            step.day = 7;
            break;
        case core::CalendarUnit::month:
            step.month = 1;
            break;
        default:
            step.year = 1;
            break;
    }
    // The walk starts at the start of the day on which `firstStart`'s week begins.
    core::Date d = calendar.startOfDay(startOfWeek(firstStart, calendar));
    // A guard against a calendar that stops moving: never more periods than days since 1970 and back.
    for (int guard = 0; !laterThanNow(d) && guard < 200'000; ++guard) {
        dates.push_back(d);
        const auto next = calendar.dateByAdding(step, d);
        // Stops if the calendar cannot add the step or does not move forward.
        if (!next || *next <= d) break;
        d = *next;
    }
    return dates;
}

std::optional<int> ChartPager::chartToShow(TimeRange range, int count) {
    // E.g. count 5, nothing remembered: 4 is returned and remembered; later count 3 with 4
    // remembered: 4 is out of range, so 2 is returned and remembered; count 1 with nothing
    // remembered: none, and nothing is stored.
    if (const auto saved = remembered(range); saved && *saved >= 0 && *saved < count) return saved;
    if (count < 2) return std::nullopt;
    remembered_[range] = count - 1;
    return count - 1;
}

std::optional<int> ChartPager::remembered(TimeRange range) const {
    const auto found = remembered_.find(range);
    if (found == remembered_.end()) return std::nullopt;
    return found->second;
}
