/*
 * Turns a date and a period kind into the half-open span [start, end) of the calendar period
 * holding it. `containing` finds the period's first instant by rebuilding a date from only the
 * coarser calendar fields. It then steps one period forward with the calendar and takes that
 * date's first instant as the end. Both bounds are then checked against `isInSame`, which asks the
 * calendar directly, so a span is returned only where it agrees with that test; `all` skips the
 * calendar and spans every date.
 */
#include "model/WorkoutPeriod.h"

#include <limits>

namespace {

// Maps a period to the calendar unit `isInSame` compares by; `year` and `all` both end at `year`,
// though `isInSame` answers `all` before calling this.
core::CalendarUnit unitOf(PeriodComponent component) {
    switch (component) {
        case PeriodComponent::second:
            return core::CalendarUnit::second;
        case PeriodComponent::minute:
            return core::CalendarUnit::minute;
        case PeriodComponent::hour:
            return core::CalendarUnit::hour;
        case PeriodComponent::day:
            return core::CalendarUnit::day;
        case PeriodComponent::weekOfYear:
            return core::CalendarUnit::weekOfYear;
        case PeriodComponent::month:
            return core::CalendarUnit::month;
        case PeriodComponent::year:
        case PeriodComponent::all:
            break;
    }
    return core::CalendarUnit::year;
}

}  // namespace

bool WorkoutPeriod::isInSame(core::Date a, core::Date b, PeriodComponent component, const core::Calendar& calendar) {
    if (component == PeriodComponent::all) return true;
    return calendar.isDate(a, b, unitOf(component));
}

std::optional<WorkoutPeriod> WorkoutPeriod::containing(core::Date date, PeriodComponent component,
                                                       const core::Calendar& calendar) {
    if (component == PeriodComponent::all) {
        // Infinite bounds make `contains` true for every finite date, matching `isInSame`, which
        // is always true for `all`.
        constexpr double infinity = std::numeric_limits<double>::infinity();
        return WorkoutPeriod{core::Date::fromSecondsSince2001(-infinity), core::Date::fromSecondsSince2001(infinity)};
    }
    // The first instant of the period that holds `day`.
    const auto startOf = [&](core::Date day) -> std::optional<core::Date> {
        if (component == PeriodComponent::day) return calendar.startOfDay(day);
        // Each case keeps its own field and falls through to keep every coarser one, so finer
        // fields stay unset: for `hour`, a date at 14:37:12 keeps only year, month, day and hour
        // 14, and the calendar builds the date from those fields alone.
        const core::DateComponents parts = calendar.components(day);
        core::DateComponents first;
        switch (component) {
            case PeriodComponent::second:
                first.second = parts.second;
                [[fallthrough]];
            case PeriodComponent::minute:
                first.minute = parts.minute;
                [[fallthrough]];
            case PeriodComponent::hour:
                first.hour = parts.hour;
                [[fallthrough]];
            case PeriodComponent::day:
                first.day = parts.day;
                [[fallthrough]];
            case PeriodComponent::month:
                first.month = parts.month;
                [[fallthrough]];
            case PeriodComponent::year:
                first.year = parts.year;
                break;
            // Weeks are named by week-based year and week number, not by month, since a week can
            // cross a month or year boundary.
            case PeriodComponent::weekOfYear:
                first.yearForWeekOfYear = parts.yearForWeekOfYear;
                first.weekOfYear = parts.weekOfYear;
                break;
            case PeriodComponent::all:
                break;
        }
        return calendar.date(first);
    };
    core::DateComponents step;
    switch (component) {
        case PeriodComponent::second:
            step.second = 1;
            break;
        case PeriodComponent::minute:
            step.minute = 1;
            break;
        case PeriodComponent::hour:
            step.hour = 1;
            break;
        case PeriodComponent::day:
            step.day = 1;
            break;
        case PeriodComponent::weekOfYear:
            // A week steps as seven days; `startOf` then snaps the result to its own week's start.
            step.day = 7;
            break;
        case PeriodComponent::month:
            step.month = 1;
            break;
        case PeriodComponent::year:
            step.year = 1;
            break;
        case PeriodComponent::all:
            break;
    }
    const std::optional<core::Date> start = startOf(date);
    if (!start) return std::nullopt;
    // The next period begins at its own first instant: where a day starts late (a daylight-saving change at
    // midnight), its start plus one day keeps the late hour, which the next day does not share.
    const std::optional<core::Date> next = calendar.dateByAdding(step, *start);
    const std::optional<core::Date> end = next ? startOf(*next) : std::nullopt;
    if (!end || !(*start <= date && date < *end)) return std::nullopt;
    // The bounds must agree with the calendar's own test, or the binary search would disagree with it.
    if (!isInSame(*start, date, component, calendar) || isInSame(*end, date, component, calendar)) return std::nullopt;
    return WorkoutPeriod{*start, *end};
}
