// The Stats tab against plain SQLite on the same rows: ten years of history (3,650 workouts of 4 sets of 25
// push-ups, one a day). Each benchmark times our path and a raw SQL baseline with the same answers in the same
// iterations and reports the ratio.
//  - the statistics screen's nine figures for a year and for the whole history against SQL aggregates of the
//    same figures (totals, largest set, counts, last start, both streaks);
//  - the chart pager's bars of one year, and of every week of the history, against a SQL GROUP BY of the same
//    buckets.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TenYearHistory.h"
#include "core/Date.h"
#include "core/Locale.h"
#include "core/TimeZone.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"
#include "stats/ChartPager.h"
#include "stats/PeriodBars.h"
#include "stats/StatsFigures.h"
#include "store/Context.h"
#include "store/PersistentStore.h"
#include "support/DateHelpers.h"

namespace {

const int kWorkouts = plimset::bench::sized(3650, 40);
constexpr int kSetsPerWorkout = 4;
constexpr int kPushUpsPerSet = 25;
constexpr double kDay = 86400;
constexpr double kLast = 731000000;  // mid March 2024
// During the last workout's day: the current streak runs through the whole history.
const core::Date kNow = core::Date::fromSecondsSince2001(kLast - kDay + 7200);
const core::Date kMiddle = core::Date::fromSecondsSince2001(kLast - 700 * kDay);

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::filesystem::path historyFile() {
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = plimset::bench::makeDataFolder("plimset-bench-stats") / "history.sqlite";
        plimset::bench::writeHistoryFile(path, {.workouts = kWorkouts,
                                                .sets = kSetsPerWorkout,
                                                .pushUpsPerSet = kPushUpsPerSet,
                                                .last = kLast,
                                                .shortSetEachWeek = true});
        return path;
    }();
    return file;
}

struct Fixture {
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<WorkoutContext> workouts;
    sqlite3* db = nullptr;
    Fixture() {
        UpdatedCoreDataStack::Options options;
        options.storeFile = historyFile();
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        workouts = std::make_unique<WorkoutContext>(*stack, Preferences::shared());
        sqlite3_open_v2(historyFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

void report(benchmark::State& state, double ours, double baseline, double iterations) {
    state.counters["ours_us"] = ours / iterations * 1e6;
    state.counters["baseline_us"] = baseline / iterations * 1e6;
    state.counters["ratio"] = ours / baseline;
}

// The figures SQL can give: push-ups, largest set, workouts and sets of the period; the latest start; the
// longest streak and the streak that holds today, from calendar days of the starts (the bench runs in UTC).
constexpr const char* kFiguresSql =
    "WITH w AS (SELECT id FROM Workout WHERE start >= ?1 AND start < ?2), "
    "s AS (SELECT s.id, (SELECT COUNT(*) FROM PushUp p WHERE p.\"set\" = s.id) AS n "
    "      FROM PushUpSet s JOIN w ON s.workout = w.id), "
    "days AS (SELECT DISTINCT date(start + 978307200, 'unixepoch') AS d FROM Workout), "
    "runs AS (SELECT d, julianday(d) - ROW_NUMBER() OVER (ORDER BY d) AS g FROM days) "
    "SELECT (SELECT COALESCE(SUM(n), 0) FROM s), (SELECT COALESCE(MAX(n), 0) FROM s), (SELECT COUNT(*) FROM w), "
    "(SELECT COUNT(*) FROM s), (SELECT MAX(start) FROM Workout), "
    "(SELECT COALESCE(MAX(c), 0) FROM (SELECT COUNT(*) AS c FROM runs GROUP BY g)), "
    "(SELECT COUNT(*) FROM runs WHERE g = (SELECT g FROM runs WHERE d = date(?3 + 978307200, 'unixepoch')))";

void BM_StatsFigures(benchmark::State& state) {
    const auto range = static_cast<TimeRange>(state.range(0));
    Fixture& f = fixture();
    WorkoutContext& workouts = *f.workouts;
    const core::Date date = range == TimeRange::all ? kNow : kMiddle;
    const auto period = WorkoutPeriod::containing(date, time_range::calendarComponent(range), appCalendar());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(f.db, kFiguresSql, -1, &st, nullptr);
    sqlite3_bind_double(st, 1, period ? std::max(period->start.secondsSince2001(), -1e300) : -1e300);
    sqlite3_bind_double(st, 2, period ? std::min(period->end.secondsSince2001(), 1e300) : 1e300);
    sqlite3_bind_double(st, 3, kNow.secondsSince2001());
    const time_range::DayCounts counts{appCalendar(), kNow, core::Date::fromSecondsSince2001(kLast - kWorkouts * kDay)};
    double ours = 0;
    double baseline = 0;
    double n = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        StatsFigures figures;
        workouts.context().performAndWait([&] { figures = StatsFigures::compute(workouts, range, date, counts); });
        ours += since(t);
        t = Clock::now();
        long long raw[7] = {};
        double last = 0;
        if (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < 7; ++i) raw[i] = sqlite3_column_int64(st, i);
            last = sqlite3_column_double(st, 4);
        }
        sqlite3_reset(st);
        baseline += since(t);
        const double perSet = raw[3] > 0 ? double(raw[0]) / double(raw[3]) : 0;
        if (raw[0] != figures.pushUps || raw[1] != figures.highestSet || raw[2] != figures.workoutCount ||
            std::abs(perSet - figures.averageSet) > 1e-9 || !figures.lastWorkout ||
            figures.lastWorkout->secondsSince2001() != last || raw[5] != figures.longestStreak ||
            raw[6] != figures.currentStreak) {
            state.SkipWithError("the figures differ");
            break;
        }
        n += 1;
    }
    sqlite3_finalize(st);
    report(state, ours, baseline, n);
}
BENCHMARK(BM_StatsFigures)
    ->ArgName("range")
    ->Arg(static_cast<int>(TimeRange::year))
    ->Arg(static_cast<int>(TimeRange::all))
    ->Unit(benchmark::kMicrosecond);

// Push-ups per calendar day of the workouts' starts in [?1, ?2): the buckets of the week and month bars.
constexpr const char* kDaysSql =
    "SELECT date(w.start + 978307200, 'unixepoch') AS d, COUNT(*) FROM PushUp p JOIN PushUpSet s ON p.\"set\" = "
    "s.id JOIN Workout w ON s.workout = w.id WHERE w.start >= ?1 AND w.start < ?2 GROUP BY d";
// Push-ups per month of the workouts' starts in [?1, ?2): the buckets of the year bars.
constexpr const char* kMonthsSql =
    "SELECT strftime('%m', w.start + 978307200, 'unixepoch') AS m, COUNT(*) FROM PushUp p JOIN PushUpSet s ON "
    "p.\"set\" = s.id JOIN Workout w ON s.workout = w.id WHERE w.start >= ?1 AND w.start < ?2 GROUP BY m";

// Bars of one year (argument 0) or of every week of the history (argument 1).
void BM_PagerBars(benchmark::State& state) {
    const bool everyWeek = state.range(0) == 1;
    Fixture& f = fixture();
    WorkoutContext& workouts = *f.workouts;
    std::vector<core::Date> dates;
    core::Date from = kMiddle;
    core::Date to = kMiddle;
    if (everyWeek) {
        workouts.context().performAndWait([&] {
            WorkoutContext::WorkoutPtr first;
            workouts.findFirstWorkout(first);
            dates = ChartPager::makeChartDates(first->start(), TimeRange::week, kNow, appCalendar());
        });
        from = core::Date::distantPast();
        to = core::Date::distantFuture();
    } else {
        dates = {kMiddle};
        const auto year = WorkoutPeriod::containing(kMiddle, PeriodComponent::year, appCalendar());
        from = year->start;
        to = year->end;
    }
    const TimeRange range = everyWeek ? TimeRange::week : TimeRange::year;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(f.db, everyWeek ? kDaysSql : kMonthsSql, -1, &st, nullptr);
    sqlite3_bind_double(st, 1, from.secondsSince2001());
    sqlite3_bind_double(st, 2, to.secondsSince2001());
    double ours = 0;
    double baseline = 0;
    double n = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        long long oursTotal = 0;
        long long oursBuckets = 0;
        workouts.context().performAndWait([&] {
            for (const core::Date date : dates) {
                for (const PeriodBar& bar : period_bars::build(workouts, range, date, appCalendar())) {
                    oursTotal += bar.y;
                    oursBuckets += bar.y > 0 ? 1 : 0;
                }
            }
        });
        ours += since(t);
        t = Clock::now();
        long long rawTotal = 0;
        long long rawBuckets = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            rawTotal += sqlite3_column_int64(st, 1);
            rawBuckets += 1;
        }
        sqlite3_reset(st);
        baseline += since(t);
        if (rawTotal != oursTotal || rawBuckets != oursBuckets) {
            state.SkipWithError("the bars differ");
            break;
        }
        n += 1;
    }
    state.counters["charts"] = static_cast<double>(dates.size());
    sqlite3_finalize(st);
    report(state, ours, baseline, n);
}
BENCHMARK(BM_PagerBars)->ArgName("everyWeek")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Calendar days in UTC, as the SQL baselines count them; weeks from Sunday.
    core::setCurrentTimeZone("UTC");
    core::setCurrentLocale("en_US");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
