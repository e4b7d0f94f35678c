// Launch with years of history: the program started with `--screenshot` (offscreen) on a data folder holding ten
// years of history (3,650 workouts, 36,500 sets, 365,000 push-ups, rests and goals), against the same launch on
// an empty data folder in the same run. Both folders have been onboarded, so both launches end on the start
// screen a returning person sees, the history's goals and counts on it, not on the first-launch pages. Each launch is a
// child process: the time is from its start to its exit (the first frame rendered and written), the memory its peak
// resident set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "TenYearHistory.h"
#include "model/Preferences.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"

extern char** environ;

namespace {

// Runs `work` in a child process and waits for it: this process stays small (the launches it forks start from its
// size: a process's peak resident set counts what it had when it replaced itself with the program), and the
// child's shared instances (the settings of its data folder) die with it.
template <typename Work>
void inChild(Work work) {
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child > 0) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
        return;
    }
    _exit(work() ? 0 : 1);
}

// A data folder the person has already been through the first-launch pages in.
std::filesystem::path makeFolder(const char* name) {
    const auto folder = plimset::bench::makeTemporaryFolder("plimset-bench-launch-" + std::string(name));
    inChild([&] {
        setenv("PLIMSET_HOME", folder.c_str(), 1);
        Preferences::shared().setBool(true, Preferences::PreferenceType::hasOnboarded);
        return Preferences::shared().boolValue(Preferences::PreferenceType::hasOnboarded);
    });
    return folder;
}

const std::filesystem::path& emptyHome() {
    static const std::filesystem::path home = makeFolder("empty");
    return home;
}

const std::filesystem::path& historyHome() {
    static const std::filesystem::path home = [] {
        const std::filesystem::path folder = makeFolder("history");
        std::filesystem::create_directories(folder / "group");
        const auto file = folder / "group" / UpdatedCoreDataStack::storeFileName;
        inChild([&] {
            auto store = store::PersistentStore::open(PushUpsModel::shared(), file);
            if (!store) return false;
            auto context = store::Context::make(std::move(store.value()));
            bool saved = false;
            context->performAndWait([&] {
                // Ten years up to a few days ago: the screens at launch show this week and this year.
                const double last =
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                    978'307'200.0 - 3 * 86'400.0;
                plimset::bench::writeTenYearHistory(*context, {.workouts = plimset::bench::sized(3650, 40),
                                                               .sets = 10,
                                                               .pushUpsPerSet = 10,
                                                               .last = last,
                                                               .restsAndGoals = true});
                saved = static_cast<bool>(context->save());
            });
            return saved;
        });
        return folder;
    }();
    return home;
}

struct Launch {
    double seconds = 0;
    double peakMegabytes = 0;
};

// Runs the program on the data folder and waits for it.
Launch launch(const std::filesystem::path& home) {
    const std::string shot = (home / "shot.png").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("PLIMSET_HOME=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(entry);
    }
    env.push_back("PLIMSET_HOME=" + home.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = PLIMSET_PROGRAM;
    std::string flag = "--screenshot";
    std::string path = shot;
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};

    const auto t = std::chrono::steady_clock::now();
    // fork, not a spawn that shares this process's memory until the program starts: that would count this
    // process's own peak as the program's.
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "the launch on " << home << " failed\n";
        std::abort();
    }
    Launch result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return result;
}

void BM_LaunchToFirstFrame(benchmark::State& state) {
    const auto& history = historyHome();
    const auto& empty = emptyHome();
    launch(empty);  // warm the file cache and the program's pages for both
    launch(history);
    double emptySeconds = 0;
    double historySeconds = 0;
    double emptyPeak = 0;
    double historyPeak = 0;
    for (auto _ : state) {
        const Launch e = launch(empty);
        const Launch h = launch(history);
        emptySeconds += e.seconds;
        historySeconds += h.seconds;
        emptyPeak = std::max(emptyPeak, e.peakMegabytes);
        historyPeak = std::max(historyPeak, h.peakMegabytes);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["empty_ms"] = emptySeconds / n * 1000;
    state.counters["history_ms"] = historySeconds / n * 1000;
    state.counters["ratio"] = historySeconds / emptySeconds;
    state.counters["empty_MB"] = emptyPeak;
    state.counters["history_MB"] = historyPeak;
    state.counters["extra_MB"] = historyPeak - emptyPeak;
}
BENCHMARK(BM_LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(plimset::bench::sized(5, 1));

}  // namespace

BENCHMARK_MAIN();
