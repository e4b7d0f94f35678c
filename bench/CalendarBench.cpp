// The calendar over ten years of history (3,650 workouts of 4 sets of 25 push-ups), against a raw SQL aggregate
// of the same days in the same iterations:
//  - the per-day totals of the months on screen (this month and the one before);
//  - opening the calendar at today: the grid's months from the month before the first workout to three weeks
//    past this one, today's cell found, and the values of the days of today's month (mid-month, and on the first
//    of a month without workouts, where the raw query finds nothing and only our fixed costs remain).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "TenYearHistory.h"
#include "calendargrid/GridLayout.h"
#include "core/Date.h"
#include "core/TimeZone.h"
#include "history/CalendarModel.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"

namespace {

const int kWorkouts = plimset::bench::sized(3650, 40);
constexpr int kSetsPerWorkout = 4;
constexpr int kPushUpsPerSet = 25;
constexpr double kDay = 86400;
// "Now" of these runs: 13 March 2024, 05:20 UTC, the morning after the last workout, so the month on screen has
// twelve days of workouts. Opening the calendar is also measured on 1 April, a month with none yet.
constexpr double kLast = 732000000;
constexpr double kFirstOfEmptyMonth = kLast + 19 * kDay;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct History {
    std::filesystem::path folder;
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<WorkoutContext> workouts;
    sqlite3* db = nullptr;

    History() {
        folder = plimset::bench::makeDataFolder("plimset-bench-calendar");
        // Days are UTC days here, so the aggregate can group by whole days of seconds.
        core::setCurrentTimeZone("UTC");
        const auto file = folder / "history.sqlite";
        plimset::bench::writeHistoryFile(file, {.workouts = kWorkouts,
                                                .sets = kSetsPerWorkout,
                                                .pushUpsPerSet = kPushUpsPerSet,
                                                .last = kLast,
                                                .shortSetEachWeek = true});
        UpdatedCoreDataStack::Options options;
        options.storeFile = file;
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        workouts = std::make_unique<WorkoutContext>(*stack, Preferences::shared());
        sqlite3_open(file.c_str(), &db);
    }
};

History& history() {
    static History* h = new History();
    return *h;
}

// The raw aggregate: push-ups per day of workout start over [first, first + days), summed.
long long rawDailyTotals(sqlite3_stmt* st, core::Date first, std::size_t days, std::vector<long long>& perDay) {
    perDay.assign(days, 0);
    sqlite3_bind_double(st, 1, first.secondsSince2001());
    sqlite3_bind_double(st, 2, first.secondsSince2001() + static_cast<double>(days) * kDay);
    long long sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto index = static_cast<std::size_t>(sqlite3_column_int64(st, 0));
        const long long count = sqlite3_column_int64(st, 1);
        if (index < days) perDay[index] = count;
        sum += count;
    }
    sqlite3_reset(st);
    return sum;
}

constexpr const char* kDailySql =
    "SELECT CAST((w.start - ?1) / 86400 AS INTEGER) AS d, COUNT(*) FROM PushUp p JOIN PushUpSet s ON p.\"set\" = s.id "
    "JOIN Workout w ON s.workout = w.id WHERE w.start >= ?1 AND w.start < ?2 GROUP BY d";

// Every day from `first` for `count` days, at the start of each day.
std::vector<core::Date> daysFrom(core::Date first, std::size_t count) {
    std::vector<core::Date> days;
    for (std::size_t i = 0; i < count; ++i) days.push_back(first.addingSeconds(static_cast<double>(i) * kDay));
    return days;
}

void report(benchmark::State& state, double ours, double baseline, double n, std::size_t days) {
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["baseline_us"] = baseline / n * 1e6;
    state.counters["ratio"] = ours / baseline;
    state.counters["days"] = static_cast<double>(days);
}

void BM_CalendarMonthsOnScreen(benchmark::State& state) {
    History& h = history();
    const core::Date now = core::Date::fromSecondsSince2001(kLast);
    const core::Date first = startOfMonth(*appCalendar().dateByAdding(core::DateComponents{.month = -1}, now));
    const core::Date end = *appCalendar().dateByAdding(core::DateComponents{.month = 1}, startOfMonth(now));
    const auto days = daysFrom(first, static_cast<std::size_t>(end.secondsSince(first) / kDay));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h.db, kDailySql, -1, &st, nullptr);
    double ours = 0, baseline = 0, n = 0;
    std::vector<long long> raw;
    for (auto _ : state) {
        auto t = Clock::now();
        std::vector<int> values;
        h.workouts->context().performAndWait(
            [&] { values = history::dayValues(*h.workouts, days, history::CalendarDataOption::totalReps); });
        ours += since(t);
        t = Clock::now();
        rawDailyTotals(st, first, days.size(), raw);
        baseline += since(t);
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (values[i] != raw[i]) state.SkipWithError("the day totals differ");
        }
        n += 1;
    }
    sqlite3_finalize(st);
    report(state, ours, baseline, n, days.size());
}
BENCHMARK(BM_CalendarMonthsOnScreen)->Unit(benchmark::kMicrosecond);

void BM_OpenCalendarAtToday(benchmark::State& state) {
    History& h = history();
    const core::Date now = core::Date::fromSecondsSince2001(state.range(0) == 0 ? kLast : kFirstOfEmptyMonth);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h.db, kDailySql, -1, &st, nullptr);
    double ours = 0, baseline = 0, n = 0;
    std::vector<long long> raw;
    std::size_t dayCount = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        std::optional<core::Date> firstWorkout;
        h.workouts->context().performAndWait([&] { h.workouts->findFirstWorkoutDate(firstWorkout); });
        const auto range =
            history::monthRange(history::historyStartMonth(firstWorkout, now, appCalendar()), now, appCalendar());
        calendargrid::Configuration configuration;
        configuration.start = range.start;
        configuration.end = range.end;
        configuration.calendar = appCalendar();
        configuration.firstWeekday = appCalendar().firstWeekday();
        const calendargrid::GridLayout layout(configuration);
        const auto today = layout.cellState(now);
        if (!today) state.SkipWithError("today is not in the grid");
        const auto& section = layout.sections().at(static_cast<std::size_t>(today->indexPath.section));
        std::vector<core::Date> days;
        for (int item = section.inDates; item < section.cellCount(); ++item) {
            days.push_back(layout.cellState(calendargrid::IndexPath{today->indexPath.section, item})->date);
        }
        std::vector<int> values;
        h.workouts->context().performAndWait(
            [&] { values = history::dayValues(*h.workouts, days, history::CalendarDataOption::totalReps); });
        ours += since(t);
        t = Clock::now();
        rawDailyTotals(st, days.front(), days.size(), raw);
        baseline += since(t);
        for (std::size_t i = 0; i < days.size(); ++i) {
            if (values[i] != raw[i]) state.SkipWithError("the day totals differ");
        }
        dayCount = days.size();
        n += 1;
    }
    sqlite3_finalize(st);
    report(state, ours, baseline, n, dayCount);
}
// 0: mid-month; 1: the first of a month without workouts.
BENCHMARK(BM_OpenCalendarAtToday)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
