/*
 * Implements Calendar on ICU GregorianCalendar objects cached per thread and keyed by every
 * setting that shapes them. Each operation turns the Calendar value into CalendarSettings, fetches
 * or builds this thread's ICU calendar for that key and then sets its time or clears it before
 * reading fields. The ICU object is reused across calls, so every operation must set its whole
 * state first. The fraction below one millisecond is split off before ICU sees the time and added
 * back afterwards. Weekday names are cached for the whole process per locale under a mutex.
 */
#include "Calendar.h"

#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>

#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "IcuSupport.h"

namespace core {
namespace icu_support {

// Each setting that makeCalendar reads is in the key, with "-" for an unset override so that unset
// and set stay apart: an ISO calendar with no overrides gives "iso8601|<locale>|<zone>|-|-".
std::string CalendarSettings::key() const {
    std::string key = iso8601 ? "iso8601|" : "gregorian|";
    key += locale + "|" + timeZone + "|";
    key += firstWeekday ? std::to_string(*firstWeekday) : std::string("-");
    key += "|";
    key += minimumDaysInFirstWeek ? std::to_string(*minimumDaysInFirstWeek) : std::string("-");
    return key;
}

// An unknown zone falls back to GMT, and a failed construction to GMT with the root locale. The
// constructor adopts the zone pointer, hence release().
std::unique_ptr<icu::Calendar> makeCalendar(const CalendarSettings& settings) {
    std::unique_ptr<icu::TimeZone> zone = makeTimeZone(settings.timeZone);
    if (!zone) {
        zone.reset(icu::TimeZone::getGMT()->clone());
    }
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icuLocale(settings.locale), status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        calendar =
            std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), status);
    }
    // Overrides come after the ISO rules, so an explicit first weekday or minimum wins over Monday
    // and four.
    if (settings.iso8601) {
        calendar->setFirstDayOfWeek(UCAL_MONDAY);
        calendar->setMinimalDaysInFirstWeek(4);
    }
    if (settings.firstWeekday) {
        calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(*settings.firstWeekday));
    }
    if (settings.minimumDaysInFirstWeek) {
        calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(*settings.minimumDaysInFirstWeek));
    }
    // A repeated local time (clocks going back) resolves to its first instant; a skipped one
    // resolves to a time after the gap, for example 02:30 in a one-hour jump gives 03:30.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return calendar;
}

// One cache per thread needs no locking; on a new key when 16 are held the cache is emptied. The
// reference stays valid only until this thread fetches a calendar for another key.
icu::Calendar& threadCalendar(const CalendarSettings& settings) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::Calendar>> cache;
    const std::string key = settings.key();
    auto found = cache.find(key);
    if (found == cache.end()) {
        if (cache.size() >= 16) {
            cache.clear();
        }
        found = cache.emplace(key, makeCalendar(settings)).first;
    }
    icu::Calendar& calendar = *found->second;
    // Leniency lets out-of-range fields carry over, so month 13 becomes January of the next year.
    calendar.setLenient(true);
    return calendar;
}

CalendarSettings settingsOf(const Calendar& calendar) {
    CalendarSettings settings;
    settings.iso8601 = calendar.identifier_ == Calendar::Identifier::iso8601;
    settings.locale = calendar.locale_.identifier();
    settings.timeZone = calendar.timeZone_.identifier();
    settings.firstWeekday = calendar.firstWeekday_;
    settings.minimumDaysInFirstWeek = calendar.minimumDaysInFirstWeek_;
    return settings;
}

}  // namespace icu_support

namespace {

using icu_support::threadCalendar;

// A date as whole ICU milliseconds plus the rest, so that sub-millisecond parts survive field arithmetic.
struct SplitTime {
    UDate whole;
    double fraction;
};

// Flooring keeps the fraction in [0, 1) ms, also before 1970.
SplitTime split(Date date) {
    const UDate millis = icu_support::toUDate(date);
    const UDate whole = std::floor(millis);
    return {whole, millis - whole};
}

// getTime computes the instant from the fields set; a failure or non-finite result gives none,
// otherwise the split-off milliseconds are added back.
std::optional<Date> finish(icu::Calendar& calendar, double extraMillis) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status) || !std::isfinite(millis)) {
        return std::nullopt;
    }
    return icu_support::fromUDate(millis + extraMillis);
}

// The calendar's day, at its first instant (where midnight was skipped, the first hour there is).
void setToMidnight(icu::Calendar& calendar) {
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

// ICU errors are not reported here; the caller takes whatever value ICU returns.
int field(const icu::Calendar& calendar, UCalendarDateFields which) {
    UErrorCode status = U_ZERO_ERROR;
    return calendar.get(which, status);
}

struct Symbols {
    std::vector<std::string> wide;
    std::vector<std::string> abbreviated;
    std::vector<std::string> narrow;
};

// Elements of a std::map do not move when others are added, and none are removed, so the returned
// reference stays valid. A locale that fails gives seven empty names.
const Symbols& symbolsFor(const std::string& locale) {
    static std::mutex mutex;
    static std::map<std::string, Symbols> cache;
    std::lock_guard lock(mutex);
    auto found = cache.find(locale);
    if (found != cache.end()) {
        return found->second;
    }
    Symbols symbols;
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols formatSymbols(icu_support::icuLocale(locale), status);
    auto read = [&](icu::DateFormatSymbols::DtWidthType width) {
        std::vector<std::string> names;
        int32_t count = 0;
        const icu::UnicodeString* list =
            U_SUCCESS(status) ? formatSymbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, width) : nullptr;
        // ICU lists weekdays by UCAL_SUNDAY (1) to UCAL_SATURDAY (7) with index 0 unused, so day
        // is checked against count before use.
        for (int32_t day = UCAL_SUNDAY; day <= UCAL_SATURDAY; ++day) {
            names.push_back(list != nullptr && day < count ? icu_support::toUtf8(list[day]) : std::string());
        }
        return names;
    };
    symbols.wide = read(icu::DateFormatSymbols::WIDE);
    symbols.abbreviated = read(icu::DateFormatSymbols::ABBREVIATED);
    symbols.narrow = read(icu::DateFormatSymbols::NARROW);
    return cache.emplace(locale, std::move(symbols)).first->second;
}

}  // namespace

Calendar Calendar::current() { return Calendar(); }

Calendar Calendar::iso8601() { return Calendar(Identifier::iso8601); }

// Going through setFirstWeekday drops an out-of-range value; the minimum days override starts
// unset.
Calendar::Calendar(Identifier identifier, Locale locale, TimeZone timeZone, std::optional<int> firstWeekday)
    : identifier_(identifier), locale_(std::move(locale)), timeZone_(std::move(timeZone)) {
    setFirstWeekday(firstWeekday);
}

// Read back from ICU, so an unset override gives the locale's day, or Monday (2) for the ISO
// calendar.
int Calendar::firstWeekday() const {
    UErrorCode status = U_ZERO_ERROR;
    return threadCalendar(icu_support::settingsOf(*this)).getFirstDayOfWeek(status);
}

// A weekday outside 1...7, such as 0 or 8, is taken as unset, so the locale's day applies.
void Calendar::setFirstWeekday(std::optional<int> weekday) {
    if (weekday && (*weekday < 1 || *weekday > 7)) {
        weekday.reset();
    }
    firstWeekday_ = weekday;
}

int Calendar::minimumDaysInFirstWeek() const {
    return threadCalendar(icu_support::settingsOf(*this)).getMinimalDaysInFirstWeek();
}

void Calendar::setMinimumDaysInFirstWeek(std::optional<int> days) {
    if (days && (*days < 1 || *days > 7)) {
        days.reset();
    }
    minimumDaysInFirstWeek_ = days;
}

// A time ICU rejects gives components with no fields set.
DateComponents Calendar::components(Date date) const {
    icu::Calendar& calendar = threadCalendar(icu_support::settingsOf(*this));
    const SplitTime time = split(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(time.whole, status);
    DateComponents parts;
    if (U_FAILURE(status)) {
        return parts;
    }
    parts.year = field(calendar, UCAL_YEAR);
    // ICU months count from 0.
    parts.month = field(calendar, UCAL_MONTH) + 1;
    parts.day = field(calendar, UCAL_DATE);
    parts.hour = field(calendar, UCAL_HOUR_OF_DAY);
    parts.minute = field(calendar, UCAL_MINUTE);
    parts.second = field(calendar, UCAL_SECOND);
    // Whole microseconds: finer parts are below what the conversion keeps.
    parts.nanosecond =
        static_cast<int>(std::lround((field(calendar, UCAL_MILLISECOND) + time.fraction) * 1.0e3)) * 1000;
    parts.weekday = field(calendar, UCAL_DAY_OF_WEEK);
    parts.weekOfYear = field(calendar, UCAL_WEEK_OF_YEAR);
    parts.yearForWeekOfYear = field(calendar, UCAL_YEAR_WOY);
    return parts;
}

std::optional<Date> Calendar::date(const DateComponents& parts) const {
    icu::Calendar& calendar = threadCalendar(icu_support::settingsOf(*this));
    // Clearing drops the fields left by the last use of the cached calendar, which would otherwise
    // fill the missing parts.
    calendar.clear();
    // ICU resolves by the fields set last: a week-based date wins over a month and day only when the
    // month and day are missing.
    if (parts.yearForWeekOfYear) {
        calendar.set(UCAL_YEAR_WOY, *parts.yearForWeekOfYear);
    }
    if (parts.year) {
        calendar.set(UCAL_YEAR, *parts.year);
    }
    if (parts.weekOfYear) {
        calendar.set(UCAL_WEEK_OF_YEAR, *parts.weekOfYear);
    }
    if (parts.weekday) {
        calendar.set(UCAL_DAY_OF_WEEK, *parts.weekday);
    }
    if (parts.month) {
        calendar.set(UCAL_MONTH, *parts.month - 1);
    }
    if (parts.day) {
        calendar.set(UCAL_DATE, *parts.day);
    }
    calendar.set(UCAL_HOUR_OF_DAY, parts.hour.value_or(0));
    calendar.set(UCAL_MINUTE, parts.minute.value_or(0));
    calendar.set(UCAL_SECOND, parts.second.value_or(0));
    calendar.set(UCAL_MILLISECOND, 0);
    // Nanoseconds become milliseconds after ICU computes: 1,500,000 ns adds 1.5 ms.
    return finish(calendar, parts.nanosecond.value_or(0) / 1.0e6);
}

std::optional<Date> Calendar::dateByAdding(const DateComponents& parts, Date date) const {
    icu::Calendar& calendar = threadCalendar(icu_support::settingsOf(*this));
    const SplitTime time = split(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(time.whole, status);
    // Largest unit first, as documented; weekday and week-based year parts have no step and are
    // ignored.
    const std::pair<const std::optional<int>*, UCalendarDateFields> steps[] = {
        {&parts.year, UCAL_YEAR},     {&parts.month, UCAL_MONTH},      {&parts.weekOfYear, UCAL_WEEK_OF_YEAR},
        {&parts.day, UCAL_DATE},      {&parts.hour, UCAL_HOUR_OF_DAY}, {&parts.minute, UCAL_MINUTE},
        {&parts.second, UCAL_SECOND},
    };
    for (const auto& [amount, unit] : steps) {
        // Unset and zero amounts are skipped. ICU's add carries into larger fields rather than
        // wrapping, and after one failure in status the later adds do nothing.
        if (*amount && **amount != 0) {
            calendar.add(unit, **amount, status);
        }
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // The date's own fraction comes back together with the added nanoseconds: 0.25 ms and 500,000
    // ns add 0.75 ms.
    return finish(calendar, time.fraction + parts.nanosecond.value_or(0) / 1.0e6);
}

Date Calendar::startOfDay(Date date) const {
    icu::Calendar& calendar = threadCalendar(icu_support::settingsOf(*this));
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(split(date).whole, status);
    setToMidnight(calendar);
    // When ICU rejects the time, the date comes back unchanged.
    if (U_FAILURE(status)) {
        return date;
    }
    return finish(calendar, 0).value_or(date);
}

// A count of 0 gives one date, the start of the date's day; a count of 2 gives the starts of days
// D, D+1 and D+2. Any failure empties the whole result.
std::vector<Date> Calendar::startsOfDays(Date date, std::size_t count) const {
    icu::Calendar& calendar = threadCalendar(icu_support::settingsOf(*this));
    UErrorCode status = U_ZERO_ERROR;
    std::vector<Date> starts;
    starts.reserve(count + 1);
    calendar.setTime(split(date).whole, status);
    for (std::size_t i = 0; i <= count && U_SUCCESS(status); ++i) {
        // Each day from the start of the one before, as `startOfDay(dateByAdding(one day, start))` does: a day
        // that starts late (clocks skipping midnight) does not move the next day's start.
        if (i > 0) calendar.add(UCAL_DATE, 1, status);
        setToMidnight(calendar);
        const std::optional<Date> start = finish(calendar, 0);
        if (!start) return {};
        starts.push_back(*start);
    }
    if (U_FAILURE(status)) return {};
    return starts;
}

// Weeks compare the week-based year, so 31 December and 1 January can share a week.
bool Calendar::isDate(Date a, Date b, CalendarUnit granularity) const {
    const DateComponents x = components(a);
    const DateComponents y = components(b);
    const double apart = std::fabs(a.secondsSince(b));
    switch (granularity) {
        case CalendarUnit::year:
            return x.year == y.year;
        case CalendarUnit::month:
            return x.year == y.year && x.month == y.month;
        case CalendarUnit::weekOfYear:
            return x.yearForWeekOfYear == y.yearForWeekOfYear && x.weekOfYear == y.weekOfYear;
        case CalendarUnit::day:
            return x.year == y.year && x.month == y.month && x.day == y.day;
        // A wall-clock hour that repeats when the clocks go back is two different hours.
        case CalendarUnit::hour:
            // The elapsed-time check parts the two 01:30s of a night when clocks go back: their
            // fields match, but they are 3600 s apart.
            return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour && apart < 3600;
        case CalendarUnit::minute:
            return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour &&
                   x.minute == y.minute && apart < 60;
        case CalendarUnit::second:
            return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour &&
                   x.minute == y.minute && x.second == y.second && apart < 1;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// Each call returns a copy of the cached names for the locale's current identifier.
std::vector<std::string> Calendar::weekdaySymbols() const { return symbolsFor(locale_.identifier()).wide; }

std::vector<std::string> Calendar::shortWeekdaySymbols() const { return symbolsFor(locale_.identifier()).abbreviated; }

std::vector<std::string> Calendar::veryShortWeekdaySymbols() const { return symbolsFor(locale_.identifier()).narrow; }

}  // namespace core
