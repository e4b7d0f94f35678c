// The global leaderboard's paging: a page of 25 records arriving on a board that shows 1,000, against building
// the board of the same 1,025 rows from scratch on a new screen. The page keeps every cell of the rows that stay
// and makes 25 new ones; from scratch, every row is made. Reported: both times, their ratio and the cells each
// made. A page that makes other than 25 cells is an error.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "social/screens/LeaderboardViewController.h"
#include "ui/NavigationController.h"
#include "ui/Testing.h"
#include "ui/Window.h"

namespace {

using social::GlobalLeaderboardModel;
using social::LeaderboardUserRecord;
using Clock = std::chrono::steady_clock;

const int kBoard = plimset::bench::sized(1000, 100);
constexpr int kPage = 25;

class Fetcher final : public social::LeaderboardFetcher {
public:
    void fetchGlobalLeaderboard(const std::string&, social::LeaderboardTimeScope, long long,
                                std::function<void(std::optional<GlobalLeaderboardModel>)> completion) override {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(completion));
    }
    void fetchFriendsLeaderboard(std::function<void(std::optional<social::FriendLeaderboardModel>)>) override {}
    void answer(GlobalLeaderboardModel page) {
        dispatch::drain();
        std::function<void(std::optional<GlobalLeaderboardModel>)> completion;
        {
            std::lock_guard lock(mutex);
            if (pending.empty()) return;
            completion = pending.front();
            pending.erase(pending.begin());
        }
        completion(std::move(page));
    }
    std::mutex mutex;
    std::vector<std::function<void(std::optional<GlobalLeaderboardModel>)>> pending;
};

void settle() {
    for (int i = 0; i < 3; ++i) {
        dispatch::drain();
        QCoreApplication::processEvents();
        dispatch::manualClock().advance(0.5);
        ui::flushDeferredDeletes();
    }
}

std::vector<LeaderboardUserRecord> records(int from, int count) {
    std::vector<LeaderboardUserRecord> made;
    for (int i = from; i < from + count; ++i) {
        made.push_back({"player " + std::to_string(i), 100000 - i, "G:" + std::to_string(i), "u" + std::to_string(i)});
    }
    return made;
}

struct Board {
    std::shared_ptr<Fetcher> fetcher = std::make_shared<Fetcher>();
    std::unique_ptr<ui::Window> window;
    social::LeaderboardViewController* screen = nullptr;

    Board() {
        Preferences::shared().setString("global", Preferences::PreferenceType::leaderboardSegment);
        social::LeaderboardServices services;
        services.fetcher = fetcher;
        services.preferences = &Preferences::shared();
        auto made = std::make_unique<social::LeaderboardViewController>(std::move(services));
        screen = made.get();
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::NavigationController>(std::move(made)));
        window->makeKeyAndVisible();
        settle();
    }
    int cells() const { return screen->collectionView()->createdCellCount(); }
};

void BM_PageOfTwentyFiveOnAThousand(benchmark::State& state) {
    double pageSeconds = 0;
    double scratchSeconds = 0;
    int pageCells = 0;
    int scratchCells = 0;
    int runs = 0;
    for (auto _ : state) {
        Board board;
        board.fetcher->answer({"c1", records(0, kBoard)});
        settle();  // the podium's appearance asks for the next page
        const int before = board.cells();
        auto start = Clock::now();
        board.fetcher->answer({"c2", records(kBoard, kPage)});
        settle();
        pageSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        pageCells = board.cells() - before;
        if (board.screen->collectionView()->numberOfItems(2) != kBoard + kPage - 3) {
            const std::string message = "the page did not reach the board: " +
                                        std::to_string(board.screen->collectionView()->numberOfItems(2)) + " rows";
            state.SkipWithError(message.c_str());
            return;
        }

        Board fresh;
        const int freshBefore = fresh.cells();
        start = Clock::now();
        fresh.fetcher->answer({"c2", records(0, kBoard + kPage)});
        settle();
        scratchSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        scratchCells = fresh.cells() - freshBefore;
        ++runs;
    }
    if (pageCells != kPage) state.SkipWithError("a page made other cells than its own rows");
    state.counters["page_ms"] = pageSeconds / runs * 1000;
    state.counters["scratch_ms"] = scratchSeconds / runs * 1000;
    state.counters["page_to_scratch"] = pageSeconds / scratchSeconds;
    state.counters["page_cells"] = pageCells;
    state.counters["scratch_cells"] = scratchCells;
}
BENCHMARK(BM_PageOfTwentyFiveOnAThousand)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    plimset::bench::makeDataFolder("plimset-bench-leaderboard");
    dispatch::useManualClock(731000000 + 978307200.0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
