/*
 * Checks Debouncer and Throttler against a manual clock that moves only when at() advances it. The
 * expectations assume that queued work due by then has run by the time at() returns, so every run
 * can be named by its exact second. TimingTest records each action's name with its time since the
 * start of the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/Clock.h"
#include "dispatch/Queue.h"
#include "support/Debouncer.h"
#include "support/Throttler.h"

namespace {

// Records what ran and when, in seconds after the test's start on the manual clock.
class TimingTest : public ::testing::Test {
protected:
    // Starts each test on a whole second, so that quarter seconds add up exactly.
    void SetUp() override {
        const double uptime = dispatch::Clock::current().uptime();
        // Lands on the next whole second at least one second ahead. For example, an uptime of 12.3
        // advances by 1.7 to 14.0.
        dispatch::manualClock().advance(std::ceil(uptime) - uptime + 1.0);
        start_ = dispatch::Clock::current().uptime();
    }

    double now() const { return dispatch::Clock::current().uptime() - start_; }
    std::function<void()> record(std::string name) {
        // Captures the name by value, and this for the clock reading, which is taken when the
        // action runs.
        return [this, name] { runs.emplace_back(name, now()); };
    }
    // Moves the clock to `seconds` after the start.
    void at(double seconds) { dispatch::manualClock().advance(seconds - now()); }

    std::vector<std::pair<std::string, double>> runs;

private:
    double start_ = 0;
};

using Runs = std::vector<std::pair<std::string, double>>;

// With a 0.15 second delay, each call restarts the wait and replaces the action. The last call, at
// 0.2, runs at 0.35, and nothing has run at 0.34. A new call at 1.0 then runs at 1.15.
TEST_F(TimingTest, DebouncerRunsOnlyTheLastActionOfABurstDelayAfterIt) {
    Debouncer debouncer(0.15, dispatch::Queue::main());
    debouncer.call(record("first"));
    at(0.1);
    debouncer.call(record("second"));
    at(0.2);
    debouncer.call(record("third"));
    at(0.34);
    EXPECT_TRUE(runs.empty());
    at(1.0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, "third");
    EXPECT_NEAR(runs[0].second, 0.35, 1e-9);
    // After the run, the next call starts a new wait.
    debouncer.call(record("again"));
    at(2.0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[1].second, 1.15, 1e-9);
}

// Destroying the debouncer five seconds into its ten-second wait drops the pending action.
TEST_F(TimingTest, ADestroyedDebouncerNeverRunsItsPendingAction) {
    auto debouncer = std::make_unique<Debouncer>(10.0, dispatch::Queue::main());
    debouncer->call(record("pending"));
    at(5.0);
    debouncer.reset();
    at(20.0);
    EXPECT_TRUE(runs.empty());
}

// The action must run on the queue passed to the constructor, not on main.
TEST_F(TimingTest, DebouncerRunsOnItsOwnQueue) {
    auto queue = dispatch::Queue::serial("test.debouncer");
    Debouncer debouncer(0.5, queue);
    std::atomic<bool> onQueue{false};
    debouncer.call([&] { onQueue = queue->isCurrent(); });
    at(0.5);
    EXPECT_TRUE(onQueue.load());
}

// The first action runs at 0.0. The third call replaces the second, and its run falls at 0.04 +
// 0.1 = 0.14, not at 0.1, one interval after the first run.
TEST_F(TimingTest, ThrottlerRunsTheFirstAtOnceAndTheLatestOfABurstAfterTheInterval) {
    Throttler throttler(dispatch::Queue::main(), 0.1);
    throttler.throttle(record("first"));
    at(0.0);
    at(0.02);
    throttler.throttle(record("second"));
    at(0.04);
    throttler.throttle(record("third"));
    at(1.0);
    // "second" was replaced; "third" runs the interval after its own call.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<std::string, double>{"first", 0.0}));
    EXPECT_EQ(runs[1].first, "third");
    EXPECT_NEAR(runs[1].second, 0.14, 1e-9);
}

// A call made exactly 0.25 after the last run still waits a full interval and runs at 0.5. At
// 0.875, which is 0.375 after the last run, a call runs at once.
TEST_F(TimingTest, ThrottlerWaitsWhenExactlyTheIntervalHasPassedAndNotAfterMore) {
    Throttler throttler(dispatch::Queue::main(), 0.25);
    throttler.throttle(record("first"));
    at(0.0);
    const core::Date firstRun = throttler.previousRun();
    at(0.25);
    ASSERT_EQ(core::Date::now().secondsSince(firstRun), 0.25);
    throttler.throttle(record("exactly"));
    at(0.25);
    EXPECT_EQ(runs.size(), 1u);
    at(0.5);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (std::pair<std::string, double>{"exactly", 0.5}));
    // More than the interval after the last run: at once.
    at(0.875);
    throttler.throttle(record("later"));
    at(0.875);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2], (std::pair<std::string, double>{"later", 0.875}));
}

// previousRun stays at distantPast until a job actually runs, and scheduling leaves it unchanged.
// The second job, called at 0.25, starts at 0.75, and only then does previousRun move.
TEST_F(TimingTest, TheLastRunMovesWhenAJobStartsNotWhenItIsScheduled) {
    Throttler throttler(dispatch::Queue::main(), 0.5);
    EXPECT_EQ(throttler.previousRun(), core::Date::distantPast());
    throttler.throttle(record("first"));
    EXPECT_EQ(throttler.previousRun(), core::Date::distantPast());
    at(0.0);
    const core::Date firstRun = throttler.previousRun();
    at(0.25);
    throttler.throttle(record("second"));
    EXPECT_EQ(throttler.previousRun(), firstRun);
    at(0.75);
    EXPECT_EQ(throttler.previousRun().secondsSince(firstRun), 0.75);
}

// Both calls come before any advance, so the second replaces the first. That second action still
// runs after the throttler is destroyed.
TEST_F(TimingTest, AThrottledJobRunsItsBlockAfterTheThrottlerIsGone) {
    auto throttler = std::make_unique<Throttler>(dispatch::Queue::main(), 0.1);
    throttler->throttle(record("first"));
    throttler->throttle(record("second"));
    throttler.reset();
    at(1.0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, "second");
}

// SetUp is called again for each case to realign the clock to a whole second. If the owner lives,
// the later throttled job runs at 0.25 and the debounced one at 0.5. If the owner is gone, both
// are skipped, and previousRun stays at the first run.
TEST_F(TimingTest, GuardedActionsRunOnlyWhileTheirOwnerLives) {
    const struct {
        const char* name;
        bool ownerDies;
        Runs expected;
        double lastRunAfterFirst;  // a skipped job is no run
    } cases[] = {
        {"alive", false, {{"throttled", 0.0}, {"throttled later", 0.25}, {"debounced", 0.5}}, 0.25},
        {"gone", true, {{"throttled", 0.0}}, 0.0},
    };
    for (const auto& c : cases) {
        SetUp();
        runs.clear();
        Debouncer debouncer(0.5, dispatch::Queue::main());
        Throttler throttler(dispatch::Queue::main(), 0.25);
        auto owner = std::make_shared<int>(0);
        debouncer.call(std::weak_ptr<int>(owner), record("debounced"));
        throttler.throttle(owner, record("throttled"));
        at(0.0);  // the first throttled job runs at once, while the owner lives
        const core::Date firstRun = throttler.previousRun();
        throttler.throttle(owner, record("throttled later"));
        if (c.ownerDies) owner.reset();
        at(1.0);
        EXPECT_EQ(runs, c.expected) << c.name;
        EXPECT_EQ(throttler.previousRun().secondsSince(firstRun), c.lastRunAfterFirst) << c.name;
    }
}

}  // namespace
