/*
 * Tests the calendar's week rules and numbering, dates built from parts, date arithmetic across
 * daylight-saving changes, comparisons by unit, weekday names, the user's current locale and zone,
 * and use from many threads. All tests share the CalendarTest fixture, whose pin call, as the
 * current-calendar test uses it, changes the locale and zone that Calendar::current follows.
 * Instants are built in UTC with utc() and printed as local wall time with wall(), so each
 * expectation states the instant and the local time separately. Week fields follow the locale's
 * first weekday and minimum days in the first week, except under the ISO identifier.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "TimeTestSupport.h"
#include "core/Calendar.h"

using core::Calendar;
using core::CalendarUnit;
using core::Date;
using core::DateComponents;
using core::Locale;
using plimset::test::utc;
using plimset::test::wall;
using plimset::test::zone;

namespace {

// The fixture adds nothing; the base class supplies pin and whatever locale and zone the tests
// start from.
class CalendarTest : public plimset::test::PinnedLocaleTest {};

struct WeekRulesCase {
    const char* locale;
    bool iso;
    int firstWeekday;
    int minimumDays;
};

// Weekdays count from 1 for Sunday, so 2 is Monday; en_US starts weeks on Sunday and counts any
// week holding 1 January as week 1, while de_DE and en_GB start on Monday and need four days of
// the new year. The ISO identifier overrides the locale, so en_US with it gets 2 and 4.
TEST_F(CalendarTest, WeekRulesComeFromTheLocaleExceptForIso) {
    const WeekRulesCase cases[] = {
        {"en_US", false, 1, 1},
        {"de_DE", false, 2, 4},
        {"en_GB", false, 2, 4},
        {"en_US", true, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.iso ? " iso" : ""));
        Calendar calendar(c.iso ? Calendar::Identifier::iso8601 : Calendar::Identifier::gregorian, Locale(c.locale),
                          zone("UTC"));
        EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday);
        EXPECT_EQ(calendar.minimumDaysInFirstWeek(), c.minimumDays);
    }
    // The third argument sets the first weekday over the locale's own choice, here 7 for Saturday.
    Calendar overridden(Locale("en_US"), zone("UTC"), 7);
    EXPECT_EQ(overridden.firstWeekday(), 7);
}

struct WeekCase {
    Date date;
    const char* locale;
    int weekday;
    int weekOfYear;
    int yearForWeekOfYear;
};

// With Monday first and four days needed, Friday 1 January 2021 sits in the week from 28 December
// to 3 January, which has only three days in 2021, so it is week 53 of 2020. With the American
// rule, Thursday 31 December 2020 already shares a week with 1 January, so yearForWeekOfYear
// differs from its calendar year. For 30 December 2024, the Monday-first week has five days in
// 2025, enough for week 1.
TEST_F(CalendarTest, WeekNumbersForSundayFirstAndMondayFirstLocales) {
    const WeekCase cases[] = {
        // Tuesday 5 March 2024.
        {utc(2024, 3, 5, 14, 7, 9), "en_US", 3, 10, 2024},
        {utc(2024, 3, 5, 14, 7, 9), "de_DE", 3, 10, 2024},
        // Friday 1 January 2021: the US week holding 1 January is week 1; in Germany it is week 53 of 2020.
        {utc(2021, 1, 1), "en_US", 6, 1, 2021},
        {utc(2021, 1, 1), "de_DE", 6, 53, 2020},
        {utc(2021, 1, 1), "en_GB", 6, 53, 2020},
        {utc(2020, 12, 31), "en_US", 5, 1, 2021},
        {utc(2020, 12, 28), "de_DE", 2, 53, 2020},
        {utc(2021, 1, 4), "de_DE", 2, 1, 2021},
        // Sunday 1 January 2023: week 1 in the US, the last week of 2022 in Germany.
        {utc(2023, 1, 1), "en_US", 1, 1, 2023},
        {utc(2023, 1, 1), "de_DE", 1, 52, 2022},
        // Monday 30 December 2024 already belongs to week 1 of 2025 in both.
        {utc(2024, 12, 30), "en_US", 2, 1, 2025},
        {utc(2024, 12, 30), "de_DE", 2, 1, 2025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wall(c.date, "UTC") + " " + c.locale);
        // A fresh calendar in UTC per case keeps the wall date equal to the date given to utc().
        const DateComponents parts = Calendar(Locale(c.locale), zone("UTC")).components(c.date);
        EXPECT_EQ(parts.weekday, c.weekday);
        EXPECT_EQ(parts.weekOfYear, c.weekOfYear);
        EXPECT_EQ(parts.yearForWeekOfYear, c.yearForWeekOfYear);
    }
}

// A date built only from week fields lands at midnight on the week's first weekday: German week 1
// of 2021 starts on Monday 4 January, American week 1 on Sunday 27 December 2020, because that
// week holds 1 January.
TEST_F(CalendarTest, AWeekBuiltFromWeekPartsStartsOnTheFirstWeekday) {
    const Calendar german(Locale("de_DE"), zone("UTC"));
    EXPECT_EQ(german.date({.weekOfYear = 53, .yearForWeekOfYear = 2020}), utc(2020, 12, 28));
    EXPECT_EQ(german.date({.weekOfYear = 1, .yearForWeekOfYear = 2021}), utc(2021, 1, 4));
    const Calendar american(Locale("en_US"), zone("UTC"));
    EXPECT_EQ(american.date({.weekOfYear = 1, .yearForWeekOfYear = 2021}), utc(2020, 12, 27));
    // Both sides are midnight of the same day, so this holds only if Calendar::iso8601() uses the
    // same zone as a default TimeZone.
    EXPECT_EQ(Calendar::iso8601().date({.weekOfYear = 53, .yearForWeekOfYear = 2020}),
              Calendar(Locale("de_DE"), core::TimeZone()).date({.year = 2020, .month = 12, .day = 28}));
}

// Berlin is UTC+1 in March, so 14:07 UTC reads as hour 15; 0.123456 s comes back as 123456000 ns,
// so the components keep microsecond precision, and rebuilding from them returns the instant
// within a microsecond.
TEST_F(CalendarTest, ComponentsRoundTripWithSubMillisecondParts) {
    const Calendar calendar(Locale("en_US"), zone("Europe/Berlin"));
    const Date moment = utc(2024, 3, 5, 14, 7, 9).addingSeconds(0.123456);
    const DateComponents parts = calendar.components(moment);
    EXPECT_EQ(parts.hour, 15);
    EXPECT_EQ(parts.second, 9);
    EXPECT_EQ(parts.nanosecond, 123456000);
    const Date rebuilt = calendar.date(parts).value();
    EXPECT_NEAR(rebuilt.secondsSince(moment), 0.0, 1e-6);
    const Date nextDay = calendar.dateByAdding({.day = 1}, moment).value();
    // No clock change falls on that day, so adding one day is exactly 86400 s.
    EXPECT_NEAR(nextDay.secondsSince(moment), 86400.0, 1e-6);
}

struct DstCase {
    const char* what;
    Date from;
    DateComponents add;
    const char* expectedBerlin;
    double elapsedHours;
};

// Day and week units keep the local wall time, so the elapsed time loses an hour over spring
// forward (23 h, 167 h) and gains one over fall back (25 h). The hour unit adds elapsed time
// instead: 00:30 UTC is 01:30 in Berlin, and one hour later the clocks have skipped 02:00, giving
// 03:30. For the last case the month goes first: 1 February 01:00 plus a month is 1 March, minus a
// day is 29 February, 28 days later.
TEST_F(CalendarTest, AddingKeepsTheWallClockAcrossDaylightSavingChanges) {
    const Calendar berlin(Locale("de_DE"), zone("Europe/Berlin"));
    const DstCase cases[] = {
        {"day over spring forward", utc(2024, 3, 30, 11), {.day = 1}, "2024-03-31 12:00:00", 23},
        {"day over fall back", utc(2024, 10, 26, 10), {.day = 1}, "2024-10-27 12:00:00", 25},
        {"week over spring forward", utc(2024, 3, 28, 11), {.weekOfYear = 1}, "2024-04-04 12:00:00", 167},
        {"hours are elapsed time", utc(2024, 3, 31, 0, 30), {.hour = 1}, "2024-03-31 03:30:00", 1},
        {"month then day back", utc(2024, 2, 1, 0), {.month = 1, .day = -1}, "2024-02-29 01:00:00", 28 * 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Date result = berlin.dateByAdding(c.add, c.from).value();
        EXPECT_EQ(wall(result, "Europe/Berlin"), c.expectedBerlin);
        EXPECT_DOUBLE_EQ(result.secondsSince(c.from) / 3600.0, c.elapsedHours);
    }
}

// A day past the end of the target month is cut to its last day rather than spilling over: 31
// January plus a month gives 29 February in 2024 and 28 February in 2023, and 29 February plus a
// year gives 28 February 2025.
TEST_F(CalendarTest, AddingAMonthClampsTheDayInsteadOfWrapping) {
    const Calendar calendar(Locale("en_US"), zone("UTC"));
    EXPECT_EQ(calendar.dateByAdding({.month = 1}, utc(2024, 1, 31, 9)), utc(2024, 2, 29, 9));
    EXPECT_EQ(calendar.dateByAdding({.month = 1}, utc(2023, 1, 31, 9)), utc(2023, 2, 28, 9));
    EXPECT_EQ(calendar.dateByAdding({.month = 1}, utc(2024, 3, 31)), utc(2024, 4, 30));
    EXPECT_EQ(calendar.dateByAdding({.year = 1}, utc(2024, 2, 29)), utc(2025, 2, 28));
    EXPECT_EQ(calendar.dateByAdding({.month = -1}, utc(2024, 3, 31)), utc(2024, 2, 29));
    // The last day of February: the first of the month plus one month minus one day.
    EXPECT_EQ(calendar.dateByAdding({.month = 1, .day = -1}, utc(2024, 2, 1)), utc(2024, 2, 29));
}

// Midnight on 31 March in Berlin is still winter time, so it is 23:00 UTC the day before; midnight
// on 27 October is still summer time, so 22:00 UTC on the 26th.
TEST_F(CalendarTest, StartOfDayOnDaylightSavingDays) {
    const Calendar berlin(Locale("de_DE"), zone("Europe/Berlin"));
    EXPECT_EQ(berlin.startOfDay(utc(2024, 3, 31, 20)), utc(2024, 3, 30, 23));
    EXPECT_EQ(berlin.startOfDay(utc(2024, 10, 27, 20)), utc(2024, 10, 26, 22));
    // 30 minutes after midnight UTC is already the next day in Berlin.
    EXPECT_EQ(berlin.startOfDay(utc(2024, 3, 5, 23, 30)), utc(2024, 3, 5, 23));
    // A zone whose clocks once skipped midnight: the day starts at 01:00.
    const Calendar saoPaulo(Locale("pt_BR"), zone("America/Sao_Paulo"));
    EXPECT_EQ(wall(saoPaulo.startOfDay(utc(2018, 11, 4, 15)), "America/Sao_Paulo"), "2018-11-04 01:00:00");
}

// A month of cells asks for its days' bounds in one pass; they must be the ones each day gives on its own, in
// zones whose clocks skip or repeat midnight and one that skipped a whole day.
TEST_F(CalendarTest, StartsOfConsecutiveDaysMatchEachDaysOwnStart) {
    // startsOfDays(from, n) gives n + 1 starts, the first being the start of from's own day. Each
    // expected start is the start of the day after the previous one, found by adding a day and
    // taking startOfDay again, which lands on the first instant that exists when a midnight is
    // skipped.
    const struct {
        const char* zone;
        Date from;
    } cases[] = {
        {"Europe/Berlin", utc(2024, 1, 1)}, {"America/Sao_Paulo", utc(2018, 1, 1)}, {"America/Havana", utc(2023, 1, 1)},
        {"Pacific/Apia", utc(2011, 6, 1)},  {"America/Santiago", utc(2022, 1, 1)},  {"UTC", utc(2024, 2, 1, 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const Calendar calendar(Locale("en_US"), zone(c.zone));
        const std::vector<Date> starts = calendar.startsOfDays(c.from, 400);
        ASSERT_EQ(starts.size(), 401u);
        Date start = calendar.startOfDay(c.from);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            ASSERT_EQ(starts[i], start) << "day " << i;
            start = calendar.startOfDay(*calendar.dateByAdding({.day = 1}, start));
        }
    }
    // With a count of zero, only the start of the given day comes back: 05:00 on 29 February gives
    // that day's midnight.
    EXPECT_EQ(Calendar(Locale("en_US"), zone("UTC")).startsOfDays(utc(2024, 2, 29, 5), 0),
              std::vector<Date>{utc(2024, 2, 29)});
}

struct SameCase {
    Date a;
    Date b;
    CalendarUnit unit;
    bool same;
};

// isDate compares in the calendar's zone and is checked both ways round. At 22:59 UTC on 29
// February it is 23:59 in Berlin, still February, while 23:00 UTC is already 1 March. 20:00 UTC on
// Sunday 10 March is still Sunday, but 23:30 UTC is Monday, so a new Monday-first week. On 27
// October, 00:30 and 01:30 UTC both read 02:30 in Berlin yet count as different hours, so hours
// are told apart by instant, not by wall label.
TEST_F(CalendarTest, SameDayWeekMonthYearAndSecond) {
    const Calendar berlin(Locale("de_DE"), zone("Europe/Berlin"));
    const SameCase cases[] = {
        {utc(2024, 3, 5, 23, 30), utc(2024, 3, 6, 10), CalendarUnit::day, true},  // both 6 March in Berlin
        {utc(2024, 3, 5, 22, 30), utc(2024, 3, 5, 23, 30), CalendarUnit::day, false},
        {utc(2024, 3, 4), utc(2024, 3, 10, 20), CalendarUnit::weekOfYear, true},  // Monday and Sunday
        {utc(2024, 3, 10, 20), utc(2024, 3, 10, 23, 30), CalendarUnit::weekOfYear, false},
        {utc(2020, 12, 31), utc(2021, 1, 3), CalendarUnit::weekOfYear, true},  // week 53 spans the years
        {utc(2020, 12, 31), utc(2021, 1, 3), CalendarUnit::year, false},
        {utc(2024, 2, 29, 22, 59), utc(2024, 2, 1), CalendarUnit::month, true},
        {utc(2024, 2, 29, 23), utc(2024, 2, 1), CalendarUnit::month, false},
        {utc(2024, 1, 1), utc(2024, 12, 31, 22), CalendarUnit::year, true},
        {utc(2024, 3, 5, 1, 2, 3).addingSeconds(0.1), utc(2024, 3, 5, 1, 2, 3).addingSeconds(0.9), CalendarUnit::second,
         true},
        {utc(2024, 3, 5, 1, 2, 3), utc(2024, 3, 5, 1, 2, 4), CalendarUnit::second, false},
        // 02:30 happens twice when the clocks go back: two different hours.
        {utc(2024, 10, 27, 0, 30), utc(2024, 10, 27, 1, 30), CalendarUnit::hour, false},
        {utc(2024, 10, 27, 0, 10), utc(2024, 10, 27, 0, 50), CalendarUnit::hour, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wall(c.a, "Europe/Berlin") + " / " + wall(c.b, "Europe/Berlin"));
        EXPECT_EQ(berlin.isDate(c.a, c.b, c.unit), c.same);
        EXPECT_EQ(berlin.isDate(c.b, c.a, c.unit), c.same);
    }
    // 23:30 UTC on 5 March is 00:30 on the 6th in Berlin and 22:59 UTC on the 6th is 23:59, so
    // both fall on 6 March.
    EXPECT_TRUE(berlin.isDateInSameDay(utc(2024, 3, 5, 23, 30), utc(2024, 3, 6, 22, 59)));
}

// The lists start on Sunday whatever the locale's first weekday is, as the German list shows,
// although German weeks start on Monday.
TEST_F(CalendarTest, WeekdaySymbolsFromTheLocaleSundayFirst) {
    const Calendar english(Locale("en_US"), zone("UTC"));
    EXPECT_EQ(english.weekdaySymbols(),
              (std::vector<std::string>{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));
    EXPECT_EQ(english.shortWeekdaySymbols().front(), "Sun");
    EXPECT_EQ(english.veryShortWeekdaySymbols().front(), "S");
    const Calendar german(Locale("de_DE"), zone("UTC"));
    EXPECT_EQ(german.weekdaySymbols().front(), "Sonntag");
    EXPECT_EQ(german.weekdaySymbols().at(1), "Montag");
    EXPECT_EQ(german.shortWeekdaySymbols().size(), 7u);
}

// The calendar is taken before pin yet answers with the locale and zone pinned afterwards; in
// Berlin at UTC+1, the day holding 14:00 UTC on 5 March starts at 23:00 UTC on the 4th.
TEST_F(CalendarTest, TheCurrentCalendarFollowsLaterChanges) {
    const Calendar calendar = Calendar::current();
    pin("en_US", "UTC");
    EXPECT_EQ(calendar.firstWeekday(), 1);
    EXPECT_EQ(calendar.startOfDay(utc(2024, 3, 5, 14)), utc(2024, 3, 5));
    pin("de_DE", "Europe/Berlin");
    EXPECT_EQ(calendar.firstWeekday(), 2);
    EXPECT_EQ(calendar.locale().identifier(), "de_DE");
    EXPECT_EQ(calendar.timeZone().identifier(), "Europe/Berlin");
    EXPECT_EQ(calendar.startOfDay(utc(2024, 3, 5, 14)), utc(2024, 3, 4, 23));
    EXPECT_EQ(calendar.weekdaySymbols().front(), "Sonntag");
    // A fixed locale does not follow.
    const Calendar fixed(Locale("en_US"), zone("UTC"));
    EXPECT_EQ(fixed.firstWeekday(), 1);
}

struct EnvironmentCase {
    const char* variable;
    const char* value;
    const char* expected;
};

// Sets an environment variable for the scope, and gives the old value back.
class ScopedEnvironment {
public:
    // Only the pointer is kept, so the name must outlive the object, as the string literals passed
    // here do; saved_ tells an unset variable from an empty one so the destructor restores exactly
    // the earlier state.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) {
            saved_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// The locale identifier drops the encoding and modifier, so de_DE.UTF-8@euro gives de_DE and the C
// locale maps to en_US_POSIX. TZ with a leading colon or a full zoneinfo path gives the bare zone
// name, and an empty TZ means UTC. Each case's variable is set inside the loop, so it is restored
// before the next case.
TEST_F(CalendarTest, TheUsersLocaleAndZoneComeFromTheEnvironment) {
    const ScopedEnvironment lcAll("LC_ALL", "en_US.UTF-8");
    const ScopedEnvironment tz("TZ", "UTC");
    EXPECT_EQ(Locale::current().identifier(), "en_US");
    EXPECT_EQ(core::TimeZone::current().identifier(), "UTC");
    const EnvironmentCase cases[] = {
        {"LC_ALL", "de_DE.UTF-8@euro", "de_DE"},
        {"LC_ALL", "C", "en_US_POSIX"},
        {"TZ", ":Europe/Berlin", "Europe/Berlin"},
        {"TZ", "/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"TZ", "", "UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        const ScopedEnvironment scoped(c.variable, c.value);
        const std::string found =
            std::string(c.variable) == "TZ" ? core::TimeZone::current().identifier() : Locale::current().identifier();
        EXPECT_EQ(found, c.expected);
    }
    // An unknown zone is refused and the current zone stays UTC; named() likewise gives none for
    // an unknown identifier.
    EXPECT_FALSE(core::setCurrentTimeZone("Mars/Olympus_Mons"));
    EXPECT_EQ(core::TimeZone::current().identifier(), "UTC");
    EXPECT_FALSE(core::TimeZone::named("Nowhere/Else").has_value());
}

TEST_F(CalendarTest, SafeFromManyThreadsWithTheSameResults) {
    pin("de_DE", "Europe/Berlin");
    const Calendar calendar = Calendar::current();
    std::vector<Date> dates;
    // Steps of 3.7 days plus 61 s per date make the 400 instants fall on varied days and times,
    // across several years and clock changes.
    for (int i = 0; i < 400; ++i) {
        dates.push_back(utc(2020, 1, 1).addingSeconds(i * 86400.0 * 3.7 + i * 61.0));
    }
    auto compute = [&] {
        std::vector<double> out;
        for (Date date : dates) {
            const DateComponents parts = calendar.components(date);
            out.push_back(calendar.startOfDay(date).secondsSince2001());
            out.push_back(calendar.dateByAdding({.month = 1}, date)->secondsSince2001());
            // Week and week-year are packed into one number, for example week 10 of 2024 as
            // 102024, so one comparison covers both.
            out.push_back(*parts.weekOfYear * 10000.0 + *parts.yearForWeekOfYear);
        }
        return out;
    };
    // The reference is computed on one thread; each of the 8 threads must then reproduce it
    // exactly while sharing the same calendar.
    const std::vector<double> expected = compute();
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        // Each thread writes only its own element of results, which is never resized, so the
        // captured reference stays valid until join.
        threads.emplace_back([&] { result = compute(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}

}  // namespace
