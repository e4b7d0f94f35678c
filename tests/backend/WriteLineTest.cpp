// The line for SQLite's write lock on its own, on a manual clock: a light writer goes ahead of the heavy lane's
// writers waiting, and is not refused however long it waits while the holder's statements are answered; a writer
// is refused once the database has not answered the holder for the guard; a heavy writer waits for at most a few
// light ones in a row. That the server's connections and the lane's threads take their turns in it is
// BackendSqliteFiles' test (StoreTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WriteLine.h"

namespace backend {
namespace {

using namespace std::chrono_literals;

// A guard against a wait on another thread that never ends, not a bound on its speed.
constexpr auto kGuard = std::chrono::seconds(60);

// A line on a clock that moves only when the test moves it.
class ManualLine {
public:
    ManualLine() : line_(writeGuard, [this] { return WriteLine::Time(std::chrono::milliseconds(ms_.load())); }) {}
    WriteLine& operator*() { return line_; }
    WriteLine* operator->() { return &line_; }
    void move(std::chrono::milliseconds by) {
        ms_ += by.count();
        line_.timeMoved();
    }

private:
    std::atomic<std::int64_t> ms_{1'000'000};
    WriteLine line_;
};

// Writers, each on a thread of its own asking once for its turn; the test lets go of each turn in their place. The
// names of those that got their turn, in order, and of those refused.
class Writers {
public:
    explicit Writers(WriteLine& line) : line_(line) {}
    ~Writers() {
        for (auto& thread : threads_) thread.join();
    }

    // Returns once `name` waits in the line or holds its turn.
    void ask(const std::string& name, bool givesWay) {
        const std::size_t waiting = line_.waiting();
        const std::size_t answered = outcomes();
        threads_.emplace_back([this, name, givesWay] {
            const bool granted = line_.enter(givesWay);
            std::lock_guard lock(mutex_);
            (granted ? granted_ : refused_).push_back(name);
            changed_.notify_all();
        });
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (line_.waiting() == waiting && outcomes() == answered && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
    }
    // The holder's turn ends; returns once the next writer, if any, has taken it.
    void leave() {
        const bool next = line_.waiting() > 0;
        const std::size_t granted = this->granted().size();
        line_.leave();
        if (next) (void)awaitGranted(granted + 1);
    }
    [[nodiscard]] bool awaitGranted(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return granted_.size() >= count; });
    }
    [[nodiscard]] bool awaitRefused(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return refused_.size() >= count; });
    }
    std::vector<std::string> granted() {
        std::lock_guard lock(mutex_);
        return granted_;
    }
    std::vector<std::string> refused() {
        std::lock_guard lock(mutex_);
        auto names = refused_;
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::size_t outcomes() {
        std::lock_guard lock(mutex_);
        return granted_.size() + refused_.size();
    }
    WriteLine& line_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> granted_;
    std::vector<std::string> refused_;
    std::vector<std::thread> threads_;
};

// Heavy saves hold the line: one holds the lock, two wait. A light save asks behind them and waits while the clock
// moves 12 s, past the guard, the holder's statements answered every 3 s: it is not refused, since the database
// answers, and it goes next, ahead of the heavy ones that asked first.
TEST(WriteLine, ALightWriterGoesAheadOfWaitingHeavyOnesAndWaitsAsLongAsTheHolderIsAnswered) {
    ManualLine line;
    Writers writers(*line);
    writers.ask("heavy 1", true);
    ASSERT_TRUE(writers.awaitGranted(1));
    line->answered();
    writers.ask("heavy 2", true);
    writers.ask("heavy 3", true);
    writers.ask("light", false);
    ASSERT_EQ(line->waiting(), 3u);
    for (int step = 0; step < 4; ++step) {
        line.move(3s);
        line->answered();
        EXPECT_EQ(line->waiting(), 3u) << "refused after " << 3 * (step + 1) << " s";
    }
    for (int turn = 0; turn < 4; ++turn) {
        line->answered();
        writers.leave();
    }
    EXPECT_EQ(writers.granted(), (std::vector<std::string>{"heavy 1", "light", "heavy 2", "heavy 3"}));
    EXPECT_TRUE(writers.refused().empty());
}

// A light and a heavy writer wait behind a holder the database does not answer: both are refused once the guard has
// passed since they asked or since the holder's last answer, whichever came later, and not a millisecond before.
// The line goes on: the next writer to ask takes the turn the holder lets go.
TEST(WriteLine, WritersAreRefusedOnceTheDatabaseHasNotAnsweredTheHolderForTheGuard) {
    struct Row {
        const char* what;
        bool answeredAtFirst;                                 // the holder's BEGIN was answered
        std::chrono::milliseconds silenceBeforeAsking;        // from the holder's turn to the writers' asking
        std::optional<std::chrono::milliseconds> answeredAt;  // after the writers asked
        std::chrono::milliseconds refusedAt;                  // after the writers asked
    };
    const Row rows[] = {
        {"the holder waits for a lock another process holds", false, 0ms, std::nullopt, writeGuard},
        {"the holder's database stalls after an answer", true, 0ms, 5000ms, writeGuard + 5000ms},
        {"the holder's last answer came long before the writers asked", true, 60'000ms, std::nullopt, writeGuard},
    };
    for (const auto& [what, answeredAtFirst, silenceBeforeAsking, answeredAt, refusedAt] : rows) {
        SCOPED_TRACE(what);
        ManualLine line;
        Writers writers(*line);
        writers.ask("holder", false);
        ASSERT_TRUE(writers.awaitGranted(1));
        if (answeredAtFirst) line->answered();
        line.move(silenceBeforeAsking);
        writers.ask("light", false);
        writers.ask("heavy", true);
        std::chrono::milliseconds moved{0};
        if (answeredAt) {
            line.move(*answeredAt);
            line->answered();
            moved = *answeredAt;
        }
        line.move(refusedAt - 1ms - moved);
        EXPECT_EQ(line->waiting(), 2u) << "refused before the guard passed";
        line.move(1ms);
        EXPECT_EQ(line->waiting(), 0u);
        ASSERT_TRUE(writers.awaitRefused(2));
        EXPECT_EQ(writers.refused(), (std::vector<std::string>{"heavy", "light"}));
        writers.leave();
        writers.ask("next", true);
        EXPECT_TRUE(writers.awaitGranted(2));
        writers.leave();
    }
}

// Light writers go ahead of a heavy one that waits, but no more than a few in a row: then it has its turn, and the
// light ones after it theirs.
TEST(WriteLine, AHeavyWriterWaitsForAtMostAFewLightOnesInARow) {
    ManualLine line;
    Writers writers(*line);
    writers.ask("light 0", false);
    writers.ask("heavy", true);
    std::vector<std::string> order{"light 0"};
    const int lights = WriteLine::lightTurnsPerHeavy + 2;
    for (int i = 1; i <= lights; ++i) writers.ask("light " + std::to_string(i), false);
    for (int i = 1; i <= lights; ++i) {
        order.push_back("light " + std::to_string(i));
        if (i == WriteLine::lightTurnsPerHeavy) order.push_back("heavy");
    }
    for (std::size_t turn = 0; turn < order.size(); ++turn) writers.leave();
    EXPECT_EQ(writers.granted(), order);
}

}  // namespace
}  // namespace backend
