#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Date.h"
#include "DateComponents.h"
#include "Locale.h"
#include "TimeZone.h"

namespace core {

class Calendar;
namespace icu_support {
struct CalendarSettings;
CalendarSettings settingsOf(const Calendar& calendar);
}  // namespace icu_support

// A Gregorian calendar over ICU: a locale (names and week rules), a time zone and optional overrides of the
// first weekday and of the minimum number of days in a year's first week. A calendar is a value; every
// operation is safe from any thread and gives the same result on each (each thread computes with its own ICU
// instance). Built with the autoupdating locale and time zone, as `current()` is, it follows later changes.
class Calendar {
public:
    enum class Identifier { gregorian, iso8601 };

    // The user's calendar: autoupdating locale and time zone.
    static Calendar current();
    // The ISO 8601 calendar: Monday first, four days in the first week, whatever the locale; the user's
    // locale and time zone (autoupdating) until set.
    static Calendar iso8601();

    explicit Calendar(Identifier identifier = Identifier::gregorian, Locale locale = Locale(),
                      TimeZone timeZone = TimeZone(), std::optional<int> firstWeekday = std::nullopt);
    Calendar(Locale locale, TimeZone timeZone, std::optional<int> firstWeekday = std::nullopt)
        : Calendar(Identifier::gregorian, std::move(locale), std::move(timeZone), firstWeekday) {}

    Identifier identifier() const { return identifier_; }
    const Locale& locale() const { return locale_; }
    const TimeZone& timeZone() const { return timeZone_; }
    void setLocale(Locale locale) { locale_ = std::move(locale); }
    void setTimeZone(TimeZone timeZone) { timeZone_ = std::move(timeZone); }
    // 1 = Sunday ... 7 = Saturday; the locale's unless set.
    int firstWeekday() const;
    void setFirstWeekday(std::optional<int> weekday);
    int minimumDaysInFirstWeek() const;
    void setMinimumDaysInFirstWeek(std::optional<int> days);

    // Every component of the date in this calendar (nanoseconds to the whole microsecond).
    DateComponents components(Date date) const;
    // The date the components name; missing parts take their smallest value (a week without a weekday starts
    // on the first weekday). Out-of-range parts carry over (month 13 is January of the next year). None when
    // no date results.
    std::optional<Date> date(const DateComponents& components) const;
    // The date plus the components, largest unit first: years, months, weeks, days keep the wall-clock time
    // (across a daylight-saving change) and clamp the day of the month (31 January plus one month is the last
    // day of February); hours, minutes, seconds and nanoseconds are elapsed time. Nothing wraps. Weekday and
    // week-based year parts are ignored. None when no date results.
    std::optional<Date> dateByAdding(const DateComponents& components, Date date) const;
    // The first instant of the date's day.
    Date startOfDay(Date date) const;
    // The first instants of `count` consecutive days from the date's day, then of the day after them (count + 1
    // dates): day i runs from element i to element i + 1. The same bounds as `startOfDay` of each day and of the
    // day after it, in one pass for a month of cells. Empty when the calendar cannot give them.
    std::vector<Date> startsOfDays(Date date, std::size_t count) const;

    bool isDateInSameDay(Date a, Date b) const { return isDate(a, b, CalendarUnit::day); }
    // True when both dates fall in the same unit (for weeks: the same week of the same week-based year).
    bool isDate(Date a, Date b, CalendarUnit granularity) const;

    // Weekday names from the locale, Sunday first.
    std::vector<std::string> weekdaySymbols() const;
    std::vector<std::string> shortWeekdaySymbols() const;
    std::vector<std::string> veryShortWeekdaySymbols() const;

    bool operator==(const Calendar&) const = default;

private:
    friend icu_support::CalendarSettings icu_support::settingsOf(const Calendar& calendar);

    Identifier identifier_;
    Locale locale_;
    TimeZone timeZone_;
    std::optional<int> firstWeekday_;
    std::optional<int> minimumDaysInFirstWeek_;
};

}  // namespace core
