// The statistics without widgets: time ranges and their day counts, the nine figures, the bars of a period, the
// marker's texts and the pager's charts, in Sunday-first and Monday-first locales and across a year's end and a
// daylight-saving change.
#include <cmath>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "core/Locale.h"
#include "core/TimeZone.h"
#include "model/WorkoutType.h"
#include "stats/ChartPager.h"
#include "stats/PeriodBars.h"
#include "stats/RoundedBar.h"
#include "stats/StatsFigures.h"
#include "stats/TimeRange.h"
#include "support/DateHelpers.h"

using core::Date;

namespace {

// A wall-clock time in the calendar.
Date at(const core::Calendar& calendar, int y, int m, int d, int hour = 12, int minute = 0) {
    // The default time of 12:00 keeps a bare date in the middle of its day.
    core::DateComponents parts;
    parts.year = y;
    parts.month = m;
    parts.day = d;
    parts.hour = hour;
    parts.minute = minute;
    // The calendar's date is dereferenced without a check, so the tests only pass components that
    // form a real time.
    return *calendar.date(parts);
}

core::Calendar calendarIn(const std::string& locale, const std::string& zone) {
    return core::Calendar(core::Locale(locale), *core::TimeZone::named(zone));
}

std::string day(Date date, const core::Calendar& calendar) {
    // The text goes down to the minute, so period starts can be compared as exact midnights.
    return stats_text::format(date, "yyyy-MM-dd HH:mm", calendar);
}

const char* name(TimeRange range) {
    static const char* names[] = {"week", "month", "year", "all"};
    // The table is indexed by the enum's integer value, so its order must follow week, month,
    // year, all.
    return names[static_cast<int>(range)];
}

}  // namespace

TEST(TimeRangeTest, SegmentIndexesMapToRangesAndAnythingElseToWeek) {
    const std::vector<std::pair<int, TimeRange>> cases = {{0, TimeRange::week}, {1, TimeRange::month},
                                                          {2, TimeRange::year}, {3, TimeRange::all},
                                                          {4, TimeRange::week}, {-1, TimeRange::week}};
    // Indexes outside 0 to 3, such as 4 or -1, fall back to week.
    for (const auto& [index, range] : cases) EXPECT_EQ(time_range::fromSegmentIndex(index), range) << index;
    for (TimeRange range : time_range::allCases) {
        // segmentIndex and fromSegmentIndex must round-trip for every range.
        EXPECT_EQ(time_range::fromSegmentIndex(time_range::segmentIndex(range)), range);
    }
}

TEST(TimeRangeTest, DaysForAverageRunningAndPastPeriodsAcrossAYearEndAndDaylightSaving) {
    struct Case {
        const char* what;
        const char* locale;
        const char* zone;
        int now[5];    // y, m, d, h, min
        int date[5];   // the date whose period is averaged
        int start[5];  // the user's start date
        TimeRange range;
        int expected;
    };
    // A running period counts its days up to and including today: on Wednesday 6 March, a
    // Sunday-first week gives 4, and 1 February gives 32 for the year. A past period counts all
    // its days, such as 29 for February 2024 or 366 for 2024. Days are calendar days, so Berlin's
    // March with its 23-hour day still counts 31. For all, both end days count: 5 March 23:00 to 7
    // March 01:00 is 3. The count never drops below 1, even when the start date comes after the
    // date.
    const std::vector<Case> cases = {
        {"Sunday-first, running week on a Wednesday",
         "en_US",
         "UTC",
         {2024, 3, 6, 9, 0},
         {2024, 3, 4, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         4},
        {"Sunday-first, running week on its Sunday",
         "en_US",
         "UTC",
         {2024, 3, 3, 9, 0},
         {2024, 3, 8, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         1},
        {"an earlier week",
         "en_US",
         "UTC",
         {2024, 3, 6, 9, 0},
         {2024, 2, 6, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         7},
        {"Monday-first week running over the new year",
         "en_GB",
         "UTC",
         {2025, 1, 1, 9, 0},
         {2024, 12, 30, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         3},
        {"Sunday-first week running over the new year",
         "en_US",
         "UTC",
         {2025, 1, 1, 9, 0},
         {2024, 12, 29, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         4},
        {"last year's week that ends in this year",
         "en_GB",
         "UTC",
         {2025, 1, 8, 9, 0},
         {2024, 12, 31, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         7},
        {"running month",
         "en_US",
         "UTC",
         {2024, 3, 5, 9, 0},
         {2024, 3, 20, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::month,
         5},
        {"a past leap February",
         "en_US",
         "UTC",
         {2024, 3, 5, 9, 0},
         {2024, 2, 10, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::month,
         29},
        {"running year on 1 February",
         "en_US",
         "UTC",
         {2024, 2, 1, 9, 0},
         {2024, 7, 1, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::year,
         32},
        {"an earlier leap year",
         "en_US",
         "UTC",
         {2024, 2, 1, 9, 0},
         {2020, 7, 1, 9, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::year,
         366},
        {"last year seen on 1 January",
         "en_US",
         "UTC",
         {2025, 1, 1, 0, 30},
         {2024, 12, 31, 23, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::year,
         366},
        {"March with its 23-hour day, past",
         "de_DE",
         "Europe/Berlin",
         {2024, 4, 2, 9, 0},
         {2024, 3, 31, 12, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::month,
         31},
        {"running March late on its 23-hour day",
         "de_DE",
         "Europe/Berlin",
         {2024, 3, 31, 23, 30},
         {2024, 3, 2, 12, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::month,
         31},
        {"a week with a 25-hour day",
         "en_US",
         "America/New_York",
         {2024, 11, 20, 9, 0},
         {2024, 11, 3, 12, 0},
         {2020, 1, 1, 0, 0},
         TimeRange::week,
         7},
        {"all: the start day itself",
         "en_US",
         "UTC",
         {2024, 3, 5, 23, 0},
         {2024, 3, 5, 23, 0},
         {2024, 3, 5, 8, 0},
         TimeRange::all,
         1},
        {"all: calendar days, both ends counted",
         "en_US",
         "UTC",
         {2024, 3, 7, 1, 0},
         {2024, 3, 7, 1, 0},
         {2024, 3, 5, 23, 0},
         TimeRange::all,
         3},
        {"all: over the daylight-saving change",
         "de_DE",
         "Europe/Berlin",
         {2024, 4, 1, 0, 30},
         {2024, 4, 1, 0, 30},
         {2024, 3, 30, 12, 0},
         TimeRange::all,
         3},
        {"all: over the year's end",
         "en_US",
         "UTC",
         {2025, 1, 2, 9, 0},
         {2025, 1, 2, 9, 0},
         {2024, 12, 30, 9, 0},
         TimeRange::all,
         4},
        {"all: a start date after the date still divides by 1",
         "en_US",
         "UTC",
         {2024, 3, 5, 9, 0},
         {2024, 3, 5, 9, 0},
         {2024, 3, 9, 9, 0},
         TimeRange::all,
         1},
    };
    for (const Case& c : cases) {
        const core::Calendar calendar = calendarIn(c.locale, c.zone);
        const auto make = [&](const int(&v)[5]) { return at(calendar, v[0], v[1], v[2], v[3], v[4]); };
        // Here "now" decides which period is still running, and the start date matters only to
        // all.
        const time_range::DayCounts counts{calendar, make(c.now), make(c.start)};
        EXPECT_EQ(counts.daysForAverage(c.range, make(c.date)), c.expected) << c.what;
    }
}

TEST(TimeRangeTest, DayOfPeriodAndDaysInPeriod) {
    struct Case {
        const char* locale;
        TimeRange range;
        int date[3];
        int dayOfPeriod;
        int daysInPeriod;
    };
    // Examples: 1 March 2023 is day 60 of 365 (31 + 28 + 1). 30 December 2024 is day 1 of a
    // Monday-first week.
    const std::vector<Case> cases = {
        {"en_US", TimeRange::week, {2024, 3, 3}, 1, 7},    // Sunday, first day with Sunday first
        {"en_GB", TimeRange::week, {2024, 3, 3}, 7, 7},    // Sunday, last day with Monday first
        {"en_GB", TimeRange::week, {2024, 12, 30}, 1, 7},  // Monday of the first week of 2025
        {"en_US", TimeRange::month, {2023, 2, 28}, 28, 28},   {"en_US", TimeRange::month, {2024, 12, 31}, 31, 31},
        {"en_US", TimeRange::year, {2024, 12, 31}, 366, 366}, {"en_US", TimeRange::year, {2023, 3, 1}, 60, 365},
    };
    for (const Case& c : cases) {
        const core::Calendar calendar = calendarIn(c.locale, "UTC");
        const Date date = at(calendar, c.date[0], c.date[1], c.date[2]);
        const time_range::DayCounts counts{calendar, date, date};
        EXPECT_EQ(counts.dayOfPeriod(c.range, date), c.dayOfPeriod) << c.locale << " " << day(date, calendar);
        EXPECT_EQ(counts.daysInPeriod(c.range, date), c.daysInPeriod) << c.locale << " " << day(date, calendar);
    }
}

// ---- Figures and bars over a real store

class StatsStoreTest : public WorkoutStoreFixture {
protected:
    // This resets what use() changed, so a later test in the same process starts from en_US and
    // UTC again.
    void TearDown() override {
        core::setCurrentLocale("en_US");
        core::setCurrentTimeZone("UTC");
        WorkoutStoreFixture::TearDown();
    }
    // Set this before taking appCalendar(), so the calendar picks up the locale and zone.
    void use(const char* locale, const char* zone = "UTC") {
        core::setCurrentLocale(std::string(locale));
        core::setCurrentTimeZone(std::string(zone));
    }
    void now(Date date) { dispatch::manualClock().setWallTime(date.secondsSince1970()); }
    StatsFigures figures(TimeRange range, Date date, Date start) {
        StatsFigures result;
        // Date::now() serves as today, which decides the running period and the current streak.
        const time_range::DayCounts counts{appCalendar(), Date::now(), start};
        run([&] { result = StatsFigures::compute(*workouts, range, date, counts); });
        return result;
    }
    std::vector<PeriodBar> bars(TimeRange range, Date date) {
        std::vector<PeriodBar> result;
        run([&] { result = period_bars::build(*workouts, range, date, appCalendar()); });
        return result;
    }
    // This is the store's own total for the date's period. It checks that the bars add up to it.
    int total(TimeRange range, Date date) {
        int result = 0;
        run([&] { result = workouts->totalPushUps(date, time_range::calendarComponent(range)); });
        return result;
    }
};

TEST_F(StatsStoreTest, AnEmptyHistoryGivesZerosAndNoLastWorkoutInEveryRange) {
    for (TimeRange range : time_range::allCases) {
        const StatsFigures f = figures(range, Date::now(), Date::now());
        EXPECT_EQ(f, StatsFigures{}) << name(range);
        EXPECT_EQ(stats_text::average(f.averageDaily), "0.00");
        // Even with no history, a week has 7 bars, March (the test clock's month) has 31 and a
        // year has 12; all has none.
        EXPECT_EQ(bars(range, Date::now()).size(), range == TimeRange::all     ? 0u
                                                   : range == TimeRange::week  ? 7u
                                                   : range == TimeRange::month ? 31u
                                                                               : 12u);
    }
}

TEST_F(StatsStoreTest, OneWorkoutOfTwoSetsInEachRange) {
    // Tuesday 5 March 2024, 14:07 UTC (the test clock); the workout began at 9:00: 13 + 12 push-ups.
    const core::Calendar& calendar = appCalendar();
    const Date start = at(calendar, 2024, 3, 5, 9, 0);
    insert(start, 25, 2);
    struct Case {
        TimeRange range;
        const char* daily;  // week: day 3 of a Sunday-first week; month: day 5; year: day 65; all: day 1
    };
    // The daily average is 25 divided by the running period's day count: 25 / 3 = 8.33 for the
    // week, 25 / 5 = 5.00 for the month, and 25 / 65 = 0.38 for the year (31 + 29 + 5 days). The
    // workout average is 25, and the set average is 25 / 2 = 12.50.
    for (const Case& c : {Case{TimeRange::week, "8.33"}, Case{TimeRange::month, "5.00"}, Case{TimeRange::year, "0.38"},
                          Case{TimeRange::all, "25.00"}}) {
        const StatsFigures f = figures(c.range, Date::now(), start);
        EXPECT_EQ(f.pushUps, 25) << name(c.range);
        EXPECT_EQ(f.highestSet, 13) << name(c.range);
        EXPECT_EQ(f.workoutCount, 1) << name(c.range);
        EXPECT_EQ(stats_text::average(f.averageDaily), c.daily) << name(c.range);
        EXPECT_EQ(stats_text::average(f.averageWorkout), "25.00") << name(c.range);
        EXPECT_EQ(stats_text::average(f.averageSet), "12.50") << name(c.range);
        ASSERT_TRUE(f.lastWorkout);
        EXPECT_EQ(stats_text::lastWorkout(*f.lastWorkout, calendar), "Tuesday, Mar 05, 2024");
        EXPECT_EQ(f.currentStreak, 1);
        EXPECT_EQ(f.longestStreak, 1);
    }
    // The period before holds nothing; the history's figures stay.
    const StatsFigures lastWeek = figures(TimeRange::week, at(calendar, 2024, 2, 27), start);
    EXPECT_EQ(lastWeek.pushUps, 0);
    EXPECT_EQ(lastWeek.workoutCount, 0);
    EXPECT_EQ(stats_text::average(lastWeek.averageSet), "0.00");
    EXPECT_EQ(lastWeek.currentStreak, 1);
}

TEST_F(StatsStoreTest, CurrentStreakCountsDaysBackFromToday) {
    const core::Calendar& calendar = appCalendar();
    struct Case {
        const char* what;
        std::vector<int> daysAgo;  // a workout that many days before today, at 8:00
        int current;
        int longest;
    };
    // With no workout today the current streak is 0, though the longest streak still counts the
    // earlier run. Two workouts on one day count as one streak day. A run of six days ending a
    // week ago stays the longest next to today's single day.
    const std::vector<Case> cases = {
        {"none", {}, 0, 0},
        {"yesterday and the day before, none today", {2, 1}, 0, 2},
        {"today twice, yesterday, the day before", {2, 1, 0, 0}, 3, 3},
        {"today and two days ago", {2, 0}, 1, 1},
        {"a long run ended a week ago and today", {12, 11, 10, 9, 8, 7, 0}, 1, 6},
    };
    for (const Case& c : cases) {
        // The store is emptied on each pass, so every case sees only its own days.
        run([&] { workouts->deleteAllWorkouts(); });
        for (int ago : c.daysAgo) {
            core::DateComponents back;
            back.day = -ago;
            // A negative day component steps back that many calendar days from 5 March 08:00.
            insert(calendar.dateByAdding(back, at(calendar, 2024, 3, 5, 8, 0)).value(), 10);
        }
        const StatsFigures f = figures(TimeRange::all, Date::now(), Date::now());
        EXPECT_EQ(f.currentStreak, c.current) << c.what;
        EXPECT_EQ(f.longestStreak, c.longest) << c.what;
    }
}

TEST_F(StatsStoreTest, BarsPerWeekdayDayAndMonthInSundayAndMondayFirstLocales) {
    struct Workout {
        int date[5];
        int count;
    };
    struct Case {
        const char* what;
        const char* locale;
        TimeRange range;
        int date[3];  // a day inside the period
        std::vector<Workout> history;
        std::vector<int> y;               // every bar's push-ups
        std::vector<std::string> labels;  // the first bars' axis labels
        std::string firstBarDate;
    };
    // The Saturday workout starts at 23:50 and still counts on Saturday. A Sunday-first week takes
    // the first Sunday, and a Monday-first week the second.
    const std::vector<Workout> week = {{{2024, 3, 3, 10, 0}, 5},    // Sunday
                                       {{2024, 3, 4, 10, 0}, 6},    // Monday
                                       {{2024, 3, 9, 23, 50}, 7},   // Saturday, going on past midnight
                                       {{2024, 3, 10, 10, 0}, 8}};  // the next Sunday
    const std::vector<Case> cases = {
        {"Sunday first: Sunday is bar 1, Saturday bar 7",
         "en_US",
         TimeRange::week,
         {2024, 3, 5},
         week,
         {5, 6, 0, 0, 0, 0, 7},
         {"S", "M", "T"},
         "2024-03-03 00:00"},
        {"Monday first: Monday is bar 1, Sunday bar 7",
         "en_GB",
         TimeRange::week,
         {2024, 3, 5},
         week,
         {6, 0, 0, 0, 0, 7, 8},
         {"M", "T", "W"},
         "2024-03-04 00:00"},
        {"a month's bars are its days; a workout late on the last day stays there",
         "en_US",
         TimeRange::month,
         {2024, 3, 15},
         {{{2024, 3, 1, 7, 0}, 3}, {{2024, 3, 1, 19, 0}, 4}, {{2024, 3, 31, 23, 50}, 9}, {{2024, 4, 1, 0, 10}, 2}},
         [] {
             std::vector<int> y(31, 0);
             y[0] = 7;
             y[30] = 9;
             return y;
         }(),
         {"1", "2", "3"},
         "2024-03-01 00:00"},
        {"a leap February",
         "en_GB",
         TimeRange::month,
         {2024, 2, 10},
         {{{2024, 2, 29, 12, 0}, 1}},
         [] {
             std::vector<int> y(29, 0);
             y[28] = 1;
             return y;
         }(),
         {"1", "2"},
         "2024-02-01 00:00"},
        {"a year's bars are its months",
         "en_GB",
         TimeRange::year,
         {2023, 6, 1},
         {{{2022, 12, 31, 23, 0}, 50}, {{2023, 1, 1, 0, 5}, 1}, {{2023, 12, 31, 23, 59}, 2}},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
         {"J", "F", "M", "A"},
         "2023-01-01 00:00"},
    };
    // Setting the clock to 1 June 2024 places every tested period wholly in the past.
    now(at(appCalendar(), 2024, 6, 1));
    for (const Case& c : cases) {
        use(c.locale);
        run([&] { workouts->deleteAllWorkouts(); });
        const core::Calendar& calendar = appCalendar();
        for (const Workout& w : c.history)
            insert(at(calendar, w.date[0], w.date[1], w.date[2], w.date[3], w.date[4]), w.count);
        const Date date = at(calendar, c.date[0], c.date[1], c.date[2]);
        const std::vector<PeriodBar> built = bars(c.range, date);
        std::vector<int> y;
        int sum = 0;
        for (std::size_t i = 0; i < built.size(); ++i) {
            y.push_back(built[i].y);
            sum += built[i].y;
            // Bars sit at x = 1, 2, … in order. The axis labels are looked up by that same x.
            EXPECT_EQ(built[i].x, double(i + 1)) << c.what;
        }
        EXPECT_EQ(y, c.y) << c.what;
        EXPECT_EQ(sum, total(c.range, date)) << c.what << ": the bars add up to the period's total";
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(period_bars::axisLabel(c.range, double(i + 1), calendar), c.labels[i]) << c.what;
        }
        ASSERT_FALSE(built.empty());
        // The first bar starts at midnight on the period's first day, which depends on the
        // locale's first weekday.
        EXPECT_EQ(day(built.front().date, calendar), c.firstBarDate) << c.what;
    }
    EXPECT_TRUE(bars(TimeRange::all, Date::now()).empty());
    // An x past the last month has no label, so it comes out empty.
    EXPECT_EQ(period_bars::axisLabel(TimeRange::year, 13, appCalendar()), "");
}

TEST(PeriodBarsTest, MarkerTexts) {
    const core::Calendar us = calendarIn("en_US", "UTC");
    const core::Calendar iso = calendarIn("en_GB", "UTC");
    // "Push-Up" is singular only for 1; 0 and 25 take the plural.
    EXPECT_EQ(period_bars::markerValueText(1), "1 Push-Up");
    EXPECT_EQ(period_bars::markerValueText(25), "25 Push-Ups");
    EXPECT_EQ(period_bars::markerValueText(0), "0 Push-Ups");
    struct Case {
        TimeRange range;
        const core::Calendar& calendar;
        int date[3];
        const char* text;
    };
    // 30 December 2024 lies in the first week of 2025 with Monday first: the marker still shows the calendar
    // year.
    for (const Case& c :
         {Case{TimeRange::week, iso, {2024, 12, 30}, "Dec 30\n2024"},
          Case{TimeRange::month, us, {2024, 3, 5}, "Mar 5\n2024"}, Case{TimeRange::year, us, {2024, 1, 1}, "Jan\n2024"},
          Case{TimeRange::all, us, {2024, 1, 1}, ""}}) {
        EXPECT_EQ(period_bars::markerDateText(c.range, at(c.calendar, c.date[0], c.date[1], c.date[2]), c.calendar),
                  c.text);
    }
}

TEST(StatsTextTest, DateRangesCountsAndAverages) {
    const core::Calendar us = calendarIn("en_US", "UTC");
    const core::Calendar iso = calendarIn("en_GB", "UTC");
    // A week that crosses the year's end takes the year of its last day. Sunday-first weeks begin
    // a day earlier (29 December).
    EXPECT_EQ(stats_text::dateRange(TimeRange::week, at(iso, 2024, 12, 31), iso), "Dec 30-Jan 05, 2025");
    EXPECT_EQ(stats_text::dateRange(TimeRange::week, at(iso, 2024, 1, 29), iso), "Jan 29-Feb 04, 2024");
    EXPECT_EQ(stats_text::dateRange(TimeRange::week, at(us, 2024, 12, 31), us), "Dec 29-Jan 04, 2025");
    EXPECT_EQ(stats_text::dateRange(TimeRange::month, at(us, 2024, 3, 31), us), "Mar 2024");
    EXPECT_EQ(stats_text::dateRange(TimeRange::year, at(us, 2024, 3, 31), us), "2024");
    EXPECT_EQ(stats_text::dateRange(TimeRange::all, at(us, 2024, 3, 31), us), "");
    EXPECT_EQ(stats_text::count(1234567), "1234567");
    // Averages are rounded to two decimals: 30 / 7 = 4.2857 shows as 4.29, 0.005 shows as 0.01,
    // and NaN shows as 0.00.
    EXPECT_EQ(stats_text::average(30.0 / 7), "4.29");
    EXPECT_EQ(stats_text::average(10), "10.00");
    EXPECT_EQ(stats_text::average(0.005), "0.01");
    EXPECT_EQ(stats_text::average(std::nan("")), "0.00");
    EXPECT_EQ(stats_text::title(TimeRange::all), "All Stats");
    EXPECT_EQ(stats_text::title(TimeRange::week), "Weekly Stats");
}

TEST(StatsScreenTest, AllShowsTheWholeHistoryUpToNowAndNoCharts) {
    const Date reported = Date::fromSecondsSince2001(700'000'000);
    const Date now = Date::fromSecondsSince2001(800'000'000);
    for (TimeRange range : time_range::allCases) {
        const bool all = range == TimeRange::all;
        // Only all replaces the reported date with now. All is also the only range without charts.
        EXPECT_EQ(stats_screen::periodDate(range, reported, now), all ? now : reported) << name(range);
        EXPECT_EQ(stats_screen::showsCharts(range), !all) << name(range);
    }
}

TEST(ChartPagerTest, ChartDatesFromTheFirstWorkoutsWeekToNow) {
    struct Case {
        const char* what;
        const char* locale;
        TimeRange range;
        int first[3];
        int now[3];
        std::size_t count;
        const char* firstChart;
        const char* lastChart;
    };
    // Charts are dated from the start of the first workout's week. 1 May 2024 (a Wednesday, Monday
    // first) gives 29 April, then the 29th of each month up to August, 5 charts in all. 31 January
    // 2024, Sunday first, gives the 28th, and February's 28th keeps one chart per month. The last
    // chart is the one for now's period, even when its date (28 December) lies after now. A first
    // workout after now gives no charts.
    const std::vector<Case> cases = {
        {"a month chart for the month the first week began in",
         "en_GB",
         TimeRange::month,
         {2024, 5, 1},
         {2024, 8, 15},
         5,
         "2024-04-29 00:00",
         "2024-08-29 00:00"},
        {"a year chart for the year the first week began in",
         "en_GB",
         TimeRange::year,
         {2025, 1, 2},
         {2025, 6, 1},
         2,
         "2024-12-30 00:00",
         "2025-12-30 00:00"},
        {"the running week alone",
         "en_US",
         TimeRange::week,
         {2024, 3, 5},
         {2024, 3, 6},
         1,
         "2024-03-03 00:00",
         "2024-03-03 00:00"},
        {"ten weeks", "en_US", TimeRange::week, {2024, 1, 1}, {2024, 3, 6}, 10, "2023-12-31 00:00", "2024-03-03 00:00"},
        {"months over a February keep one chart a month",
         "en_US",
         TimeRange::month,
         {2024, 1, 31},
         {2024, 12, 1},
         12,
         "2024-01-28 00:00",
         "2024-12-28 00:00"},
        {"a first workout after now", "en_US", TimeRange::week, {2024, 4, 1}, {2024, 3, 6}, 0, "", ""},
        {"all has no charts", "en_US", TimeRange::all, {2024, 1, 1}, {2024, 3, 6}, 0, "", ""},
    };
    for (const Case& c : cases) {
        const core::Calendar calendar = calendarIn(c.locale, "UTC");
        const auto dates = ChartPager::makeChartDates(at(calendar, c.first[0], c.first[1], c.first[2]), c.range,
                                                      at(calendar, c.now[0], c.now[1], c.now[2]), calendar);
        ASSERT_EQ(dates.size(), c.count) << c.what;
        if (dates.empty()) continue;
        EXPECT_EQ(day(dates.front(), calendar), c.firstChart) << c.what;
        EXPECT_EQ(day(dates.back(), calendar), c.lastChart) << c.what;
        for (std::size_t i = 1; i < dates.size(); ++i) {
            // Consecutive dates must never share a period, so no period gets two charts.
            EXPECT_FALSE(calendar.isDate(dates[i - 1], dates[i], *time_range::calendarUnit(c.range)))
                << c.what << ": one chart per period";
        }
    }
}

TEST(ChartPagerTest, RemembersTheChartShownPerRange) {
    ChartPager pager;
    // With zero or one chart there is nothing to show or scroll, and nothing is remembered.
    EXPECT_EQ(pager.chartToShow(TimeRange::week, 0), std::nullopt) << "no charts: nothing to show";
    EXPECT_EQ(pager.chartToShow(TimeRange::week, 1), std::nullopt) << "one chart: nothing scrolls";
    EXPECT_EQ(pager.remembered(TimeRange::week), std::nullopt);
    EXPECT_EQ(pager.chartToShow(TimeRange::week, 10), 9) << "the newest first";
    pager.didShow(TimeRange::week, 3);
    // chartToShow remembers its answer per range without a didShow call, so months remember 4
    // while weeks keep 3.
    EXPECT_EQ(pager.chartToShow(TimeRange::month, 5), 4);
    EXPECT_EQ(pager.chartToShow(TimeRange::week, 10), 3) << "back to the week the user scrolled to";
    // A remembered index past the end of a shorter list falls back to the newest chart, and that
    // becomes the remembered index.
    EXPECT_EQ(pager.chartToShow(TimeRange::week, 3), 2) << "beyond a shorter list: the newest";
    EXPECT_EQ(pager.remembered(TimeRange::week), 2);
    EXPECT_EQ(pager.remembered(TimeRange::month), 4);
}

TEST(RoundedBarTest, AQuarterOfTheSlotWithTopCornersOfASeventh) {
    struct Case {
        double slotLeft, slotRight, valueY, zeroY;
        RoundedBar expected;
    };
    // A bar is a quarter of its slot wide and centred in it: a 56-point slot with centre 128 gives
    // width 14 and left 121. Its height is zeroY − valueY, and its corner radius is width / 7,
    // here 2.
    const std::vector<Case> cases = {
        // A bar 14 points wide has corners of 2 points.
        {100, 156, 20, 220, {121, 20, 14, 200, 2}},
        // A value of 0 has no height.
        {0, 56, 220, 220, {21, 220, 14, 0, 2}},
        // 31 bars in 300 points: slots of 3.5 units overlap, yet each bar keeps clear of its neighbours.
        {10 - 1.75 * 300 / 31.0,
         10 + 1.75 * 300 / 31.0,
         50,
         220,
         {10 - 0.4375 * 300 / 31.0, 50, 0.875 * 300 / 31.0, 170, 0.125 * 300 / 31.0}},
    };
    for (const Case& c : cases) {
        const RoundedBar bar = RoundedBar::inSlot(c.slotLeft, c.slotRight, c.valueY, c.zeroY);
        EXPECT_DOUBLE_EQ(bar.left, c.expected.left);
        EXPECT_DOUBLE_EQ(bar.top, c.expected.top);
        EXPECT_DOUBLE_EQ(bar.width, c.expected.width);
        EXPECT_DOUBLE_EQ(bar.height, c.expected.height);
        EXPECT_DOUBLE_EQ(bar.radius, c.expected.radius);
    }
    // Neighbours one unit apart: 0.125 units between them.
    const double unit = 300 / 31.0;
    // Slots 3.5 units wide, centred one unit apart, give bars 0.875 units wide. That leaves 1 −
    // 0.875 = 0.125 units between neighbours, although the slots themselves overlap.
    const RoundedBar a = RoundedBar::inSlot(1 * unit - 1.75 * unit, 1 * unit + 1.75 * unit, 0, 10);
    const RoundedBar b = RoundedBar::inSlot(2 * unit - 1.75 * unit, 2 * unit + 1.75 * unit, 0, 10);
    EXPECT_NEAR(b.left - (a.left + a.width), 0.125 * unit, 1e-9);
}

TEST(PeriodBarsTest, ValueAxisStepsInWholeNumbers) {
    struct Case {
        int highest;
        int maximum;
        int step;
    };
    // The maximum is at least the highest value and sits on a whole step: 7 gives 8 in steps of 2,
    // 101 gives 150 in steps of 50, and 3001 gives 4000 in steps of 1000. A highest value of 0
    // still gives an axis up to 5.
    for (const Case& c : {Case{0, 5, 1}, Case{1, 1, 1}, Case{4, 4, 1}, Case{7, 8, 2}, Case{25, 25, 5},
                          Case{99, 100, 20}, Case{101, 150, 50}, Case{3001, 4000, 1000}}) {
        const auto axis = period_bars::valueAxis(c.highest);
        EXPECT_EQ(axis.maximum, c.maximum) << c.highest;
        EXPECT_EQ(axis.step, c.step) << c.highest;
    }
}
