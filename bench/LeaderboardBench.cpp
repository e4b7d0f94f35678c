// The global leaderboard's paging: a page of 25 records arriving on a board that shows 1,000, against building
// the board of the same 1,025 rows from scratch on a new screen. The page keeps every cell of the rows that stay
// and makes 25 new ones; from scratch, every row is made. Reported: both times, their ratio and the cells each
// made. A page that makes other than 25 cells is an error.
// The keys on the friends board: an arrow key on a board of 1,000 friends, each with a menu, moves from place to
// place, asking only whether each place has a menu; against an arrow key on the global board of the same 1,000
// places, which has no menus and scrolls. Reported: the time of a key on each and their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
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
#include "ui/SectionedCollectionView.h"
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
    void fetchFriendsLeaderboard(
        std::function<void(std::optional<social::FriendLeaderboardModel>)> completion) override {
        std::lock_guard lock(mutex);
        friends.push_back(std::move(completion));
    }
    void answerFriends(std::vector<LeaderboardUserRecord> list) {
        dispatch::drain();
        std::function<void(std::optional<social::FriendLeaderboardModel>)> completion;
        {
            std::lock_guard lock(mutex);
            if (friends.empty()) return;
            completion = friends.front();
            friends.erase(friends.begin());
        }
        social::FriendLeaderboardModel model;
        model.today = std::move(list);
        completion(std::move(model));
    }
    std::vector<std::function<void(std::optional<social::FriendLeaderboardModel>)>> friends;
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

    explicit Board(const char* segment = "global") {
        Preferences::shared().setString(segment, Preferences::PreferenceType::leaderboardSegment);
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

// Seconds per key of `keys` Down keys on the board, with the keyboard on it, as the desktop delivers them.
double secondsPerKey(Board& board, int keys) {
    ui::SectionedCollectionView* collection = board.screen->collectionView();
    collection->setFocus(Qt::TabFocusReason);
    settle();
    const auto start = Clock::now();
    for (int i = 0; i < keys; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(collection, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(collection, &release);
        QCoreApplication::processEvents();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / keys;
}

void BM_ArrowKeysOnAThousandFriends(benchmark::State& state) {
    constexpr int kKeys = 40;
    double friendsSeconds = 0;
    double globalSeconds = 0;
    int runs = 0;
    for (auto _ : state) {
        Board friends("friends");
        friends.fetcher->answerFriends(records(0, kBoard));
        settle();
        if (!friends.screen->collectionView()->hasKeyboardSpots()) {
            state.SkipWithError("the friends board has no places with a menu");
            return;
        }
        friendsSeconds += secondsPerKey(friends, kKeys);
        Board global;
        global.fetcher->answer({"c1", records(0, kBoard)});
        settle();
        globalSeconds += secondsPerKey(global, kKeys);
        ++runs;
    }
    state.counters["friends_key_ms"] = friendsSeconds / runs * 1000;
    state.counters["global_key_ms"] = globalSeconds / runs * 1000;
    state.counters["friends_to_global"] = friendsSeconds / globalSeconds;
}
BENCHMARK(BM_ArrowKeysOnAThousandFriends)->Iterations(3)->Unit(benchmark::kMillisecond);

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
