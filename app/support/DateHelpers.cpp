/*
 * Implements the shared calendar, formatters and date arithmetic. The calendar and formatters are
 * function-local statics built on first use. The formatter copies the calendar's locale and time
 * zone at that moment.
 */
#include "DateHelpers.h"

#include "core/NumberFormatter.h"

const core::Calendar& appCalendar() {
    static const core::Calendar calendar = core::Calendar::current();
    return calendar;
}

core::DateFormatter& appFormatter() {
    static core::DateFormatter formatter = [] {
        core::DateFormatter made;
        made.setLocale(appCalendar().locale());
        made.setTimeZone(appCalendar().timeZone());
        return made;
    }();
    return formatter;
}

core::Date startOfMonth(core::Date date, const core::Calendar& calendar) {
    const core::DateComponents day = calendar.components(calendar.startOfDay(date));
    // Only year and month are given, so the day falls back to the first: 15 March 14:30 gives 1
    // March 00:00.
    return calendar.date({.year = day.year, .month = day.month}).value_or(date);
}

core::Date endOfMonth(core::Date date, const core::Calendar& calendar) {
    // From the month's first instant, it goes one month forward and one day back: 1 March gives 31
    // March 00:00.
    return calendar.dateByAdding({.month = 1, .day = -1}, startOfMonth(date, calendar)).value_or(date);
}

int weekdayPosition(core::Date date, const core::Calendar& calendar) {
    const int weekday = calendar.components(date).weekday.value_or(1);
    // Sunday is weekday 1. With Monday first (2) this gives 0, and adding the week's length makes
    // it 7.
    int position = weekday - calendar.firstWeekday() + 1;
    if (position <= 0) {
        const auto days = calendar.weekdaySymbols().size();
        position += days > 0 ? static_cast<int>(days) : 7;
    }
    return position;
}

core::Date startOfWeek(core::Date date, const core::Calendar& calendar) {
    const core::DateComponents parts = calendar.components(date);
    return calendar.date({.weekOfYear = parts.weekOfYear, .yearForWeekOfYear = parts.yearForWeekOfYear}).value_or(date);
}

core::Date endOfDay(core::Date date, const core::Calendar& calendar) {
    // Next midnight minus one second, giving 23:59:59 on days of normal length.
    return calendar.dateByAdding({.day = 1, .second = -1}, calendar.startOfDay(date)).value_or(date);
}

std::string durationString(double interval, const core::Calendar& /*calendar*/, core::DurationUnits allowedUnits) {
    return core::DurationFormatter(allowedUnits).string(interval).value_or(std::string());
}

namespace {

const core::NumberFormatter& intFormatter() {
    static const core::NumberFormatter formatter;
    return formatter;
}

}  // namespace

std::string decimalString(std::int64_t number) {
    return intFormatter().string(number, core::NumberFormatter::Style::decimal).value_or(std::to_string(number));
}

std::string ordinalString(std::int64_t number) {
    return intFormatter().string(number, core::NumberFormatter::Style::ordinal).value_or(std::to_string(number));
}
