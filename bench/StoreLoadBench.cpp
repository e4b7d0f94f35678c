// Launch load: ten years of history (3,650 workouts, 36,500 sets, 365,000 push-ups) opened and loaded as the app
// does at launch (every workout ordered by start, with sets, push-ups, rests and goals reachable), against a
// raw scan of the same rows with the database engine in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "TenYearHistory.h"
#include "model/Goal.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/Rest.h"
#include "model/Workout.h"

namespace {

constexpr int kWorkouts = 3650;
constexpr int kSetsPerWorkout = 10;
constexpr int kPushUpsPerSet = 10;

std::filesystem::path historyFile() {
    static const std::filesystem::path path = [] {
        char pattern[] = "/tmp/plimset-bench-XXXXXX";
        const char* folder = mkdtemp(pattern);
        std::filesystem::path file = std::filesystem::path(folder != nullptr ? folder : "/tmp") / "history.sqlite";
        auto store = store::PersistentStore::open(PushUpsModel::shared(), file);
        if (!store) {
            std::cerr << store.error().localizedDescription << "\n";
            std::abort();
        }
        auto context = store::Context::make(std::move(store.value()));
        const auto t0 = std::chrono::steady_clock::now();
        context->performAndWait([&] {
            auto& c = *context;
            const double first = 730000000;  // early 2024, minus ten years below
            plimset::bench::writeTenYearHistory(c, {.workouts = kWorkouts,
                                                    .sets = kSetsPerWorkout,
                                                    .pushUpsPerSet = kPushUpsPerSet,
                                                    .last = first,
                                                    .restsAndGoals = true});
            if (auto saved = c.save(); !saved) {
                std::cerr << saved.error().localizedDescription << "\n";
                std::abort();
            }
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::cerr << "wrote the ten-year history in " << seconds << " s\n";
        return file;
    }();
    return path;
}

double rawScan(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double sum = 0;
    auto scan = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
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
                        sum += sqlite3_column_bytes(st, i);
                        break;
                    default:
                        break;
                }
            }
        }
        sqlite3_finalize(st);
    };
    scan("SELECT id, start, \"end\", workoutType, isSavedOnServer FROM Workout ORDER BY start");
    scan("SELECT id, workout FROM PushUpSet");
    scan("SELECT id, timeStamp, highestPoint, lowestPoint, \"set\" FROM PushUp");
    scan("SELECT id, startDate, endDate, workout FROM Rest");
    scan("SELECT id, dailyGoal, weeklyGoal, monthlyGoal, yearlyGoal, timestamp, workout FROM Goal");
    sqlite3_close(db);
    return sum;
}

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
        pushUps = 0;
        for (const auto& w : workouts.value()) {
            for (PushUpSet* set : w->sets()) {
                pushUps += set->pushUps().size();
            }
        }
        queries = context->queryCount();
    });
    return context;
}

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
        state.PauseTiming();
        context.reset();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["raw_ms"] = rawSeconds / n * 1000;
    state.counters["store_ms"] = storeSeconds / n * 1000;
    state.counters["ratio"] = storeSeconds / rawSeconds;
    state.counters["push_ups"] = static_cast<double>(pushUps);
    state.counters["queries"] = static_cast<double>(queries);
}
BENCHMARK(BM_LaunchLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
