// The heavy calls' lane on its own: at most its threads run at once, new calls wait in the order they came up to
// the queue's bound and are refused past it, the next page of a call under way is never refused and goes before
// new calls, and a lane that stops runs what it holds and takes nothing more.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "HeavyLane.h"

namespace backend {
namespace {

// Jobs that say when they start and run until the test opens the gate; what started, in order.
class Jobs {
public:
    std::function<void()> job(std::string name, bool held) {
        return [this, name = std::move(name), held] {
            std::unique_lock lock(mutex_);
            started_.push_back(name);
            changed_.notify_all();
            if (held) changed_.wait(lock, [this] { return open_; });
            ++finished_;
            changed_.notify_all();
        };
    }
    void awaitStarted(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= count; });
    }
    void awaitFinished(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::size_t finished_ = 0;
    bool open_ = false;
};

TEST(HeavyLane, RunsAFewAtOnceQueuesInOrderAndRefusesPastItsQueue) {
    struct Case {
        int threads;
        std::size_t waiting;
    };
    for (const auto& [threads, waiting] : {Case{1, 0}, Case{1, 3}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(waiting) + " waiting");
        Jobs jobs;
        HeavyLane lane(threads, waiting);
        for (int i = 0; i < threads; ++i) ASSERT_TRUE(lane.admit(jobs.job("running " + std::to_string(i), true)));
        jobs.awaitStarted(static_cast<std::size_t>(threads));
        for (std::size_t i = 0; i < waiting; ++i) ASSERT_TRUE(lane.admit(jobs.job("new " + std::to_string(i), false)));
        // The lane is full: one more new call is refused, the next page of a call under way is not.
        EXPECT_FALSE(lane.admit(jobs.job("refused", false)));
        ASSERT_TRUE(lane.follow(jobs.job("next page", false)));
        EXPECT_EQ(jobs.started().size(), static_cast<std::size_t>(threads)) << "only the lane's threads run";

        jobs.open();
        const std::size_t all = static_cast<std::size_t>(threads) + waiting + 1;
        jobs.awaitFinished(all);
        const auto started = jobs.started();
        ASSERT_EQ(started.size(), all);
        if (threads == 1) {
            // One thread shows the order: the page first, then the new calls as they came.
            std::vector<std::string> expected{"running 0", "next page"};
            for (std::size_t i = 0; i < waiting; ++i) expected.push_back("new " + std::to_string(i));
            EXPECT_EQ(started, expected);
        }
        // Room again.
        EXPECT_TRUE(lane.admit(jobs.job("after", false)));
        jobs.awaitFinished(all + 1);
    }
}

TEST(HeavyLane, AStoppingLaneRunsWhatItHoldsAndTakesNothingMore) {
    Jobs jobs;
    HeavyLane lane(1, 4);
    ASSERT_TRUE(lane.admit(jobs.job("running", true)));
    jobs.awaitStarted(1);
    ASSERT_TRUE(lane.admit(jobs.job("waiting", false)));
    ASSERT_TRUE(lane.follow(jobs.job("page", false)));
    jobs.open();
    lane.stop();
    EXPECT_EQ(jobs.started(), (std::vector<std::string>{"running", "page", "waiting"}));
    EXPECT_FALSE(lane.admit(jobs.job("late", false)));
    EXPECT_FALSE(lane.follow(jobs.job("late page", false)));
}

}  // namespace
}  // namespace backend
