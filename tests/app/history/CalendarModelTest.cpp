// The calendar screens' decisions: the months the grid shows, the data option, how a day cell shows its day,
// where a month label sits, the weekday letters, where the week strip moves after a swipe, and the day values.
#include <optional>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "history/CalendarModel.h"
#include "model/WorkoutType.h"
#include "support/DateHelpers.h"

using core::Date;
using history::CalendarDataOption;

namespace {

// Noon (or `hour`) of a day in the app calendar (en_US, UTC in tests).
Date at(int year, int month, int day, int hour = 12) {
    return *appCalendar().date(core::DateComponents{.year = year, .month = month, .day = day, .hour = hour});
}

// Times are formatted to the minute, so a month start at 00:00 and a noon date read apart in
// failure messages.
std::string text(Date date) { return appFormatter().string(date, "yyyy-MM-dd HH:mm"); }

}  // namespace

// Trace: with a first month of March and now at 10 June, the range starts on 1 February, the month
// before, and ends on 21 July, three weeks after 30 June. A first month later than now gives the
// month before now's own month. The 21 December / 21 January end and the leap-year February case
// follow the same rule.
TEST(CalendarModelTest, MonthRangeRunsFromTheMonthBeforeTheFirstActivityToThreeWeeksPastThisMonth) {
    struct Case {
        const char* what;
        Date firstMonth;
        Date now;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {"first workout in March, now June", at(2024, 3, 1, 0), at(2024, 6, 10), "2024-02-01 00:00",
         "2024-07-21 00:00"},
        {"no history: the month of the user's start", at(2024, 6, 1, 0), at(2024, 6, 10), "2024-05-01 00:00",
         "2024-07-21 00:00"},
        {"a start later than now: the month before this one", at(2024, 9, 1, 0), at(2024, 6, 10), "2024-05-01 00:00",
         "2024-07-21 00:00"},
        {"across a year: January's month before is December", at(2024, 1, 1, 0), at(2024, 12, 31, 23),
         "2023-12-01 00:00", "2025-01-21 00:00"},
        {"February of a leap year ends on the 29th", at(2023, 5, 1, 0), at(2024, 2, 3), "2023-04-01 00:00",
         "2024-03-21 00:00"},
    };
    for (const Case& c : cases) {
        const auto range = history::monthRange(c.firstMonth, c.now, appCalendar());
        EXPECT_EQ(text(range.start), c.start) << c.what;
        EXPECT_EQ(text(range.end), c.end) << c.what;
    }
    // The first month comes from the first workout, else from the user's start date.
    EXPECT_EQ(text(history::historyStartMonth(at(2024, 3, 17), at(2020, 1, 5), appCalendar())), "2024-03-01 00:00");
    // With no workout, the user's start date is used, and either date is cut back to the 1st of
    // its month at midnight.
    EXPECT_EQ(text(history::historyStartMonth(std::nullopt, at(2020, 1, 5), appCalendar())), "2020-01-01 00:00");
}

// Only the exact raw strings map to an option. A lower-case name, a trailing space, an empty
// string or a missing value all give totalReps. Every listed option also survives a round trip
// through rawValue.
TEST(CalendarModelTest, DataOptionReadsItsRawValueAndCountsTotalsForAnythingElse) {
    struct Case {
        std::optional<std::string> stored;
        CalendarDataOption option;
    };
    const Case cases[] = {
        {"Highest Reps", CalendarDataOption::highestReps}, {"Total Reps", CalendarDataOption::totalReps},
        {std::nullopt, CalendarDataOption::totalReps},     {"", CalendarDataOption::totalReps},
        {"highest reps", CalendarDataOption::totalReps},   {"Highest Reps ", CalendarDataOption::totalReps},
    };
    for (const Case& c : cases) EXPECT_EQ(history::calendarDataOption(c.stored), c.option) << c.stored.value_or("-");
    for (CalendarDataOption option : history::kCalendarDataOptions) {
        EXPECT_EQ(history::calendarDataOption(history::rawValue(option)), option);
    }
    EXPECT_EQ(history::localizedTitle(CalendarDataOption::totalReps), "Total Reps");
    EXPECT_EQ(history::localizedTitle(CalendarDataOption::highestReps), "Highest Reps");
}

// Trace of the cases: a past day is dimmed to 0.15 only when its count is 0. Today is never dimmed
// and is highlighted at any hour. A future day is always dimmed, even with a count. A leading day
// from another month is hidden and keeps alpha 1.0. The count text is always the plain number.
TEST(CalendarModelTest, DayCellDimsPastEmptyAndFutureDaysButNeverToday) {
    const Date now = at(2024, 3, 5, 14);
    struct Case {
        const char* what;
        Date date;
        bool inMonth;
        int count;
        bool hidden;
        double alpha;
        bool today;
        const char* number;
    };
    const Case cases[] = {
        {"a past day without push-ups", at(2024, 3, 2), true, 0, false, 0.15, false, "2"},
        {"a past day with 25", at(2024, 3, 2), true, 25, false, 1.0, false, "2"},
        {"today without push-ups", at(2024, 3, 5, 0), true, 0, false, 1.0, true, "5"},
        {"today later in the day", at(2024, 3, 5, 23), true, 7, false, 1.0, true, "5"},
        {"a future day", at(2024, 3, 6), true, 0, false, 0.15, false, "6"},
        {"a future day with a count", at(2024, 3, 6), true, 9, false, 0.15, false, "6"},
        {"a leading day of the previous month", at(2024, 2, 29), false, 12, true, 1.0, false, "29"},
    };
    for (const Case& c : cases) {
        const auto cell = history::dayCellAppearance(c.date, c.inMonth, c.count, now, appCalendar());
        EXPECT_EQ(cell.hidden, c.hidden) << c.what;
        EXPECT_DOUBLE_EQ(cell.alpha, c.alpha) << c.what;
        EXPECT_EQ(cell.highlightsToday, c.today) << c.what;
        EXPECT_EQ(cell.dayNumber, c.number) << c.what;
        EXPECT_EQ(cell.countText, std::to_string(c.count)) << c.what;
    }
    // No singular: one push-up reads with the plural word.
    EXPECT_EQ(history::dayCellAppearance(at(2024, 3, 2), true, 25, now, appCalendar()).accessibilityLabel,
              "25 push-ups");
    EXPECT_EQ(history::dayCellAppearance(at(2024, 3, 2), true, 1, now, appCalendar()).accessibilityLabel, "1 push-ups");
}

// Column c's centre lies at (2c - 1)·w/14, measured from the centre w/2. With w = 350, column 1
// gives 25 - 175 = -150, column 4 gives 0, and column 7 gives 325 - 175 = 150.
TEST(CalendarModelTest, MonthLabelSitsOverTheColumnTheMonthBeginsOn) {
    const double w = 350;
    EXPECT_DOUBLE_EQ(history::monthLabelCentreOffset(w, 1), w / 14 - w / 2);
    EXPECT_DOUBLE_EQ(history::monthLabelCentreOffset(w, 4), 0);
    EXPECT_DOUBLE_EQ(history::monthLabelCentreOffset(w, 7), 13 * w / 14 - w / 2);
}

// The letters rotate to start on the given first weekday: 1 starts on Sunday, 2 on Monday and 7 on
// Saturday.
TEST(CalendarModelTest, WeekdayLettersStartOnTheCalendarsFirstWeekday) {
    struct Case {
        int firstWeekday;
        std::vector<std::string> letters;
    };
    const Case cases[] = {
        {1, {"S", "M", "T", "W", "T", "F", "S"}},
        {2, {"M", "T", "W", "T", "F", "S", "S"}},
        {7, {"S", "S", "M", "T", "W", "T", "F"}},
    };
    for (const Case& c : cases) {
        core::Calendar calendar(core::Locale("en_US"), *core::TimeZone::named("UTC"), c.firstWeekday);
        EXPECT_EQ(history::weekdayLetters(calendar), c.letters) << c.firstWeekday;
    }
}

TEST(CalendarModelTest, ANewRowHeightKeepsTheSamePlaceOfTheSameMonth) {
    // Three months of 5, 6 and 5 rows under 45-point headers with 5 points between rows; rows go from 90 to 70.
    const std::vector<int> rows = {5, 6, 5};
    // The arguments are the row counts, the top inset, the header height, the spacing, the old row
    // height, the new row height and the offset. Each row takes its height plus 5, so the old
    // first month is 45 + 5·95 = 520 and the new one is 45 + 5·75 = 420.
    const auto after = [&](double offset) {
        return history::offsetAfterRowHeightChange(rows, 0, 45, 5, 90, 70, offset);
    };
    // Old month tops: 0, 520, 1135; new: 0, 420, 915.
    struct Case {
        const char* where;
        double offset;
        double expected;
    };
    // Inside a header the offset is kept as it is. Inside the rows, the share of a row pitch is
    // kept: 47.5 of a 95-point pitch becomes 37.5 of 75. Past the end, the 40 points beyond the
    // last month are kept.
    for (const Case& c :
         {Case{"the top", 0, 0}, Case{"inside the first header", 30, 30}, Case{"the first row", 45, 45},
          Case{"half into the second row", 45 + 95 + 47.5, 45 + 75 + 37.5}, Case{"the second month's header", 520, 420},
          Case{"its third row", 520 + 45 + 190, 420 + 45 + 150},
          Case{"the last month's last row", 1135 + 45 + 380, 915 + 45 + 300},
          Case{"past the end", 1135 + 520 + 40, 915 + 420 + 40}}) {
        EXPECT_DOUBLE_EQ(after(c.offset), c.expected) << c.where;
    }
    // Back to the old height returns to the same offset; a top inset moves every month alike.
    EXPECT_NEAR(history::offsetAfterRowHeightChange(rows, 0, 45, 5, 70, 90, after(700)), 700, 1e-9);
    // With a top inset of 100, an offset of 620 is the second month's top (100 + 520) and maps to
    // 100 + 420 = 520.
    EXPECT_DOUBLE_EQ(history::offsetAfterRowHeightChange(rows, 100, 45, 5, 90, 70, 620), 520);
}

// The strip picks the same weekday as `current` in the visible week, but only when that week is
// exactly one week away. For example, Wednesday 13 March with the week of 3–9 March shows gives
// the 6th. If that day would be after now, today is chosen instead; if it would be before the
// start month, the start month's first day is chosen. The same week or a jump of several weeks
// gives nothing.
TEST(CalendarModelTest, WeekStripMovesAWeekAndClampsToTodayAndTheStartMonth) {
    const Date now = at(2024, 3, 20, 14);
    const Date start = at(2024, 2, 1, 0);
    // This builds seven consecutive midnights starting on the given day.
    const auto week = [](int year, int month, int firstDay) {
        std::vector<Date> dates;
        for (int i = 0; i < 7; ++i) {
            dates.push_back(*appCalendar().dateByAdding(core::DateComponents{.day = i}, at(year, month, firstDay, 0)));
        }
        return dates;
    };
    struct Case {
        const char* what;
        std::vector<Date> visible;
        Date current;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"back a week", week(2024, 3, 3), at(2024, 3, 13, 0), "2024-03-06 00:00"},
        {"on a week", week(2024, 3, 3), at(2024, 3, 1, 0), "2024-03-08 00:00"},
        {"the same weekday next week is still to come: today", week(2024, 3, 17), at(2024, 3, 14, 0),
         "2024-03-20 14:00"},
        {"before the start month: its first day", week(2024, 1, 28), at(2024, 2, 6, 0), "2024-02-01 00:00"},
        {"exactly the start: its first day", week(2024, 1, 28), at(2024, 2, 8, 0), "2024-02-01 00:00"},
        {"resting on the week it was sent to: nothing", week(2024, 3, 3), at(2024, 3, 5, 0), std::nullopt},
        {"a jump of several weeks: nothing", week(2024, 2, 4), at(2024, 3, 5, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chosen = history::weekStripSelection(c.visible, c.current, start, now, appCalendar());
        // Both sides are compared as formatted text, so a failure prints readable dates.
        EXPECT_EQ(chosen ? std::optional<std::string>(text(*chosen)) : std::nullopt, c.chosen) << c.what;
    }
}

class CalendarDayValuesTest : public WorkoutStoreFixture {};

// Trace: 4 March sums 20 + 15 = 35. Its highest value is 15, above the 10 that 20 in 2 sets gives
// per set. 5 March's 9 in 3 sets gives 3. The 23:00 workout on the 3rd adds 4 to the 3rd and
// nothing to the 4th.
TEST_F(CalendarDayValuesTest, TotalsAndHighestSetsPerDayOfTheWorkoutsThatStartedThatDay) {
    run([&] {
        ASSERT_TRUE(workouts->insertWithPushUps(WorkoutEntry{at(2024, 3, 4, 7), 20, 2}, WorkoutType::openGoal));
        ASSERT_TRUE(workouts->insertWithPushUps(WorkoutEntry{at(2024, 3, 4, 19), 15, 1}, WorkoutType::openGoal));
        ASSERT_TRUE(workouts->insertWithPushUps(WorkoutEntry{at(2024, 3, 5, 0), 9, 3}, WorkoutType::manualEntry));
        // Late on the 3rd: counts for the 3rd only.
        ASSERT_TRUE(workouts->insertWithPushUps(WorkoutEntry{at(2024, 3, 3, 23), 4, 1}, WorkoutType::openGoal));
    });
    // The days are given at midnight in order, and the results come back in the same order.
    const std::vector<Date> days = {at(2024, 3, 2, 0), at(2024, 3, 3, 0), at(2024, 3, 4, 0), at(2024, 3, 5, 0)};
    std::vector<int> totals;
    std::vector<int> highest;
    run([&] {
        totals = history::dayValues(*workouts, days, CalendarDataOption::totalReps);
        highest = history::dayValues(*workouts, days, CalendarDataOption::highestReps);
    });
    EXPECT_EQ(totals, (std::vector<int>{0, 4, 35, 9}));
    EXPECT_EQ(highest, (std::vector<int>{0, 4, 15, 3}));
    // Days that do not follow each other, and a day given at its noon, are each looked up on their own.
    const std::vector<Date> scattered = {at(2024, 3, 5, 0), at(2024, 3, 3, 0), at(2024, 3, 4, 12), at(2024, 3, 6, 0)};
    run([&] {
        totals = history::dayValues(*workouts, scattered, CalendarDataOption::totalReps);
        highest = history::dayValues(*workouts, scattered, CalendarDataOption::highestReps);
    });
    EXPECT_EQ(totals, (std::vector<int>{9, 4, 35, 0}));
    EXPECT_EQ(highest, (std::vector<int>{3, 4, 15, 0}));
}
