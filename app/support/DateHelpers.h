#pragma once

// The app's one calendar, its date calculations and its shared formatters, so that every screen agrees on
// days, weeks and months and on how dates and counts are written.
//
//   appCalendar()                        the user's calendar: locale and time zone followed as they change
//   appFormatter()                       the shared date formatter (the user's locale and time zone); format
//                                        with appFormatter().string(date, pattern), one step, any thread
//   startOfMonth(date)                   first instant of the date's month
//   endOfMonth(date)                     the month's last day at 00:00 (not 23:59:59)
//   weekdayPosition(date)                1-based column of the date's weekday in a week that starts on the
//                                        calendar's first weekday (Sunday: 1 with Sunday first, 7 with Monday
//                                        first, 2 with Saturday first)
//   startOfWeek(date)                    first instant of the date's week (week-based year: 1 January 2021
//                                        is in the week of Monday 28 December 2020 with Monday first)
//   endOfDay(date, calendar)             23:59:59 of the date's day in that calendar
//   durationString(seconds, calendar, units)
//                                        positional zero-padded duration ("01:07", "1:02:03"); "" when no text
//   decimalString(n) / ordinalString(n)  n with the locale's grouping ("1,234") / as an ordinal ("22nd");
//                                        plain digits when the locale gives no text
//
// The date calculations read the app calendar unless given another; each returns the date itself in the rare
// case that the calendar cannot build the result. Everything here is safe from any thread.

#include <cstdint>
#include <string>

#include "core/Calendar.h"
#include "core/Date.h"
#include "core/DateFormatter.h"
#include "core/DurationFormatter.h"

const core::Calendar& appCalendar();
core::DateFormatter& appFormatter();

core::Date startOfMonth(core::Date date, const core::Calendar& calendar = appCalendar());
core::Date endOfMonth(core::Date date, const core::Calendar& calendar = appCalendar());
int weekdayPosition(core::Date date, const core::Calendar& calendar = appCalendar());
core::Date startOfWeek(core::Date date, const core::Calendar& calendar = appCalendar());
core::Date endOfDay(core::Date date, const core::Calendar& calendar);

// Positional durations do not depend on the calendar; callers pass the app calendar.
std::string durationString(double interval, const core::Calendar& calendar, core::DurationUnits allowedUnits);
std::string decimalString(std::int64_t number);
std::string ordinalString(std::int64_t number);
