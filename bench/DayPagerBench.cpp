// Paging the day pager across 1,000 days of the ten-year history (3,650 workouts of 4 sets of 25 push-ups):
// each step brings the next day's page, as a swipe would. The resident size is read after the first 50 pages
// (the warm-up: fonts, caches, the pool of cells) and after 1,000 more; with pages detached when their cells
// are reused it stays flat. Reported: resident size before and after, its growth, the cells made and the day
// pages alive at the end, and the time per page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "TenYearHistory.h"
#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "history/screens/CalendarDetailCollectionViewController.h"
#include "history/screens/DetailServices.h"
#include "model/Preferences.h"
#include "model/PushUpsModel.h"
#include "model/UpdatedCoreDataStack.h"
#include "session/User.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"
#include "support/DateHelpers.h"
#include "ui/ViewController.h"

namespace {

constexpr double kLast = 731000000;  // mid March 2024 (seconds since 2001): "now" of this run
const int kWorkouts = plimset::bench::sized(3650, 60);
const int kWarmUp = plimset::bench::sized(50, 3);
const int kPages = plimset::bench::sized(1000, 10);

using Clock = std::chrono::steady_clock;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        dispatch::drain();
        QCoreApplication::processEvents();
    }
    dispatch::manualClock().advance(0.1);
    dispatch::drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_PageAThousandDays(benchmark::State& state) {
    const std::filesystem::path file = std::filesystem::path(getenv("PLIMSET_HOME")) / "history.sqlite";
    {
        auto store = store::PersistentStore::open(PushUpsModel::shared(), file);
        if (!store) std::abort();
        auto context = store::Context::make(std::move(store.value()));
        context->performAndWait([&] {
            plimset::bench::writeTenYearHistory(
                *context,
                {.workouts = kWorkouts, .sets = 4, .pushUpsPerSet = 25, .last = kLast, .shortSetEachWeek = true});
            if (!context->save()) std::abort();
        });
    }
    UpdatedCoreDataStack::Options options;
    options.storeFile = file;
    UpdatedCoreDataStack stack(options);
    WorkoutContext workouts(stack, Preferences::shared());

    for (auto _ : state) {
        const core::Date first = core::Date::fromSecondsSince2001(kLast - kWorkouts * 86400.0);
        // The pager inside a window, as in the app (a window of its own would tell the platform its size limits
        // on every layout pass, which the offscreen platform answers with a warning each time).
        QWidget window;
        window.resize(390, 800);
        auto pager = std::make_unique<history::CalendarDetailCollectionViewController>(
            history::DetailServices{workouts, Preferences::shared(), shell::HapticManager::shared(),
                                    shell::ShareService::shared(), [first] { return first; }});
        QWidget* view = pager->view();
        view->setParent(&window);
        view->setGeometry(0, 0, 390, 800);
        pager->configure(User::allDays(startOfMonth(first), core::Date::now(), appCalendar()), first, nullptr, nullptr);
        window.show();
        settle();
        for (int item = 0; item < kWarmUp; ++item) {
            pager->collectionView->scrollToItem(item);
            settle();
        }
        const double before = residentMegabytes();
        const auto started = Clock::now();
        for (int item = kWarmUp; item < kWarmUp + kPages; ++item) {
            pager->collectionView->scrollToItem(item);
            settle();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const double after = residentMegabytes();
        state.counters["rss_before_MB"] = before;
        state.counters["rss_after_MB"] = after;
        state.counters["rss_growth_MB"] = after - before;
        state.counters["cells_made"] = pager->collectionView->createdCellCount();
        state.counters["pages_alive"] = static_cast<double>(pager->children().size());
        state.counters["ms_per_page"] = seconds / kPages * 1000;
        window.hide();
        pager.reset();
        settle();
    }
}
BENCHMARK(BM_PageAThousandDays)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    plimset::bench::makeDataFolder("plimset-bench-pager");
    dispatch::useManualClock(kLast + 978307200.0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
