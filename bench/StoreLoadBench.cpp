// Ten years of history (3,650 workouts, 36,500 sets, 365,000 push-ups), against the database engine alone on the
// same file in the same run:
//  - every workout with every set, push-up, rest and goal loaded, against a raw scan of all those rows;
//  - the app's list at launch (the workout store: every workout ordered by start) with every workout's totals
//    read (the lifetime figure), against a raw scan of the workouts table with the same aggregates; `list_ms` is
//    the list alone and `goals_ms` the start screen's four goal totals after it, what the first frame needs;
//  - touching one workout's sets and their push-ups after launch, against a raw fetch of the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "TenYearHistory.h"
#include "model/Goal.h"
#include "model/Preferences.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/Rest.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"
#include "model/WorkoutPeriod.h"
#include "session/WorkoutContext.h"

namespace {

// With 3,650 workouts of 10 sets of 10 push-ups, the file holds 36,500 sets and 365,000 push-ups,
// the figures `push_ups` should report.
const int kWorkouts = plimset::bench::sized(3650, 40);
constexpr int kSetsPerWorkout = 10;
constexpr int kPushUpsPerSet = 10;

// The function-local static writes the file once per process, on the first call, and every
// benchmark here reads that same file. Each benchmark calls this before its loop, so the write
// stays out of the timed iterations.
std::filesystem::path historyFile() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = plimset::bench::makeDataFolder("plimset-bench") / "history.sqlite";
        const auto t0 = std::chrono::steady_clock::now();
        plimset::bench::writeHistoryFile(file, {.workouts = kWorkouts,
                                                .sets = kSetsPerWorkout,
                                                .pushUpsPerSet = kPushUpsPerSet,
                                                .last = 730000000,  // early 2024, minus ten years before it
                                                .restsAndGoals = true});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::cerr << "wrote the ten-year history in " << seconds << " s\n";
        return file;
    }();
    return path;
}

// Reads every row of the five tables in one read-only connection, including the open and close,
// and folds each value into a sum. The caller hands the sum to DoNotOptimize so the reads cannot
// be dropped.
double rawScan(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double sum = 0;
    auto scan = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // The column count is taken once per statement, before stepping, and used for every row.
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_INTEGER:
                        sum += static_cast<double>(sqlite3_column_int64(st, i));
                        break;
                    case SQLITE_FLOAT:
                        sum += sqlite3_column_double(st, i);
                        break;
                    case SQLITE_TEXT:
                        // Text adds its byte length, so the engine must produce the text without
                        // it being parsed. NULL and blob columns fall to the default case and add
                        // nothing.
                        sum += sqlite3_column_bytes(st, i);
                        break;
                    default:
                        break;
                }
            }
        }
        sqlite3_finalize(st);
    };
    // Only the workouts are ordered, matching the store side's sort on `start`.
    scan("SELECT id, start, \"end\", workoutType, isSavedOnServer FROM Workout ORDER BY start");
    scan("SELECT id, workout FROM PushUpSet");
    scan("SELECT id, timeStamp, highestPoint, lowestPoint, \"set\" FROM PushUp");
    scan("SELECT id, startDate, endDate, workout FROM Rest");
    scan("SELECT id, dailyGoal, weeklyGoal, monthlyGoal, yearlyGoal, timestamp, workout FROM Goal");
    sqlite3_close(db);
    return sum;
}

// Opens the file read-only, fetches every workout sorted by start with the listed relations
// prefetched, then walks each set's push-ups to count them. The returned context keeps the loaded
// objects alive, so the caller decides when they are freed.
std::shared_ptr<store::Context> storeLoad(const std::filesystem::path& file, std::size_t& pushUps,
                                          std::uint64_t& queries) {
    store::StoreOptions options;
    options.readOnly = true;
    auto store = store::PersistentStore::open(PushUpsModel::shared(), file, options);
    auto context = store::Context::make(std::move(store.value()));
    context->performAndWait([&] {
        auto request = Workout::fetchRequest();
        request.sortDescriptors = {{"start", true}};
        request.prefetch = {"sets.pushUps", "rests", "goals"};
        auto workouts = context->fetch(request);
        // The counters are references reused across iterations, so the count starts again from
        // zero each time.
        pushUps = 0;
        for (const auto& w : workouts.value()) {
            for (PushUpSet* set : w->sets()) {
                pushUps += set->pushUps().size();
            }
        }
        // Read after the walk, so the count includes any statements the walk itself caused.
        queries = context->queryCount();
    });
    return context;
}

// Each iteration times the raw scan and then the store load back to back with its own clock. Only
// these two spans feed the counters.
void BM_LaunchLoad(benchmark::State& state) {
    const auto file = historyFile();
    double rawSeconds = 0;
    double storeSeconds = 0;
    std::size_t pushUps = 0;
    std::uint64_t queries = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rawScan(file));
        const auto t1 = std::chrono::steady_clock::now();
        auto context = storeLoad(file, pushUps, queries);
        const auto t2 = std::chrono::steady_clock::now();
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        storeSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Freeing the loaded objects happens after `t2` and with timing paused, so neither the
        // counters nor the framework's time include it.
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    // Per-iteration averages: a store load of 120 ms against a 40 ms scan reports a ratio of 3.
    const auto n = static_cast<double>(state.iterations());
    state.counters["raw_ms"] = rawSeconds / n * 1000;
    state.counters["store_ms"] = storeSeconds / n * 1000;
    state.counters["ratio"] = storeSeconds / rawSeconds;
    state.counters["push_ups"] = static_cast<double>(pushUps);
    state.counters["queries"] = static_cast<double>(queries);
}
BENCHMARK(BM_LaunchLoad)->Unit(benchmark::kMillisecond)->Iterations(plimset::bench::sized(5, 1));

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Every workout with its totals, as the list at launch needs them, in one statement.
constexpr const char* kWorkoutsWithTotals =
    "SELECT w.id, w.start, w.\"end\", w.workoutType, w.isSavedOnServer, t.sets, t.pushUps, t.highest "
    "FROM Workout w LEFT JOIN (SELECT workout, count(*) AS sets, total(n) AS pushUps, max(n) AS highest "
    "FROM (SELECT s.workout, (SELECT count(*) FROM PushUp p WHERE p.\"set\" = s.id) AS n FROM PushUpSet s "
    "WHERE s.workout IS NOT NULL) GROUP BY workout) t ON t.workout = w.id ORDER BY w.start";

// Runs the single aggregate statement, with its own open and close, as the baseline for the list
// with totals. Workouts with no sets get NULL from the LEFT JOIN, which the column readers return
// as 0.
double rawWorkoutsWithTotals(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kWorkoutsWithTotals, -1, &st, nullptr);
    double sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += static_cast<double>(sqlite3_column_int64(st, 0)) + sqlite3_column_double(st, 1) +
               sqlite3_column_double(st, 2) + sqlite3_column_bytes(st, 3) + sqlite3_column_int(st, 4) +
               sqlite3_column_int(st, 5) + sqlite3_column_double(st, 6) + sqlite3_column_int(st, 7);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return sum;
}

// `stack` is declared before `workouts`, so the context that was built from it is destroyed first.
// Only the WorkoutContext construction is timed, and that time is `list_ms`.
struct WorkoutStore {
    std::unique_ptr<UpdatedCoreDataStack> stack;
    std::unique_ptr<WorkoutContext> workouts;
    explicit WorkoutStore(const std::filesystem::path& file, double* loadSeconds = nullptr) {
        UpdatedCoreDataStack::Options options;
        options.storeFile = file;
        stack = std::make_unique<UpdatedCoreDataStack>(options);
        const auto t = Clock::now();
        workouts = std::make_unique<WorkoutContext>(*stack, Preferences::shared());
        // Passing no pointer builds the store untimed, as the touch benchmark does in its paused
        // setup.
        if (loadSeconds != nullptr) *loadSeconds = since(t);
    }
};

void BM_LaunchList(benchmark::State& state) {
    const auto file = historyFile();
    double rawSeconds = 0;
    double storeSeconds = 0;
    double listSeconds = 0;
    double goalsSeconds = 0;
    int lifetime = 0;
    std::size_t registered = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(rawWorkoutsWithTotals(file));
        rawSeconds += since(t);
        double load = 0;
        // Held by pointer so it can be destroyed with timing paused at the end of the iteration.
        auto store = std::make_unique<WorkoutStore>(file, &load);
        // The list's totals are read when a query first needs them: the start screen's goals need the day's,
        // the week's, the month's and the year's (at the last workout), the lifetime figure every one.
        t = Clock::now();
        store->workouts->context().performAndWait([&] {
            // Takes the workout at the end of the list's order and needs at least one workout in
            // the file.
            const core::Date last = store->workouts->workouts().back()->start();
            for (const auto component :
                 {PeriodComponent::day, PeriodComponent::weekOfYear, PeriodComponent::month, PeriodComponent::year}) {
                benchmark::DoNotOptimize(store->workouts->totalPushUps(last, component));
            }
        });
        const double goals = since(t);
        t = Clock::now();
        store->workouts->context().performAndWait([&] {
            // `addLifetimePushUps` adds into its argument, so it is zeroed first and holds only
            // this iteration's total.
            lifetime = 0;
            store->workouts->addLifetimePushUps(lifetime);
        });
        // `store_ms` is the sum of load, goals and lifetime, so it always equals or exceeds
        // `list_ms` plus `goals_ms`.
        storeSeconds += load + goals + since(t);
        listSeconds += load;
        goalsSeconds += goals;
        state.PauseTiming();
        // Counted before the store is destroyed and reported as `objects`, showing how many
        // objects the launch path left registered.
        store->workouts->context().performAndWait([&] { registered = store->workouts->context().registeredCount(); });
        store.reset();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["raw_ms"] = rawSeconds / n * 1000;
    state.counters["store_ms"] = storeSeconds / n * 1000;
    state.counters["list_ms"] = listSeconds / n * 1000;
    state.counters["goals_ms"] = goalsSeconds / n * 1000;
    state.counters["ratio"] = storeSeconds / rawSeconds;
    state.counters["push_ups"] = lifetime;
    state.counters["objects"] = static_cast<double>(registered);
}
BENCHMARK(BM_LaunchList)->Unit(benchmark::kMillisecond)->Iterations(plimset::bench::sized(5, 1));

// Touching the sets and push-ups of 300 workouts spread over the ten years, one at a time, each first touched
// then; the raw fetch reads the same rows by workout with two prepared statements.
void BM_TouchOneWorkout(benchmark::State& state) {
    const auto file = historyFile();
    constexpr int kTouched = 300;
    double rawSeconds = 0;
    double storeSeconds = 0;
    std::size_t storeRows = 0;
    std::size_t rawRows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WorkoutStore store(file);
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* sets = nullptr;
        sqlite3_stmt* pushUps = nullptr;
        // Both statements are prepared once per iteration, so each touch times only binding,
        // stepping and resetting.
        sqlite3_prepare_v2(db, "SELECT id, workout FROM PushUpSet WHERE workout = ?", -1, &sets, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT p.id, p.timeStamp, p.highestPoint, p.lowestPoint, p.\"set\" FROM PushUp p "
                           "JOIN PushUpSet s ON p.\"set\" = s.id WHERE s.workout = ?",
                           -1, &pushUps, nullptr);
        std::vector<WorkoutContext::WorkoutPtr> list;
        store.workouts->context().performAndWait([&] { list = store.workouts->workouts(); });
        state.ResumeTiming();
        storeRows = 0;
        rawRows = 0;
        double sum = 0;
        for (int k = 0; k < kTouched; ++k) {
            const auto& workout = list[static_cast<std::size_t>(k) * list.size() / kTouched];
            auto t = Clock::now();
            store.workouts->context().performAndWait([&] {
                for (const PushUpSet* set : workout->sets()) {
                    ++storeRows;
                    for (const PushUp* pushUp : set->pushUps()) {
                        ++storeRows;
                        // A push-up without a time stamp adds a default date's seconds rather than
                        // being skipped.
                        sum += pushUp->timeStamp().value_or(core::Date()).secondsSince2001();
                    }
                }
            });
            storeSeconds += since(t);
            // The store id is read in its own `performAndWait`, outside both timed spans.
            std::int64_t id = 0;
            store.workouts->context().performAndWait([&] { id = workout->storeId(); });
            t = Clock::now();
            // Both statements take the same workout id. Their rows should equal the store's: 300
            // workouts of 10 sets and 100 push-ups give 33,000 on each side. Column 1 is the set's
            // workout or the push-up's time stamp.
            for (sqlite3_stmt* st : {sets, pushUps}) {
                sqlite3_bind_int64(st, 1, id);
                while (sqlite3_step(st) == SQLITE_ROW) {
                    ++rawRows;
                    sum += sqlite3_column_double(st, 1);
                }
                // The reset lets the statement be rebound and run again for the next workout.
                sqlite3_reset(st);
            }
            rawSeconds += since(t);
        }
        benchmark::DoNotOptimize(sum);
        // Teardown of the raw connection is paused so it stays out of the framework's time.
        state.PauseTiming();
        sqlite3_finalize(sets);
        sqlite3_finalize(pushUps);
        sqlite3_close(db);
        list.clear();
        state.ResumeTiming();
    }
    // Averages per touched workout, not per iteration: 3 iterations give n = 900.
    const auto n = static_cast<double>(state.iterations()) * kTouched;
    state.counters["raw_us"] = rawSeconds / n * 1e6;
    state.counters["store_us"] = storeSeconds / n * 1e6;
    state.counters["ratio"] = storeSeconds / rawSeconds;
    // Both row counts come from the last iteration, and `raw_rows` can be compared against `rows`.
    state.counters["rows"] = static_cast<double>(storeRows);
    state.counters["raw_rows"] = static_cast<double>(rawRows);
}
BENCHMARK(BM_TouchOneWorkout)->Unit(benchmark::kMillisecond)->Iterations(plimset::bench::sized(3, 1));

}  // namespace

// Supplies `main`, which parses the benchmark flags and runs the three registrations above.
BENCHMARK_MAIN();
