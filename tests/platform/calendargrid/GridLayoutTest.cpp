// The grid's sections, rows and cell states from a configuration, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "calendargrid/GridLayout.h"
#include "core/CivilDay.h"

using calendargrid::Configuration;
using calendargrid::DateOwner;
using calendargrid::GridLayout;
using calendargrid::IndexPath;
using core::Date;

namespace {

// Dereferences the looked-up zone, so every test must name a zone that exists.
core::Calendar calendarIn(const char* zone, int firstWeekday = 1) {
    return core::Calendar(core::Locale("en_US"), *core::TimeZone::named(zone), firstWeekday);
}

// hour lets a test ask for a moment inside a day; the result is dereferenced, so the components
// must form a valid date.
Date day(const core::Calendar& calendar, int year, int month, int d, int hour = 0) {
    return *calendar.date(core::DateComponents{.year = year, .month = month, .day = d, .hour = hour});
}

// Formats the date in the calendar's own zone for failure messages, so a cell off by a
// daylight-saving hour shows up as a local time.
std::string text(const core::Calendar& calendar, Date date) {
    const auto c = calendar.components(date);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", *c.year, *c.month, *c.day, *c.hour, *c.minute);
    return buffer;
}

// strictMonths is set so that each month becomes its own section; the running-weeks test clears it
// afterwards.
Configuration months(const core::Calendar& calendar, Date start, Date end, int firstWeekday, bool inDates = true) {
    Configuration configuration;
    configuration.start = start;
    configuration.end = end;
    configuration.calendar = calendar;
    configuration.firstWeekday = firstWeekday;
    configuration.inDates = inDates;
    configuration.strictMonths = true;
    return configuration;
}

}  // namespace

TEST(GridLayoutTest, EachMonthIsASectionStartingOnANewRowWithItsLeadingDays) {
    const auto calendar = calendarIn("UTC");
    struct Case {
        const char* what;
        int firstWeekday;
        bool inDates;
        int year, month;
        int inDatesCount, blanks, days, rows;
    };
    // March 2024 begins on a Friday, September 2024 on a Sunday, February 2015 on a Sunday (four full rows).
    const Case cases[] = {
        {"Sunday first", 1, true, 2024, 3, 5, 0, 31, 6},
        {"Monday first", 2, true, 2024, 3, 4, 0, 31, 5},
        {"Saturday first", 7, true, 2024, 3, 6, 0, 31, 6},
        {"no in-dates: blank columns", 1, false, 2024, 3, 0, 5, 31, 6},
        {"a month on the first column", 1, true, 2024, 9, 0, 0, 30, 5},
        {"Monday first, Sunday the 1st", 2, true, 2024, 9, 6, 0, 30, 6},
        {"four full rows", 1, true, 2015, 2, 0, 0, 28, 4},
    };
    // Worked example: with Monday first, a Friday sits at column (6 − 2) mod 7 = 4, so four
    // in-dates plus 31 days fill 35 cells, which is exactly five rows. With Saturday first, a
    // Friday gets six in-dates and 37 cells, so six rows.
    for (const Case& c : cases) {
        const Date first = day(calendar, c.year, c.month, 1);
        // Each layout covers exactly one month, from the 1st to its last day.
        const GridLayout layout(months(calendar, first,
                                       day(calendar, c.year, c.month, core::daysInMonth(c.year, c.month)),
                                       c.firstWeekday, c.inDates));
        ASSERT_EQ(layout.sections().size(), 1u) << c.what;
        const auto& section = layout.sections()[0];
        EXPECT_EQ(section.inDates, c.inDatesCount) << c.what;
        EXPECT_EQ(section.leadingBlanks, c.blanks) << c.what;
        EXPECT_EQ(section.days, c.days) << c.what;
        EXPECT_EQ(section.rowCount(), c.rows) << c.what;
        // The 1st sits on the column of its weekday.
        const auto firstState = layout.cellState(first);
        ASSERT_TRUE(firstState) << c.what;
        EXPECT_EQ(firstState->owner, DateOwner::monthDate) << c.what;
        EXPECT_EQ(layout.rowOf(firstState->indexPath), 0) << c.what;
        // With in-dates off, blanks take the in-dates' columns, so the 1st's column equals their
        // sum in both cases.
        EXPECT_EQ(layout.columnOf(firstState->indexPath), c.inDatesCount + c.blanks) << c.what;
    }
}

TEST(GridLayoutTest, SectionsRunFromTheStartMonthToTheEndDayAndEveryDayMapsBack) {
    const auto calendar = calendarIn("America/New_York");
    // Monday first in New York time; the end falls at 15:00 on 21 December 2025, so that whole day
    // still counts.
    const GridLayout layout(months(calendar, day(calendar, 2015, 11, 1), day(calendar, 2025, 12, 21, 15), 2));
    // Two sections for November and December 2015, plus 120 for the years 2016 to 2025.
    ASSERT_EQ(layout.sections().size(), 122u);
    EXPECT_EQ(layout.sections().back().days, 21);
    int cells = 0;
    for (std::size_t s = 0; s < layout.sections().size(); ++s) {
        const auto& section = layout.sections()[s];
        for (int item = 0; item < section.cellCount(); ++item) {
            const IndexPath path{static_cast<int>(s), item};
            // Flat indices must run without gaps across sections and map back to the same path.
            ASSERT_EQ(layout.flatIndexOf(path), cells);
            ASSERT_EQ(layout.pathOfFlatIndex(cells), path);
            ++cells;
            const auto state = layout.cellState(path);
            ASSERT_TRUE(state);
            // Every cell is the start of its day, across daylight-saving changes too.
            ASSERT_EQ(state->date, calendar.startOfDay(state->date)) << text(calendar, state->date);
            if (state->owner != DateOwner::monthDate) continue;
            // Thirteen hours after midnight stays inside the same day even on 23- or 25-hour days,
            // so a lookup from midday must find this same cell.
            const auto back = layout.cellState(state->date.addingSeconds(13 * 3600));
            ASSERT_TRUE(back);
            ASSERT_EQ(back->indexPath, path) << text(calendar, state->date);
        }
    }
    EXPECT_EQ(cells, layout.cellCount());
    // A section starts at its first month day's midnight (the first section at the start day's).
    for (int s = 0; s < static_cast<int>(layout.sections().size()); ++s) {
        // Section s is the month s after November 2015: s = 2 gives month (10 + 2) mod 12 + 1 = 1
        // and year 2015 + 12 / 12 = 2016.
        const int month = (11 - 1 + s) % 12 + 1;
        const int year = 2015 + (11 - 1 + s) / 12;
        ASSERT_EQ(text(calendar, layout.sectionStart(s)), text(calendar, day(calendar, year, month, 1))) << s;
    }
}

TEST(GridLayoutTest, ADayFindsItsMonthFirstAndAnInDateOnlyOutsideTheRange) {
    const auto calendar = calendarIn("UTC");
    struct Case {
        const char* what;
        Date start;
        Date asked;
        std::optional<DateOwner> owner;
        int section;
    };
    // March 2024 begins on a Friday: 25 to 29 February are its in-dates (Sunday first).
    const Case cases[] = {
        {"29 February, February shown", day(calendar, 2024, 2, 1), day(calendar, 2024, 2, 29, 8), DateOwner::monthDate,
         0},
        {"29 February, only March shown", day(calendar, 2024, 3, 1), day(calendar, 2024, 2, 29, 8), DateOwner::inDate,
         0},
        {"24 February, only March shown", day(calendar, 2024, 3, 1), day(calendar, 2024, 2, 24), std::nullopt, 0},
        {"after the end", day(calendar, 2024, 3, 1), day(calendar, 2024, 4, 11), std::nullopt, 0},
        {"the end day itself", day(calendar, 2024, 3, 1), day(calendar, 2024, 4, 10, 23), DateOwner::monthDate, 1},
    };
    for (const Case& c : cases) {
        // The end stays at 09:00 on 10 April with Sunday first; only the start changes from case
        // to case.
        const GridLayout layout(months(calendar, c.start, day(calendar, 2024, 4, 10, 9), 1));
        const auto state = layout.cellState(c.asked);
        // A day outside every cell, such as 24 February before March's first row or 11 April after
        // the end, gives no state.
        ASSERT_EQ(state.has_value(), c.owner.has_value()) << c.what;
        if (!state) continue;
        EXPECT_EQ(state->owner, *c.owner) << c.what;
        EXPECT_EQ(state->indexPath.section, c.section) << c.what;
        // Any moment within a day resolves to that day's midnight.
        EXPECT_EQ(state->date, calendar.startOfDay(c.asked)) << c.what;
    }
}

TEST(GridLayoutTest, RunningWeeksMakeOneSectionOfWholeRows) {
    const auto calendar = calendarIn("UTC", 2);
    // The calendar and the layout both take Monday as the first weekday.
    Configuration configuration = months(calendar, day(calendar, 2024, 3, 1), day(calendar, 2024, 3, 20, 17), 2);
    configuration.strictMonths = false;
    // With strict months off and rows set to 1, the whole range is expected to form a single
    // section.
    configuration.rows = 1;
    const GridLayout layout(configuration);
    ASSERT_EQ(layout.sections().size(), 1u);
    // Friday the 1st with Monday first: four in-dates, then twenty days; 24 cells make four rows.
    EXPECT_EQ(layout.sections()[0].inDates, 4);
    EXPECT_EQ(layout.sections()[0].rowCount(), 4);
    const auto monday = layout.cellState(day(calendar, 2024, 3, 18));
    ASSERT_TRUE(monday);
    // 18 March is cell 4 + 17 = 21, which with seven columns is row 3, column 0.
    EXPECT_EQ(layout.rowOf(monday->indexPath), 3);
    EXPECT_EQ(layout.columnOf(monday->indexPath), 0);
    // An empty range (end before start) has no sections.
    configuration.end = day(calendar, 2024, 2, 1);
    EXPECT_TRUE(GridLayout(configuration).empty());
}
