/*
 * Checks the conversion between proleptic Gregorian dates and signed day counts from the epoch. A
 * table of pairs computed by hand is run through civilDay and civilDate in both directions. A walk
 * over consecutive days around era edges checks each result against the day before it. daysInMonth
 * is checked against the leap rules, and the walk also builds its expected dates with daysInMonth,
 * so it depends on that function too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "core/CivilDay.h"

namespace core {

// gtest finds PrintTo by argument-dependent lookup in the type's own namespace, so defining it in
// core makes failures print a CivilDate as year-month-day instead of raw bytes.
void PrintTo(const CivilDate& date, std::ostream* out) { *out << date.year << "-" << date.month << "-" << date.day; }

}  // namespace core

namespace {

using core::CivilDate;

// One table row: a label printed on failure, a date and its day number. The day is 64-bit because
// the largest row, 9130343337, is beyond a 32-bit int.
struct CivilCase {
    const char* what;
    CivilDate date;
    std::int64_t day;
};

// Day numbers computed apart from the code under test (the era-of-400-years formula, by hand and by script).
constexpr CivilCase kCivilCases[] = {
    {"the epoch", {1970, 1, 1}, 0},
    {"the day before the epoch", {1969, 12, 31}, -1},
    {"the day after a leap day of a century divisible by 400", {2000, 3, 1}, 11017},
    {"a leap day", {2024, 2, 29}, 19782},
    {"a century that is no leap year", {1900, 3, 1}, -25508},
    {"its February's last day", {1900, 2, 28}, -25509},
    {"year 0 (a leap year)", {0, 1, 1}, -719528},
    {"the day after year 0's leap day", {0, 3, 1}, -719468},
    {"the last day of year -1", {-1, 12, 31}, -719529},
    {"an era before year 0", {-400, 1, 1}, -865625},
    {"the last day four digits write", {9999, 12, 31}, 2932896},
    {"beyond the standard types' years", {40000, 6, 15}, 13890338},
    {"a million years on", {1000000, 1, 1}, 364522972},
    {"a million years back", {-1000000, 3, 1}, -365961968},
    {"25 million years on", {25000000, 12, 31}, 9130343337},
};

TEST(CivilDayTest, DatesAndDayNumbersMatchBothWays) {
    for (const CivilCase& c : kCivilCases) {
        EXPECT_EQ(core::civilDay(c.date.year, c.date.month, c.date.day), c.day) << c.what;
        // The reverse direction needs CivilDate to compare equal field by field.
        EXPECT_EQ(core::civilDate(c.day), c.date) << c.what;
    }
    // A day past a month's last counts on into the next month.
    EXPECT_EQ(core::civilDay(2023, 2, 29), core::civilDay(2023, 3, 1));
}

TEST(CivilDayTest, ConsecutiveDaysAcrossEraEdgesRoundTrip) {
    // Around year 0, the epoch, and the edges of the eras the computation splits at.
    for (const std::int64_t centre : {std::int64_t{-719528}, std::int64_t{0}, std::int64_t{146097},
                                      std::int64_t{-146097}, std::int64_t{364522972}}) {
        // Seeding previous with the day before the walk gives the first checked day a predecessor.
        // The walk then covers 1600 days per centre, 800 on each side. 146097 is the number of
        // days in 400 Gregorian years, the era length the centres sit on.
        CivilDate previous = core::civilDate(centre - 800);
        for (std::int64_t day = centre - 799; day <= centre + 800; ++day) {
            const CivilDate date = core::civilDate(day);
            ASSERT_EQ(core::civilDay(date.year, date.month, date.day), day);
            // Each day follows the one before it on the calendar.
            CivilDate expected = previous;
            // Adds one day by hand: the day rolls over past the month's length, then the month
            // rolls over past 12 into the next year.
            if (++expected.day > core::daysInMonth(expected.year, expected.month)) {
                expected.day = 1;
                if (++expected.month > 12) {
                    expected.month = 1;
                    ++expected.year;
                }
            }
            ASSERT_EQ(date, expected) << day;
            previous = date;
        }
    }
}

TEST(CivilDayTest, DaysInMonthFollowsTheLeapRules) {
    struct Case {
        std::int64_t year;
        int month;
        int days;
    };
    // 1900, 2100, -100 and 40100 divide by 100 but not by 400, so February has 28 days. 2000, 0
    // and 40000 divide by 400 and keep 29. -4 shows that negative years follow the same
    // divisibility.
    for (const Case& c : {Case{2024, 2, 29}, Case{2023, 2, 28}, Case{1900, 2, 28}, Case{2000, 2, 29}, Case{2100, 2, 28},
                          Case{0, 2, 29}, Case{-4, 2, 29}, Case{-100, 2, 28}, Case{2024, 12, 31}, Case{2024, 4, 30},
                          Case{40000, 2, 29}, Case{40100, 2, 28}}) {
        EXPECT_EQ(core::daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

}  // namespace
