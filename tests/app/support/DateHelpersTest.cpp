#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "core/Locale.h"
#include "core/TimeZone.h"
#include "support/DateHelpers.h"
#include "support/WireDateFormat.h"

using core::Calendar;
using core::Date;
using core::DurationUnit;
using core::DurationUnits;
using core::Locale;

namespace {

// Unwraps the lookup with value(), so every identifier passed here is assumed to be a known zone.
core::TimeZone zone(const std::string& identifier) { return core::TimeZone::named(identifier).value(); }

// Builds the instant in a POSIX-locale GMT calendar, whatever locale and zone is pinned. For
// example, utc(2024, 3, 5, 14, 7) is 14:07 UTC everywhere and prints as 15:07 under Berlin winter
// time.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return Calendar(Locale::posix(), core::TimeZone::gmt())
        .date({.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second})
        .value();
}

// Wall time in the app calendar's zone.
std::string local(Date date) {
    // Reads the components through appCalendar, so the same Date prints differently once pin
    // changes the zone. Every field is dereferenced, on the assumption that components fills them
    // all.
    const core::DateComponents c = appCalendar().components(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", *c.year, *c.month, *c.day, *c.hour, *c.minute,
                  *c.second);
    return text;
}

class DateHelpersTest : public ::testing::Test {
protected:
    void TearDown() override {
        core::setCurrentLocale(std::nullopt);
        core::setCurrentTimeZone(std::nullopt);
    }
    // Sets the locale without a check but asserts the zone change, because setCurrentTimeZone
    // reports whether it accepted the identifier.
    static void pin(const std::string& locale, const std::string& timeZone) {
        core::setCurrentLocale(locale);
        ASSERT_TRUE(core::setCurrentTimeZone(timeZone));
    }
};

// en_US starts weeks on Sunday (1) and de_DE on Monday (2). 14:07 UTC on 5 March reads as 2:07 PM
// in UTC and as 15:07 in Berlin, which is UTC+1 before the summer-time switch.
TEST_F(DateHelpersTest, TheAppCalendarFollowsTheUsersLocaleAndZone) {
    pin("en_US", "UTC");
    EXPECT_EQ(appCalendar().firstWeekday(), 1);
    EXPECT_EQ(appFormatter().string(utc(2024, 3, 5, 14, 7), "EEEE h:mm a"), "Tuesday 2:07 PM");
    pin("de_DE", "Europe/Berlin");
    EXPECT_EQ(appCalendar().firstWeekday(), 2);
    EXPECT_EQ(appFormatter().string(utc(2024, 3, 5, 14, 7), "EEEE HH:mm"), "Dienstag 15:07");
}

// Samples the first of February, a moment 14.5 days later and the last second of the 29th. Each
// sample expects the month to start at local midnight on the 1st. It also expects endOfMonth to
// give the midnight that starts the last day, not that day's last second.
TEST_F(DateHelpersTest, MonthBoundsInEveryZone) {
    for (const char* timeZone : {"UTC", "Europe/Berlin", "America/Los_Angeles", "Pacific/Auckland"}) {
        SCOPED_TRACE(timeZone);
        pin("en_US", timeZone);
        const Calendar& calendar = appCalendar();
        // Built in the pinned zone's calendar, so this is local midnight rather than midnight UTC.
        const Date firstOfFebruary = calendar.date({.year = 2024, .month = 2, .day = 1}).value();
        for (const Date day :
             {firstOfFebruary, firstOfFebruary.addingSeconds(14.5 * 86400),
              calendar.date({.year = 2024, .month = 2, .day = 29, .hour = 23, .minute = 59, .second = 59}).value()}) {
            EXPECT_EQ(local(startOfMonth(day)), "2024-02-01 00:00:00");
            EXPECT_EQ(local(endOfMonth(day)), "2024-02-29 00:00:00");
        }
    }
    pin("en_US", "Europe/Berlin");
    // March holds the switch to summer time.
    EXPECT_EQ(local(endOfMonth(utc(2024, 3, 15))), "2024-03-31 00:00:00");
    // 2023 is no leap year, so February ends on the 28th.
    EXPECT_EQ(local(endOfMonth(utc(2023, 2, 10))), "2023-02-28 00:00:00");
    // 23:30 UTC on 29 February is 00:30 on 1 March in Berlin, which shows the bounds follow the
    // local zone and not UTC.
    EXPECT_EQ(local(startOfMonth(utc(2024, 2, 29, 23, 30))), "2024-03-01 00:00:00");
}

// weekdayPosition counts 1 to 7 from the calendar's first weekday. Sunday is 1 in en_US, 7 in
// de_DE and 2 when Saturday (7) comes first. Monday is 1 in de_DE.
TEST_F(DateHelpersTest, WeekdayPositionForSundayMondayAndSaturdayFirst) {
    pin("en_US", "UTC");
    const Date sunday = utc(2024, 3, 10, 12);
    EXPECT_EQ(weekdayPosition(sunday), 1);
    EXPECT_EQ(weekdayPosition(sunday, Calendar(Locale("de_DE"), zone("UTC"))), 7);
    EXPECT_EQ(weekdayPosition(sunday, Calendar(Locale("en_US"), zone("UTC"), 7)), 2);
    EXPECT_EQ(weekdayPosition(utc(2024, 3, 11, 12), Calendar(Locale("de_DE"), zone("UTC"))), 1);
    // For every choice of first weekday, seven consecutive days must cover each position exactly
    // once.
    for (int firstWeekday = 1; firstWeekday <= 7; ++firstWeekday) {
        const Calendar calendar(Locale("en_US"), zone("UTC"), firstWeekday);
        std::vector<int> seen;
        for (int day = 0; day < 7; ++day) {
            // Adding 86400 seconds steps exactly one day here only because UTC has no
            // daylight-saving shifts.
            const int position = weekdayPosition(sunday.addingSeconds(day * 86400.0), calendar);
            EXPECT_GE(position, 1);
            EXPECT_LE(position, 7);
            seen.push_back(position);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    }
}

// Under de_DE, weeks start on Monday and may begin in the previous calendar year.
TEST_F(DateHelpersTest, StartOfWeekKeepsTheWeekBasedYear) {
    pin("de_DE", "Europe/Berlin");
    // Friday 1 January 2021 lies in the week of Monday 28 December 2020.
    EXPECT_EQ(local(startOfWeek(utc(2021, 1, 1, 12))), "2020-12-28 00:00:00");
    // 22:59 UTC on Sunday 3 January is 23:59 in Berlin, still inside the same week.
    EXPECT_EQ(local(startOfWeek(utc(2021, 1, 3, 22, 59))), "2020-12-28 00:00:00");
    EXPECT_EQ(local(startOfWeek(utc(2024, 12, 31))), "2024-12-30 00:00:00");
    // The week of the switch to summer time starts in winter time.
    EXPECT_EQ(local(startOfWeek(utc(2024, 3, 31, 12))), "2024-03-25 00:00:00");
    // For this date, the ISO 8601 calendar must agree with the pinned de_DE Berlin calendar.
    EXPECT_EQ(startOfWeek(utc(2021, 1, 1), Calendar::iso8601()), startOfWeek(utc(2021, 1, 1)));
    pin("en_US", "UTC");
    // en_US weeks start on Sunday, so Friday 1 January 2021 falls in the week of Sunday 27
    // December.
    EXPECT_EQ(local(startOfWeek(utc(2021, 1, 1, 12))), "2020-12-27 00:00:00");
}

// endOfDay returns the last whole second of the local day. In Berlin winter time a day ends at
// 22:59:59 UTC. On 31 March the day starts at 23:00 UTC the evening before and ends at 23:59:59
// summer time, which is 21:59:59 UTC. On 27 October it starts at 22:00 UTC and ends at 22:59:59
// UTC, spanning 25 hours.
TEST_F(DateHelpersTest, EndOfDayIsTheLastSecondAlsoOnDaylightSavingDays) {
    pin("de_DE", "Europe/Berlin");
    const Calendar berlin = appCalendar();
    struct Case {
        Date moment;
        Date expected;
    };
    const Case cases[] = {
        {utc(2024, 3, 5, 14, 7, 9), utc(2024, 3, 5, 22, 59, 59)},
        {utc(2024, 3, 4, 23), utc(2024, 3, 5, 22, 59, 59)},    // midnight itself
        {utc(2024, 3, 30, 23), utc(2024, 3, 31, 21, 59, 59)},  // 23-hour day
        {utc(2024, 3, 31, 21, 59, 59), utc(2024, 3, 31, 21, 59, 59)},
        {utc(2024, 10, 27, 12), utc(2024, 10, 27, 22, 59, 59)},  // 25-hour day
        {utc(2024, 10, 26, 22), utc(2024, 10, 27, 22, 59, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(local(c.moment));
        EXPECT_EQ(endOfDay(c.moment, berlin), c.expected);
    }
    // With a UTC calendar the day ends at 23:59:59 UTC.
    EXPECT_EQ(endOfDay(utc(2024, 3, 31, 12), Calendar(Locale("en_US"), zone("UTC"))), utc(2024, 3, 31, 23, 59, 59));
}

// 67 seconds gives zero-padded minutes, "01:07". 3723 seconds is 1 h 2 min 3 s, with the leading
// hour unpadded. A NaN input or an empty unit set gives empty text.
TEST_F(DateHelpersTest, DurationTexts) {
    const DurationUnits ms{DurationUnit::minute, DurationUnit::second};
    const DurationUnits hms{DurationUnit::hour, DurationUnit::minute, DurationUnit::second};
    EXPECT_EQ(durationString(67, appCalendar(), ms), "01:07");
    EXPECT_EQ(durationString(3723, appCalendar(), hms), "1:02:03");
    EXPECT_EQ(durationString(0, appCalendar(), ms), "00:00");
    EXPECT_EQ(durationString(std::nan(""), appCalendar(), ms), "");
    EXPECT_EQ(durationString(5, appCalendar(), DurationUnits{}), "");
}

// English ordinals use "th" for 11 to 13 and "nd" for 22. Grouping uses commas in en_US and
// periods in de_DE, and German ordinals are the number followed by a period.
TEST_F(DateHelpersTest, DecimalAndOrdinalTexts) {
    pin("en_US", "UTC");
    const std::pair<std::int64_t, const char*> ordinals[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                                             {11, "11th"}, {12, "12th"}, {13, "13th"}, {22, "22nd"}};
    for (const auto& [number, text] : ordinals) {
        EXPECT_EQ(ordinalString(number), text);
    }
    EXPECT_EQ(decimalString(1234567), "1,234,567");
    EXPECT_EQ(decimalString(0), "0");
    pin("de_DE", "UTC");
    EXPECT_EQ(decimalString(1234567), "1.234.567");
    EXPECT_EQ(ordinalString(22), "22.");
}

// The shared formatters are used from the store's queue, the backup and the screens at once.
TEST_F(DateHelpersTest, SharedFormattersFromManyThreadsGiveTheSameTexts) {
    pin("en_US", "Europe/Berlin");
    const DurationUnits hms{DurationUnit::hour, DurationUnit::minute, DurationUnit::second};
    const char* patterns[] = {"MMMM dd, yyyy", "EEEE, MMM dd, yyyy", "h:mm a"};
    // The offset shifts which pattern each iteration uses and whether it takes the decimal or the
    // ordinal text. This varies the order in which the shared formatters are hit.
    auto run = [&](int offset) {
        std::vector<std::string> texts;
        for (int i = 0; i < 200; ++i) {
            // Steps of 12345.678 seconds spread the 200 dates over about 28.6 days from 1 January.
            const Date date = utc(2024, 1, 1).addingSeconds(i * 12345.678);
            texts.push_back(appFormatter().string(date, patterns[(i + offset) % 3]));
            texts.push_back(WireDateFormat::string(date));
            texts.push_back(durationString(i * 61.0, appCalendar(), hms));
            texts.push_back((i + offset) % 2 == 0 ? decimalString(i * 1001) : ordinalString(i));
            // Week starts and day ends are compared as seconds since 2001, so they can join the
            // same list of texts.
            texts.push_back(std::to_string(startOfWeek(date).secondsSince2001()));
            texts.push_back(std::to_string(endOfDay(date, appCalendar()).secondsSince2001()));
        }
        return texts;
    };
    const auto [alone, together] = plimset::test::runAloneAndTogether<std::vector<std::string>>(run);
    EXPECT_EQ(together, alone);
}

}  // namespace
