// The workout store against plain SQLite on the same rows: ten years of history (3,650 workouts of 4 sets of 25
// push-ups). Each benchmark times our path and its baseline in the same iterations and reports the ratio.
//  - counting one push-up with its snapshot (a workout of 200 push-ups running) against writing the same
//    snapshot bytes to both settings suites;
//  - each period total, the highest set and the longest streak against a raw SQL aggregate with the same answer;
//  - ending and saving one workout of 100 push-ups against a raw transaction inserting the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "TenYearHistory.h"
#include "core/Date.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutPeriod.h"
#include "session/RestorableWorkout.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutContext.h"

namespace {

// With 3,650 workouts of 4 sets of 25, the history holds 365,000 push-ups less 3 for each of the
// 522 workouts with w % 7 == 0, that is 363,434.
const int kWorkouts = plimset::bench::sized(3650, 40);
constexpr int kSetsPerWorkout = 4;
constexpr int kPushUpsPerSet = 25;
constexpr double kDay = 86400;
// The counting and saving benchmarks add their push-ups one and two days after this, past the end
// of the history.
constexpr double kLast = 731000000;  // mid March 2024

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Made once, on first use; every copy of the history lives in it.
const std::filesystem::path& folder() {
    static const std::filesystem::path path = plimset::bench::makeDataFolder("plimset-bench-workout");
    return path;
}

// The ten-year history, written once through the store; `copy` gives a fresh copy of the file.
std::filesystem::path historyFile(const std::string& copy) {
    // Written once on the first call; the short set each week means the periods hold sets of 22 as
    // well as 25, which the highest-set check must tell apart.
    static const std::filesystem::path original = [] {
        const std::filesystem::path file = folder() / "history.sqlite";
        plimset::bench::writeHistoryFile(file, {.workouts = kWorkouts,
                                                .sets = kSetsPerWorkout,
                                                .pushUpsPerSet = kPushUpsPerSet,
                                                .last = kLast,
                                                .shortSetEachWeek = true});
        return file;
    }();
    const std::filesystem::path target = folder() / copy;
    // Each benchmark gets its own copy, overwritten on each call, so rows added while counting or
    // saving never reach the file the queries read.
    std::filesystem::copy_file(original, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

// `stack` is declared first, so it is destroyed after `workouts`, which is built on it and holds a
// reference.
struct Store {
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<WorkoutContext> workouts;
    explicit Store(const std::filesystem::path& file) {
        UpdatedCoreDataStack::Options options;
        options.storeFile = file;
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        workouts = std::make_unique<WorkoutContext>(*stack, Preferences::shared());
    }
};

// The raw baseline connection is put in WAL mode before use; it is returned open for the caller to
// close.
sqlite3* openRaw(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    return db;
}

// Steps once and reads the first column as an integer, 0 when there is no row; the reset keeps the
// bindings, so the same statement can be stepped again next iteration.
long long scalar(sqlite3_stmt* st) {
    long long value = 0;
    if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return value;
}

// Per-iteration averages in microseconds, and the ratio of the two totals.
void report(benchmark::State& state, double ours, double baseline, double iterations) {
    state.counters["ours_us"] = ours / iterations * 1e6;
    state.counters["baseline_us"] = baseline / iterations * 1e6;
    state.counters["ratio"] = ours / baseline;
}

void BM_CountPushUpWithSnapshot(benchmark::State& state) {
    Store store(historyFile("counting.sqlite"));
    WorkoutContext& workouts = *store.workouts;
    Preferences& preferences = Preferences::shared();
    // Push-ups start one day after the history, 2 s apart.
    core::Date at = core::Date::fromSecondsSince2001(kLast + kDay);
    workouts.context().performAndWait([&] {
        // finishSet runs before i = 24, 49, …, 174: the first set gets 24 push-ups and the other
        // seven 25 each, 199 in all, so each iteration's push-up makes 200.
        for (int i = 0; i < 199; ++i) {
            if (i % 25 == 24) workouts.finishSet();
            workouts.addPushUp(at = at.addingSeconds(2), 30.5f, 10.25f);
        }
    });
    double ours = 0;
    double baseline = 0;
    double n = 0;
    for (auto _ : state) {
        // One counted push-up as the workout clock does it, from the main thread.
        auto t = Clock::now();
        std::string bytes;
        workouts.context().performAndWait([&] {
            // The callback builds the snapshot of the running workout, encodes it and writes it;
            // the bytes are kept so the baseline writes exactly the same ones.
            workouts.addPushUp(at = at.addingSeconds(2), 30.5f, 10.25f, [&] {
                const RestorableWorkout snapshot = RestorableWorkout::from(*workouts.currentWorkout(), "1.0.0");
                bytes = *snapshot.encode();
                UnfinishedWorkoutSnapshot::writeBytes(bytes, preferences);
            });
        });
        ours += since(t);
        // The same bytes written straight to both settings suites.
        t = Clock::now();
        // Writing the identical bytes isolates what counting and encoding add on top of the write
        // itself.
        UnfinishedWorkoutSnapshot::writeBytes(bytes, preferences);
        baseline += since(t);
        n += 1;
        // Stay at a workout of about 200 push-ups: drop the one just counted.
        workouts.context().performAndWait([&] {
            // The pointer is popped from the open set and the object deleted from the context, so
            // both the set and the store go back to 199 before the next iteration.
            auto& open = const_cast<std::vector<WorkoutContext::PushUpPtr>&>(workouts.pushUpsThisSet());
            workouts.context().deleteObject(open.back());
            open.pop_back();
        });
    }
    // Size of the last snapshot written, read back after the loop.
    state.counters["snapshot_bytes"] = static_cast<double>(UnfinishedWorkoutSnapshot::readBytes()->size());
    report(state, ours, baseline, n);
}
BENCHMARK(BM_CountPushUpWithSnapshot)->Iterations(plimset::bench::sized(200, 3))->Unit(benchmark::kMicrosecond);

// One store and one raw connection on the same copy, shared by the three query benchmarks so the
// history is opened once.
struct Queries {
    std::unique_ptr<Store> store;
    sqlite3* db = nullptr;
    Queries() {
        const auto file = historyFile("queries.sqlite");
        store = std::make_unique<Store>(file);
        db = openRaw(file);
    }
};

Queries& queries() {
    // Built on first use and never deleted, so it lives for the rest of the process and no
    // destructor runs at exit.
    static Queries* q = new Queries();
    return *q;
}

// Times one of our queries against a raw SQL aggregate that must give the same answer, alternating the two.
void compareWithAggregate(benchmark::State& state, const char* sql, std::optional<WorkoutPeriod> period,
                          const std::function<long long()>& ours, const char* mismatch) {
    Queries& q = queries();
    sqlite3_stmt* st = nullptr;
    // The aggregate is prepared per benchmark; when a period is given, ?1 and ?2 are its start and
    // end.
    sqlite3_prepare_v2(q.db, sql, -1, &st, nullptr);
    if (period) {
        // A start below −1e300, such as minus infinity, binds as −1e300, and an end above 1e300 as
        // 1e300, so an unbounded period still binds a finite range.
        sqlite3_bind_double(st, 1, std::max(period->start.secondsSince2001(), -1e300));
        sqlite3_bind_double(st, 2, std::min(period->end.secondsSince2001(), 1e300));
    }
    double oursSeconds = 0;
    double baseline = 0;
    double n = 0;
    // Each iteration runs our query, then the aggregate; a differing answer marks the benchmark as
    // failed.
    for (auto _ : state) {
        auto t = Clock::now();
        const long long answer = ours();
        oursSeconds += since(t);
        t = Clock::now();
        const long long raw = scalar(st);
        baseline += since(t);
        if (raw != answer) state.SkipWithError(mismatch);
        n += 1;
    }
    sqlite3_finalize(st);
    report(state, oursSeconds, baseline, n);
}

// A date in the middle of the history, whose periods the queries below total.
const core::Date kMiddle = core::Date::fromSecondsSince2001(kLast - 700 * kDay);

// The period total of `component` around a date in the middle of the history.
void BM_PeriodTotal(benchmark::State& state) {
    // The component comes from the Arg the benchmark was registered with.
    const auto component = static_cast<PeriodComponent>(state.range(0));
    WorkoutContext& workouts = *queries().store->workouts;
    // Counts push-ups of workouts whose start lies in [start, end), the same half-open range as
    // the period.
    compareWithAggregate(
        state,
        "SELECT COUNT(*) FROM PushUp p JOIN PushUpSet s ON p.\"set\" = s.id "
        "JOIN Workout w ON s.workout = w.id WHERE w.start >= ?1 AND w.start < ?2",
        WorkoutPeriod::containing(kMiddle, component, appCalendar()),
        [&] {
            int total = 0;
            // The total is taken on the context's queue; performAndWait returns only when it is
            // done.
            workouts.context().performAndWait([&] { total = workouts.totalPushUps(kMiddle, component); });
            return total;
        },
        "the totals differ");
}
BENCHMARK(BM_PeriodTotal)
    ->ArgName("component")
    ->Arg(static_cast<int>(PeriodComponent::day))
    ->Arg(static_cast<int>(PeriodComponent::weekOfYear))
    ->Arg(static_cast<int>(PeriodComponent::month))
    ->Arg(static_cast<int>(PeriodComponent::year))
    ->Arg(static_cast<int>(PeriodComponent::all))
    ->Unit(benchmark::kMicrosecond);

// Groups push-ups by set and takes the largest count; COALESCE gives 0 for a period without sets.
// Any period holding a full set answers 25.
void BM_HighestSet(benchmark::State& state) {
    const auto component = static_cast<PeriodComponent>(state.range(0));
    WorkoutContext& workouts = *queries().store->workouts;
    compareWithAggregate(
        state,
        "SELECT COALESCE(MAX(c), 0) FROM (SELECT COUNT(*) AS c FROM PushUp p "
        "JOIN PushUpSet s ON p.\"set\" = s.id JOIN Workout w ON s.workout = w.id "
        "WHERE w.start >= ?1 AND w.start < ?2 GROUP BY s.id)",
        WorkoutPeriod::containing(kMiddle, component, appCalendar()),
        [&] {
            int highest = 0;
            // findHighestSetInPeriod reports through its out parameter.
            workouts.context().performAndWait([&] { workouts.findHighestSetInPeriod(kMiddle, component, highest); });
            return highest;
        },
        "the highest sets differ");
}
BENCHMARK(BM_HighestSet)
    ->ArgName("component")
    ->Arg(static_cast<int>(PeriodComponent::weekOfYear))
    ->Arg(static_cast<int>(PeriodComponent::year))
    ->Arg(static_cast<int>(PeriodComponent::all))
    ->Unit(benchmark::kMicrosecond);

void BM_LongestStreak(benchmark::State& state) {
    // The offset 978307200 turns seconds since 2001 into Unix seconds. Day minus row number is
    // constant along a run: days 10, 11, 12, 14 get rows 1–4 and groups 9, 9, 9, 10, so the
    // longest run is 3.
    WorkoutContext& workouts = *queries().store->workouts;
    // Calendar days of the starts (the bench runs in UTC), then the longest run of consecutive days.
    compareWithAggregate(
        state,
        "WITH days AS (SELECT DISTINCT date(start + 978307200, 'unixepoch') AS d FROM Workout), "
        "runs AS (SELECT julianday(d) - ROW_NUMBER() OVER (ORDER BY d) AS g FROM days) "
        "SELECT COALESCE(MAX(n), 0) FROM (SELECT COUNT(*) AS n FROM runs GROUP BY g)",
        std::nullopt,
        [&] {
            int streak = 0;
            // The streak is computed over every workout in the store, with no period, matching the
            // unbound SQL.
            workouts.context().performAndWait([&] { streak = workouts.longestStreak(workouts.workouts()); });
            return streak;
        },
        "the streaks differ");
}
BENCHMARK(BM_LongestStreak)->Unit(benchmark::kMicrosecond);

void BM_SaveFinishedWorkout(benchmark::State& state) {
    Store store(historyFile("saving.sqlite"));
    WorkoutContext& workouts = *store.workouts;
    // A second copy for the raw inserts, so the two paths never see each other's rows.
    sqlite3* db = openRaw(historyFile("saving-raw.sqlite"));
    sqlite3_stmt* workout = nullptr;
    sqlite3_stmt* set = nullptr;
    sqlite3_stmt* pushUp = nullptr;
    sqlite3_stmt* goal = nullptr;
    // One statement per table, prepared once; the workout's third column gets "openGoal" and the
    // goal's four amounts are 0.
    sqlite3_prepare_v2(db, "INSERT INTO Workout (start, \"end\", workoutType, isSavedOnServer) VALUES (?, ?, ?, 0)", -1,
                       &workout, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO PushUpSet (workout) VALUES (?)", -1, &set, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO PushUp (timeStamp, highestPoint, lowestPoint, \"set\") VALUES (?, 0, 0, ?)", -1,
                       &pushUp, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Goal (dailyGoal, weeklyGoal, monthlyGoal, yearlyGoal, timestamp, workout) "
                       "VALUES (0, 0, 0, 0, ?, ?)",
                       -1, &goal, nullptr);
    // Each iteration's workout starts one hour after the last; a workout spans 300 s, so none
    // overlap.
    double at = kLast + 2 * kDay;
    double ours = 0;
    double baseline = 0;
    double n = 0;
    for (auto _ : state) {
        at += 3600;
        workouts.context().performAndWait([&] {
            // Builds four sets of 25 push-ups, 2 s apart, outside the timed part: only ending and
            // saving is measured.
            for (int i = 0; i < 100; ++i) {
                if (i > 0 && i % kPushUpsPerSet == 0) workouts.finishSet();
                workouts.addPushUp(core::Date::fromSecondsSince2001(at + i * 2));
            }
        });
        auto t = Clock::now();
        // A failed end-and-save marks the benchmark as failed; its time is still added.
        if (!workouts.endWorkoutAndWait(core::Date::fromSecondsSince2001(at + 300), 30)) {
            state.SkipWithError("the save failed");
        }
        ours += since(t);

        t = Clock::now();
        // The same rows in one transaction, so the raw path also commits once: a workout, four
        // sets, 100 push-ups and a goal.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_double(workout, 1, at);
        sqlite3_bind_double(workout, 2, at + 300);
        sqlite3_bind_text(workout, 3, "openGoal", -1, SQLITE_STATIC);
        sqlite3_step(workout);
        sqlite3_reset(workout);
        // Each set and push-up links to the row id just inserted.
        const long long workoutId = sqlite3_last_insert_rowid(db);
        // 100 / 25 = 4 sets.
        for (int s = 0; s < 100 / kPushUpsPerSet; ++s) {
            sqlite3_bind_int64(set, 1, workoutId);
            sqlite3_step(set);
            sqlite3_reset(set);
            const long long setId = sqlite3_last_insert_rowid(db);
            for (int p = 0; p < kPushUpsPerSet; ++p) {
                // Same timestamps as the store path: at + (s·25 + p)·2 equals at + i·2.
                sqlite3_bind_double(pushUp, 1, at + (s * kPushUpsPerSet + p) * 2);
                sqlite3_bind_int64(pushUp, 2, setId);
                sqlite3_step(pushUp);
                sqlite3_reset(pushUp);
            }
        }
        sqlite3_bind_double(goal, 1, at + 300);
        sqlite3_bind_int64(goal, 2, workoutId);
        sqlite3_step(goal);
        sqlite3_reset(goal);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        baseline += since(t);
        n += 1;
    }
    // Statements are finalised before the connection is closed.
    for (sqlite3_stmt* st : {workout, set, pushUp, goal}) sqlite3_finalize(st);
    sqlite3_close(db);
    report(state, ours, baseline, n);
}
BENCHMARK(BM_SaveFinishedWorkout)->Iterations(plimset::bench::sized(50, 2))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
