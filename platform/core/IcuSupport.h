#pragma once

// Internal to the core layer: conversions between our values and ICU's.

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Date.h"

namespace core::icu_support {

inline icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU keeps milliseconds since 1970 as a double; ICU cuts a date to its millisecond when it writes one.
inline Date fromUDate(UDate millis) { return Date::fromSecondsSince1970(millis / 1000.0); }
// A date that is the one `fromUDate` makes of a whole millisecond is that millisecond, however far it lies from
// 2001: there the double holds only a few microseconds, so 0864-03-05 09.200 s came back as 09.19999 and was
// written as 09.199. Any other date is rounded to whole microseconds, so that binary error near the date's
// millisecond does not cut it to the one before.
inline UDate toUDate(Date date) {
    const double millis = date.secondsSince1970() * 1.0e3;
    const double whole = std::round(millis);
    if (fromUDate(whole) == date) return whole;
    return std::round(millis * 1.0e3) / 1.0e3;
}

icu::Locale icuLocale(const std::string& identifier);

// A new ICU zone for a known identifier; none for an unknown one.
std::unique_ptr<icu::TimeZone> makeTimeZone(const std::string& identifier);

// The week rules and kind of a calendar, resolved for one use.
struct CalendarSettings {
    bool iso8601 = false;
    std::string locale;
    std::string timeZone;
    std::optional<int> firstWeekday;
    std::optional<int> minimumDaysInFirstWeek;

    std::string key() const;
};

// A new Gregorian calendar with those settings: week rules from the locale unless set, the ISO 8601 rules
// (Monday first, four days in the first week) for the ISO calendar; a repeated wall time means its first
// occurrence. Never null: an unusable zone falls back to GMT.
std::unique_ptr<icu::Calendar> makeCalendar(const CalendarSettings& settings);

// This thread's calendar instance for the settings, reset to nothing in particular: callers set its time or
// fields first. Valid until the thread's next call.
icu::Calendar& threadCalendar(const CalendarSettings& settings);

}  // namespace core::icu_support
