// Export: the lifetime range of ten years of history (3,650 workouts, 365,000 push-ups) written to a file as
// CSV and as JSON, against the database's own command-line tool writing the same 365,000 rows of the same join
// as CSV (`sqlite3 -csv`), in the same run. The workouts are loaded first, as the app holds them after launch;
// the export then reads them on the store's queue and streams the text to the file. A second baseline is the
// same join with the dates left as numbers (the engine does no date formatting).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "TenYearHistory.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/PushUpsModel.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "stats/ExportService.h"
#include "support/DateHelpers.h"

namespace {

const int kWorkouts = plimset::bench::sized(3650, 40);
constexpr int kSetsPerWorkout = 10;
constexpr int kPushUpsPerSet = 10;

std::filesystem::path folder() {
    static const std::filesystem::path path = plimset::bench::makeDataFolder("plimset-export-bench");
    return path;
}

std::filesystem::path historyFile() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = folder() / "history.sqlite";
        plimset::bench::writeHistoryFile(file, {.workouts = kWorkouts,
                                                .sets = kSetsPerWorkout,
                                                .pushUpsPerSet = kPushUpsPerSet,
                                                .last = 730000000,
                                                .restsAndGoals = true});
        return file;
    }();
    return path;
}

// The 13 columns of our CSV from the same join, dates as the same texts.
constexpr const char* kJoin =
    "SELECT strftime('%Y-%m-%d %H:%M:%S +0000', 'now'), '1.0', '0001-01-01 00:00:00 +0000', "
    "strftime('%Y-%m-%d %H:%M:%S +0000', 'now'), 3650, "
    "strftime('%Y-%m-%d %H:%M:%S +0000', w.start + 978307200, 'unixepoch'), "
    "strftime('%Y-%m-%d %H:%M:%S +0000', w.\"end\" + 978307200, 'unixepoch'), w.workoutType, 10, "
    "strftime('%Y-%m-%d %H:%M:%S +0000', g.first + 978307200, 'unixepoch'), "
    "strftime('%Y-%m-%d %H:%M:%S +0000', g.last + 978307200, 'unixepoch'), g.count, "
    "strftime('%Y-%m-%d %H:%M:%S +0000', p.timeStamp + 978307200, 'unixepoch') "
    "FROM Workout w JOIN PushUpSet s ON s.workout = w.id "
    "JOIN (SELECT \"set\" AS id, min(timeStamp) AS first, max(timeStamp) AS last, count(*) AS count FROM PushUp "
    "GROUP BY \"set\") g ON g.id = s.id "
    "JOIN PushUp p ON p.\"set\" = s.id ORDER BY w.start";

// The same join with the dates left as the stored numbers: the engine's plainest CSV of these rows.
constexpr const char* kJoinRaw =
    "SELECT 0, '1.0', 0, 0, 3650, w.start, w.\"end\", w.workoutType, 10, g.first, g.last, g.count, p.timeStamp "
    "FROM Workout w JOIN PushUpSet s ON s.workout = w.id "
    "JOIN (SELECT \"set\" AS id, min(timeStamp) AS first, max(timeStamp) AS last, count(*) AS count FROM PushUp "
    "GROUP BY \"set\") g ON g.id = s.id "
    "JOIN PushUp p ON p.\"set\" = s.id ORDER BY w.start";

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

std::uintmax_t sqliteCsv(const std::filesystem::path& file, const std::filesystem::path& out, const char* join) {
    std::filesystem::remove(out);
    const std::filesystem::path query = folder() / (join == kJoin ? "join.sql" : "join-raw.sql");
    if (!std::filesystem::exists(query)) {
        std::FILE* sql = std::fopen(query.c_str(), "w");
        std::fputs(join, sql);
        std::fputs(";\n", sql);
        std::fclose(sql);
    }
    const std::string command =
        "sqlite3 -readonly -csv '" + file.string() + "' < '" + query.string() + "' > '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "sqlite3 failed (is the sqlite3 command-line tool installed?)\n";
        std::abort();
    }
    return std::filesystem::file_size(out);
}

class FileSink final : public stats::ExportSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool write(std::string_view bytes) override {
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }

private:
    std::FILE* file_;
};

std::uintmax_t ourExport(store::Context& context, const std::vector<std::shared_ptr<Workout>>& workouts,
                         stats::ExportOption option, const std::filesystem::path& out) {
    stats::ExportModel model;
    context.performAndWait([&] {
        model = stats::ExportService::buildModel(workouts, stats::ExportDateRange::lifetime, core::Date::now(),
                                                 appCalendar(), "1.0");
    });
    std::FILE* file = std::fopen(out.c_str(), "w");
    FileSink sink(file);
    const stats::ExportService service(option, stats::ExportDateRange::lifetime, stats::ExportInterval::perWorkout);
    const bool ok = static_cast<bool>(service.write(model, sink));
    std::fclose(file);
    if (!ok) std::abort();
    return std::filesystem::file_size(out);
}

void BM_ExportLifetime(benchmark::State& state) {
    const auto file = historyFile();
    store::StoreOptions options;
    options.readOnly = true;
    auto context =
        store::Context::make(std::move(store::PersistentStore::open(PushUpsModel::shared(), file, options).value()));
    std::vector<std::shared_ptr<Workout>> workouts;
    context->performAndWait([&] {
        auto request = Workout::fetchRequest();
        request.sortDescriptors = {{"start", true}};
        request.prefetch = {"sets", "sets.pushUps"};  // as the app loads its list
        workouts = context->fetch(request).value();
    });
    double sqliteSeconds = 0;
    double sqliteRawSeconds = 0;
    double csvSeconds = 0;
    double jsonSeconds = 0;
    std::uintmax_t sqliteBytes = 0;
    std::uintmax_t csvBytes = 0;
    std::uintmax_t jsonBytes = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        sqliteBytes = sqliteCsv(file, folder() / "sqlite.csv", kJoin);
        sqliteSeconds += seconds(t);
        t = std::chrono::steady_clock::now();
        sqliteCsv(file, folder() / "sqlite-raw.csv", kJoinRaw);
        sqliteRawSeconds += seconds(t);
        t = std::chrono::steady_clock::now();
        csvBytes = ourExport(*context, workouts, stats::ExportOption::csv, folder() / "export.csv");
        csvSeconds += seconds(t);
        t = std::chrono::steady_clock::now();
        jsonBytes = ourExport(*context, workouts, stats::ExportOption::json, folder() / "export.json");
        jsonSeconds += seconds(t);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sqlite3_csv_ms"] = sqliteSeconds / n * 1000;
    state.counters["sqlite3_raw_csv_ms"] = sqliteRawSeconds / n * 1000;
    state.counters["csv_throughput_vs_sqlite3_raw"] = sqliteRawSeconds / csvSeconds;
    state.counters["csv_ms"] = csvSeconds / n * 1000;
    state.counters["json_ms"] = jsonSeconds / n * 1000;
    // Throughput in rows per second relative to sqlite3's: at least 0.5 is the target.
    state.counters["csv_throughput_vs_sqlite3"] = sqliteSeconds / csvSeconds;
    // At most 2 is the target.
    state.counters["json_vs_csv"] = jsonSeconds / csvSeconds;
    state.counters["sqlite3_MB"] = static_cast<double>(sqliteBytes) / 1e6;
    state.counters["csv_MB"] = static_cast<double>(csvBytes) / 1e6;
    state.counters["json_MB"] = static_cast<double>(jsonBytes) / 1e6;
}
BENCHMARK(BM_ExportLifetime)->Unit(benchmark::kMillisecond)->Iterations(plimset::bench::sized(3, 1));

}  // namespace

BENCHMARK_MAIN();
