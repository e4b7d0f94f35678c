#include "stats/TimeRange.h"

#include <algorithm>

namespace time_range {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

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
    return daysFromCivil(parts.year.value_or(1970), parts.month.value_or(1), parts.day.value_or(1));
}

int DayCounts::dayOfPeriod(TimeRange range, core::Date date) const {
    const core::DateComponents parts = calendar.components(date);
    switch (range) {
        case TimeRange::week: {
            if (!parts.weekday) return 0;
            return ((*parts.weekday - calendar.firstWeekday() + 7) % 7) + 1;
        }
        case TimeRange::month:
            return parts.day.value_or(0);
        case TimeRange::year: {
            if (!parts.year || !parts.month || !parts.day) return 0;
            return static_cast<int>(daysFromCivil(*parts.year, *parts.month, *parts.day) -
                                    daysFromCivil(*parts.year, 1, 1) + 1);
        }
        case TimeRange::all:
            break;
    }
    return static_cast<int>(dayNumber(date, calendar) - dayNumber(startDate, calendar) + 1);
}

int DayCounts::daysInPeriod(TimeRange range, core::Date date) const {
    const core::DateComponents parts = calendar.components(date);
    switch (range) {
        case TimeRange::week:
            return 7;
        case TimeRange::month: {
            if (!parts.year || !parts.month) return 30;
            const int year = *parts.year;
            const int month = *parts.month;
            return static_cast<int>(daysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                                    daysFromCivil(year, month, 1));
        }
        case TimeRange::year: {
            if (!parts.year) return 365;
            return static_cast<int>(daysFromCivil(*parts.year + 1, 1, 1) - daysFromCivil(*parts.year, 1, 1));
        }
        case TimeRange::all:
            break;
    }
    return dayOfPeriod(TimeRange::all, date);
}

int DayCounts::daysForAverage(TimeRange range, core::Date date) const {
    if (range == TimeRange::all) return std::max(1, dayOfPeriod(TimeRange::all, date));
    if (calendar.isDate(date, now, *calendarUnit(range))) return dayOfPeriod(range, now);
    return daysInPeriod(range, date);
}

}  // namespace time_range
