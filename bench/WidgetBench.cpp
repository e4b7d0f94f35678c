// The widget against plain SQLite on a ten-year history (3,650 workouts of 10 sets of 10 push-ups, one a day),
// and the widget host's memory with the widget loaded.
//  - the widget's weekly query (read-only stack, the week's push-ups as values) against the same SELECT;
//  - the host program beside that history: the resident memory of the window process and of the worker process
//    that holds the plug-in, once the first entry shows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TenYearHistory.h"
#include "WidgetQueryService.h"
#include "WidgetStore.h"
#include "dispatch/Semaphore.h"
#include "support/DateHelpers.h"

namespace {

// Seconds in one day, used to step the history and the dates derived from kNow.
constexpr double kDay = 86400;
constexpr double kLast = 731000000;  // mid March 2024
// One hour after the last workout's start: that workout (w = 3649) starts at kLast − kDay +
// 3600·(3649 % 12) = kLast − kDay + 3600, and its last push-up comes 918 s later, so kNow falls
// after every push-up of the history.
const core::Date kNow = core::Date::fromSecondsSince2001(kLast - kDay + 7200);

using Clock = std::chrono::steady_clock;
// Seconds elapsed since `t` on the steady clock, as a double so the sums below keep
// sub-microsecond parts.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The folder and its history file are made only on the first call, by the static's initialiser, so
// both benchmarks share one file and the 3,650-workout write is paid once.
const std::filesystem::path& dataFolder() {
    static const std::filesystem::path folder = [] {
        const auto made = plimset::bench::makeDataFolder("plimset-bench-widget");
        std::filesystem::create_directories(made / "group");
        // Only `last` is set, so the default shape applies: 3,650 workouts of 10 sets of 10
        // push-ups.
        plimset::bench::writeHistoryFile(made / "group" / "SingleViewCoreData.sqlite", {.last = kLast});
        return made;
    }();
    return folder;
}

// Calling dataFolder() here means the first call of either benchmark also writes the history.
std::filesystem::path historyFile() { return dataFolder() / "group" / "SingleViewCoreData.sqlite"; }

void BM_WidgetWeekQuery(benchmark::State& state) {
    // The stack and the raw connection are opened once, outside the timed loop, so only the
    // queries are measured.
    tallyboard::UpdatedCoreDataStack stack({historyFile(), nullptr});
    sqlite3* db = nullptr;
    sqlite3_open_v2(historyFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // Prepared once and reused: each iteration binds, steps to the last row and resets.
    sqlite3_prepare_v2(db, "SELECT timeStamp FROM PushUp WHERE timeStamp >= ?1", -1, &st, nullptr);
    // The SELECT keeps every push-up from the start of kNow's week onwards; with kNow after the
    // last push-up, this matches the week the widget asks for.
    const double weekStart = startOfWeek(kNow).secondsSince2001();
    double ours = 0;
    double baseline = 0;
    double n = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        std::optional<core::Result<std::vector<tallyboard::PushUpValue>>> fetched;
        // fetchPushUps hands its result to a callback; the semaphore blocks until the callback has
        // stored it, so `ours` covers the whole round trip, not just the call.
        dispatch::Semaphore done(0);
        tallyboard::WidgetQueryService::fetchPushUps(stack, kNow, [&](auto result) {
            fetched = std::move(result);
            done.signal();
        });
        done.wait();
        ours += since(t);
        t = Clock::now();
        sqlite3_bind_double(st, 1, weekStart);
        std::vector<double> stamps;
        while (sqlite3_step(st) == SQLITE_ROW) stamps.push_back(sqlite3_column_double(st, 0));
        sqlite3_reset(st);
        baseline += since(t);
        // The run stops when the fetch failed, when the counts differ, or when the SELECT found
        // nothing, so two empty results never pass as a match.
        if (!*fetched || fetched->value().size() != stamps.size() || stamps.empty()) {
            state.SkipWithError("the widget's push-ups differ from the SELECT's");
            break;
        }
        // `n` counts only iterations that matched, so the per-iteration averages below leave out a
        // failed one.
        n += 1;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Per-iteration averages in microseconds; `ratio` compares the totals, so 2.0 means the widget
    // path took twice as long as the bare SELECT.
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["baseline_us"] = baseline / n * 1e6;
    state.counters["ratio"] = ours / baseline;
}
BENCHMARK(BM_WidgetWeekQuery)->Unit(benchmark::kMicrosecond);

// The VmRSS line of /proc/<pid>/status is in kilobytes; atoll skips the spaces after the
// six-character label and stops at " kB". Returns 0 when the file or line is absent.
long long residentKilobytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// Reads the space-separated ids in the children file of the process's main thread, that is, the
// children that thread started.
std::vector<qint64> children(qint64 pid) {
    std::vector<qint64> found;
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (qint64 child; list >> child;) found.push_back(child);
    return found;
}

void BM_WidgetHostMemory(benchmark::State& state) {
    long long host = 0;
    long long worker = 0;
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The host reads the history written by dataFolder(); the offscreen platform lets it run
        // without a display.
        environment.insert("PLIMSET_HOME", QString::fromStdString(dataFolder().string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("PLIMSET_WIDGET_PLUGINS", WIDGET_PLUGINS);
        process.setProcessEnvironment(environment);
        process.start(WIDGET_HOST, {"--print-entries"});
        // Polls in 100 ms waits until a line starting with "entry " appears, 30 s pass or the host
        // exits.
        bool shown = false;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!shown && Clock::now() < deadline && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            while (process.canReadLine()) shown = shown || process.readLine().startsWith("entry ");
        }
        if (!shown) {
            state.SkipWithError("the host showed no entry");
            break;
        }
        // Memory is read while the host still runs, after its first entry is out, before
        // terminate().
        host = residentKilobytes(process.processId());
        // Every child's resident memory is added together as the worker figure.
        for (const qint64 child : children(process.processId())) worker += residentKilobytes(child);
        process.terminate();
        process.waitForFinished(10'000);
    }
    state.counters["host_kb"] = double(host);
    state.counters["worker_kb"] = double(worker);
}
// One iteration only, since each iteration starts and stops a whole host process.
BENCHMARK(BM_WidgetHostMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // UTC is set before anything reads dates, so week starts and day boundaries come out the same
    // on every machine.
    setenv("TZ", "UTC", 1);
    // The application object exists for the whole run, before any QProcess is started.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
