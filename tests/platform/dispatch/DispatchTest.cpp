/*
 * Drives dispatch queues, timers, groups and semaphores on a manual clock. Main-queue blocks wait
 * until drain() runs them on the main thread. Timed work runs only as manualClock().advance moves
 * time, in deadline order, even across queues. The tests check serial order, sync that is
 * reentrant and runs on the caller's thread, timer repeat, cancel, invalidation and destruction,
 * group notification, semaphore timeouts, and a queue released from inside its own block.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/Clock.h"
#include "dispatch/Group.h"
#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "dispatch/Timer.h"

using namespace dispatch;

namespace {

// Gathers entries from blocks that may run on other threads, so each push is done under the mutex.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string s) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(s));
    }
};

}  // namespace

TEST(Dispatch, MainQueueRunsAtDrainInSubmissionOrder) {
    Log log;
    Queue::main()->async([&] { log.add("a"); });
    Queue::main()->async([&] { log.add("b"); });
    // async on the main queue runs nothing until drain().
    EXPECT_TRUE(log.entries.empty());
    drain();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"a", "b"}));
}

TEST(Dispatch, SerialQueueKeepsOrderAndSyncSeesEarlierBlocks) {
    auto queue = Queue::serial("test.serial");
    std::vector<int> seen;  // touched only on the queue
    for (int i = 0; i < 100; ++i) {
        queue->async([&seen, i] { seen.push_back(i); });
    }
    std::size_t countInSync = 0;
    // The sync block queues behind all 100 async blocks, so a count of 100 proves they all
    // finished first.
    queue->sync([&] { countInSync = seen.size(); });
    EXPECT_EQ(countInSync, 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

TEST(Dispatch, SyncIsReentrantOnItsOwnQueue) {
    auto queue = Queue::serial("test.reentrant");
    std::vector<std::string> order;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        order.push_back("outer");
        // A nested sync on the same serial queue runs inline instead of waiting for its own outer
        // block.
        queue->sync([&] { order.push_back("inner"); });
        order.push_back("after");
    });
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST(Dispatch, WorkFromABackgroundQueueToMainIsDrained) {
    Log log;
    auto queue = Queue::serial("test.hop");
    queue->async([&] {
        log.add("background");
        Queue::main()->async([&] {
            EXPECT_TRUE(isMainThread());
            log.add("main");
        });
    });
    // drain() also runs work that a background block posts to main, so it waits for that hop.
    drain();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"background", "main"}));
}

TEST(Dispatch, AdvancingTheManualClockRunsDueWorkInDeadlineOrder) {
    Log log;
    const double start = Clock::current().uptime();
    Queue::main()->asyncAfter(2.0, [&] { log.add("2s@" + std::to_string(int(Clock::current().uptime() - start))); });
    Queue::main()->asyncAfter(1.0, [&] { log.add("1s@" + std::to_string(int(Clock::current().uptime() - start))); });
    Queue::global()->asyncAfter(1.5, [&] { Queue::main()->async([&] { log.add("global then main"); }); });
    manualClock().advance(0.5);
    EXPECT_TRUE(log.entries.empty());
    manualClock().advance(5.0);
    // The deadlines 1.0, 1.5 and 2.0 all fall inside the 5.0 advance. The blocks still see elapsed
    // times 1 and 2, so the clock steps to each deadline. The main block posted at 1.5 runs before
    // the 2.0 one. The earlier 0.5 advance ran nothing, and the total is 0.5 + 5.0 = 5.5.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"1s@1", "global then main", "2s@2"}));
    EXPECT_DOUBLE_EQ(Clock::current().uptime() - start, 5.5);
}

TEST(Dispatch, WallTimeMovesWithTheManualClock) {
    const double wall = Clock::current().wallTime();
    manualClock().advance(10.0);
    EXPECT_DOUBLE_EQ(Clock::current().wallTime(), wall + 10.0);
    // Advancing moves wall time too, and setWallTime overrides it outright.
    manualClock().setWallTime(1000.0);
    EXPECT_DOUBLE_EQ(Clock::current().wallTime(), 1000.0);
}

TEST(Dispatch, CancelledWorkItemNeverRuns) {
    bool ran = false;
    auto item = makeWorkItem([&] { ran = true; });
    Queue::main()->asyncAfter(1.0, item);
    // The item is cancelled before its 1.0 deadline, so the later 2.0 advance must neither run it
    // nor mark it run.
    item->cancel();
    manualClock().advance(2.0);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(item->hasRun());
}

TEST(Dispatch, RepeatingTimerTicksWithoutDriftUntilInvalidated) {
    std::vector<double> ticks;
    const double start = Clock::current().uptime();
    auto timer =
        Timer::scheduled(1.0, true, Queue::main(), [&] { ticks.push_back(Clock::current().uptime() - start); });
    manualClock().advance(3.5);
    // Exact ticks of 1.0, 2.0 and 3.0 inside a 3.5 advance show ticks follow the deadlines rather
    // than the moment each callback ran.
    EXPECT_EQ(ticks, (std::vector<double>{1.0, 2.0, 3.0}));
    timer->invalidate();
    manualClock().advance(3.0);
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_FALSE(timer->isValid());
}

TEST(Dispatch, ARepeatingTimerWhoseTicksNoLongerMoveTheTimeStopsWithAWarning) {
    // Far from the clock's origin, adding a second changes nothing (1e22 + 1 == 1e22); near the origin, a tiny
    // interval does the same. Such a timer fired for ever within one advance of the clock.
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg) warnings.push_back(message.toStdString());
        });
    int ticks = 0;
    // A tick this small does not move the time, so the expected result is one run, then a stop
    // with a single warning.
    auto stuck = Timer::scheduled(1e-15, true, Queue::main(), [&] { ++ticks; });
    int steady = 0;
    auto timer = Timer::scheduled(0.05, true, Queue::main(), [&] { ++steady; });
    manualClock().advance(0.1);
    // The old handler is restored before the checks, so later output goes where it went before.
    qInstallMessageHandler(previous);

    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(stuck->isValid());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("repeating timer stopped"), std::string::npos) << warnings[0];
    // Other timers go on.
    EXPECT_EQ(steady, 2);
    EXPECT_TRUE(timer->isValid());
}

TEST(Dispatch, DestroyedTimerStops) {
    int ticks = 0;
    auto timer = Timer::scheduled(1.0, true, Queue::main(), [&] { ++ticks; });
    manualClock().advance(1.0);
    // Dropping the last owner stops the timer, so only the tick at 1.0 counts.
    timer.reset();
    manualClock().advance(5.0);
    EXPECT_EQ(ticks, 1);
}

TEST(Dispatch, OneShotTimerFiresOnce) {
    int ticks = 0;
    auto timer = Timer::scheduled(0.5, false, Queue::main(), [&] { ++ticks; });
    manualClock().advance(3.0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(Dispatch, GroupNotifiesWhenAllHaveLeft) {
    Group group;
    std::atomic<int> done{0};
    bool notified = false;
    for (int i = 0; i < 5; ++i) {
        // Five blocks on the global queue enter the group. notify posts to main only after all
        // have left, so drain() runs it.
        group.async(Queue::global(), [&] { ++done; });
    }
    group.notify(Queue::main(), [&] {
        EXPECT_EQ(done.load(), 5);
        notified = true;
    });
    drain();
    EXPECT_TRUE(notified);
    // With the group now empty, wait(0) succeeds without waiting.
    EXPECT_TRUE(group.wait(0));
}

TEST(Dispatch, SemaphoreSignalledInTime) {
    Semaphore semaphore;
    auto queue = Queue::serial("test.signal");
    queue->async([&] { semaphore.signal(); });
    EXPECT_TRUE(semaphore.wait(3.0));
}

TEST(Dispatch, SemaphoreTimesOutOnTheManualClock) {
    Semaphore semaphore;
    std::atomic<bool> result{true};
    std::thread waiter([&] { result = semaphore.wait(3.0); });
    // Advancing only after the waiter is blocked makes its 3.0 timeout start from the current
    // time. Then 2.9 is not enough and the extra 0.2 passes it, so wait returns false.
    manualClock().waitForBlockedWaiters(1);
    manualClock().advance(2.9);
    manualClock().advance(0.2);
    waiter.join();
    EXPECT_FALSE(result.load());
}

TEST(Dispatch, SyncRunsOnTheCallersThreadAfterEveryEarlierBlock) {
    auto queue = Queue::serial("test.sync-order");
    Semaphore release;
    std::vector<std::string> order;  // touched only while holding the queue
    // This block holds the queue until release is signalled, so the caller's sync has to wait
    // behind it.
    queue->async([&] {
        release.wait();
        order.push_back("earlier");
    });
    std::thread::id ranOn;
    std::thread caller([&] {
        queue->sync([&] {
            ranOn = std::this_thread::get_id();
            EXPECT_TRUE(queue->isCurrent());
            order.push_back("sync");
        });
    });
    const std::thread::id callerId = caller.get_id();
    release.signal();
    caller.join();
    queue->sync([&] { order.push_back("later"); });
    // The sync body ran on the calling thread, yet isCurrent held inside it.
    EXPECT_EQ(ranOn, callerId);
    EXPECT_EQ(order, (std::vector<std::string>{"earlier", "sync", "later"}));
}

TEST(Dispatch, BlocksSubmittedDuringASyncWaitForIt) {
    auto queue = Queue::serial("test.sync-hold");
    std::vector<int> order;
    queue->sync([&] {
        // A block posted during a sync runs only after that sync ends, so 1 comes before 2. The
        // empty sync then waits for it.
        queue->async([&] { order.push_back(2); });
        order.push_back(1);
    });
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Dispatch, NestedSyncBackOntoAnOuterQueueRunsInline) {
    auto outer = Queue::serial("test.outer");
    auto inner = Queue::serial("test.inner");
    std::vector<std::string> order;
    outer->sync([&] {
        inner->sync([&] {
            EXPECT_TRUE(outer->isCurrent());
            EXPECT_TRUE(inner->isCurrent());
            // The outer queue is already held by this thread, so syncing back onto it runs inline
            // instead of deadlocking.
            outer->sync([&] { order.push_back("outer again"); });
        });
    });
    EXPECT_EQ(order, (std::vector<std::string>{"outer again"}));
}

TEST(Queues, AQueueWhoseLastOwnerGoesInsideOneOfItsBlocksFinishesWithoutTouchingIt) {
    // A store's context released by a block on its own queue takes the queue with it, from the queue's thread.
    // The worker then finishes on state of its own (the sanitizer build reports any touch of the gone queue).
    for (int round = 0; round < 20; ++round) {
        auto queue = dispatch::Queue::serial("self-released");
        // The block is submitted through raw because queue itself is moved into the block's
        // capture.
        dispatch::Queue* raw = queue.get();
        std::atomic<bool> ran{false};
        raw->async([owner = std::move(queue), &ran]() mutable {
            owner.reset();
            ran = true;
        });
        // The ran check expects drain() to return only after the self-releasing block has run.
        dispatch::drain();
        EXPECT_TRUE(ran) << round;
    }
}
