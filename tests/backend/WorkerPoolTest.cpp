// The workers that run light calls, on a manual clock: once a burst of calls (or of what the server serves beside
// them) is over and the pool has been quiet for its delay, the memory hook (the server's malloc_trim) runs once, on a
// worker, never while a call runs or waits; a call that comes before the delay has passed puts it off, and a pool
// that stops drops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WorkerPool.h"

namespace backend {
namespace {

// A guard against a wait that never ends (a fault of the pool), not a bound on its speed.
constexpr auto kGuard = std::chrono::seconds(60);

// Calls that say when they start and, when held, run until the test opens the gate; the threads they ran on.
class Calls {
public:
    std::function<void()> call(bool held) {
        return [this, held] {
            std::unique_lock lock(mutex_);
            ++started_;
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
            if (held) changed_.wait(lock, [this] { return open_; });
        };
    }
    [[nodiscard]] bool awaitStarted(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return started_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    std::vector<std::thread::id> threads_;
    bool open_ = false;
};

// A pool on a clock that moves only when the test moves it, whose hook notes the threads it runs on.
class ManualPool {
public:
    explicit ManualPool(int workers)
        : pool_(
              workers,
              [this] {
                  std::lock_guard lock(mutex_);
                  hooks_.push_back(std::this_thread::get_id());
              },
              kQuiet, [this] { return WorkerPool::Time(std::chrono::milliseconds(ms_.load())); }) {}
    WorkerPool* operator->() { return &pool_; }
    void move(std::chrono::milliseconds by) {
        ms_ += by.count();
        pool_.timeMoved();
    }
    // The hook is due and has not run: the pool has no call, and is not quiet.
    bool hookWaits() { return pool_.awaitCallsEnded(kGuard) && !pool_.awaitQuiet(std::chrono::seconds(0)); }
    std::vector<std::thread::id> hooks() {
        std::lock_guard lock(mutex_);
        return hooks_;
    }

    static constexpr std::chrono::milliseconds kQuiet{1000};

private:
    std::atomic<std::int64_t> ms_{1'000'000};
    std::mutex mutex_;
    std::vector<std::thread::id> hooks_;
    WorkerPool pool_;
};

// A burst of light calls, more than the workers, four of them held running while the others wait: the hook does not
// run while they run or wait, however long, nor until the pool has been quiet for its delay; then it runs once, on
// one of the workers. A second burst gives the memory back again.
TEST(WorkerPool, TheIdleHookRunsOnAWorkerOnceABurstOfCallsIsOver) {
    using namespace std::chrono_literals;
    Calls calls;
    ManualPool pool(4);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool->submit(calls.call(true)));
    ASSERT_TRUE(calls.awaitStarted(4));
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(pool->submit(calls.call(false)));
    pool.move(ManualPool::kQuiet * 2);
    EXPECT_FALSE(pool->awaitCallsEnded(0s));
    calls.open();
    EXPECT_TRUE(pool.hookWaits()) << "the calls have ended";
    pool.move(ManualPool::kQuiet - 1ms);
    EXPECT_TRUE(pool.hookWaits()) << "the quiet has not lasted its delay";
    EXPECT_TRUE(pool.hooks().empty());
    pool.move(1ms);
    ASSERT_TRUE(pool->awaitQuiet(kGuard));
    const auto workers = calls.threads();
    ASSERT_EQ(pool.hooks().size(), 1u);
    EXPECT_NE(std::find(workers.begin(), workers.end(), pool.hooks().front()), workers.end());

    ASSERT_TRUE(pool->submit(calls.call(false)));
    EXPECT_TRUE(pool.hookWaits());
    pool.move(ManualPool::kQuiet);
    ASSERT_TRUE(pool->awaitQuiet(kGuard));
    EXPECT_EQ(pool.hooks().size(), 2u);
}

// A call that comes before the quiet has lasted its delay puts the hook off until a delay after that call; a pool
// that stops drops a hook that is not yet due.
TEST(WorkerPool, ACallPutsTheIdleHookOffAndAStoppingPoolDropsIt) {
    using namespace std::chrono_literals;
    Calls calls;
    {
        ManualPool pool(2);
        ASSERT_TRUE(pool->submit(calls.call(false)));
        EXPECT_TRUE(pool.hookWaits());
        pool.move(600ms);
        ASSERT_TRUE(pool->submit(calls.call(false)));
        EXPECT_TRUE(pool.hookWaits());
        pool.move(600ms);
        EXPECT_TRUE(pool.hookWaits()) << "due a delay after the second call";
        pool.move(400ms);
        ASSERT_TRUE(pool->awaitQuiet(kGuard));
        EXPECT_EQ(pool.hooks().size(), 1u);

        ASSERT_TRUE(pool->submit(calls.call(false)));
        EXPECT_TRUE(pool.hookWaits());
        pool->stop();
        EXPECT_EQ(pool.hooks().size(), 1u);
    }
}

// What the server serves beside the workers (/healthz, its own refusals, a connection's end) sets the hook off as a
// call's end does: once the pool has been quiet for its delay after the last of them. While a call runs it leaves
// the hook to that call's end.
TEST(WorkerPool, WhatIsServedBesideTheWorkersSetsTheIdleHookOff) {
    using namespace std::chrono_literals;
    Calls calls;
    ManualPool pool(2);
    pool->served();
    EXPECT_TRUE(pool.hookWaits());
    pool.move(600ms);
    pool->served();
    pool.move(600ms);
    EXPECT_TRUE(pool.hookWaits()) << "due a delay after the second";
    pool.move(400ms);
    ASSERT_TRUE(pool->awaitQuiet(kGuard));
    EXPECT_EQ(pool.hooks().size(), 1u);

    ASSERT_TRUE(pool->submit(calls.call(true)));
    ASSERT_TRUE(calls.awaitStarted(1));
    pool->served();
    pool.move(ManualPool::kQuiet * 2);
    EXPECT_EQ(pool.hooks().size(), 1u);
    calls.open();
    EXPECT_TRUE(pool.hookWaits());
    pool.move(ManualPool::kQuiet);
    ASSERT_TRUE(pool->awaitQuiet(kGuard));
    EXPECT_EQ(pool.hooks().size(), 2u);
}

}  // namespace
}  // namespace backend
