// The context's private queue: order, waiting, re-entrancy, and the thread-safe change flag.
#include <atomic>
#include <thread>

#include "StoreTestModel.h"
#include "dispatch/Semaphore.h"

namespace storetest {
namespace {

using ContextQueueTest = StoreFixture;

// performAndWait returns only after all 200 earlier queued blocks have run, so order holds 0
// through 200 with no gaps.
TEST_F(ContextQueueTest, BlocksRunInSubmissionOrderAndPerformAndWaitAfterEveryEarlierBlock) {
    std::vector<int> order;  // touched only on the context's queue
    for (int i = 0; i < 200; ++i) {
        context->perform([&order, i] { order.push_back(i); });
    }
    context->performAndWait([&] { order.push_back(200); });
    ASSERT_EQ(order.size(), 201u);
    for (int i = 0; i <= 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

// From inside a block, perform appends behind the running block, while performAndWait runs inline.
// Queuing it behind the current block would deadlock.
TEST_F(ContextQueueTest, PerformAndWaitOnTheQueueRunsAtOnceAndPerformFromTheQueueRunsLater) {
    std::vector<std::string> steps;
    dispatch::Semaphore done;
    context->perform([&] {
        steps.push_back("outer");
        context->perform([&] {
            steps.push_back("queued");
            done.signal();
        });
        context->performAndWait([&] { steps.push_back("nested"); });  // would deadlock if it queued
        steps.push_back("outer end");
    });
    // The queued block runs only after the outer one ends, so the test waits for its signal before
    // reading steps.
    done.wait();
    EXPECT_EQ(steps, (std::vector<std::string>{"outer", "nested", "outer end", "queued"}));
    // isCurrent is false on the test thread and true inside a block the context runs.
    EXPECT_FALSE(context->isCurrent());
    context->performAndWait([&] { EXPECT_TRUE(context->isCurrent()); });
}

TEST_F(ContextQueueTest, HasChangesIsReadableFromAnyThread) {
    EXPECT_FALSE(context->hasChanges());
    dispatch::Semaphore inserted;
    context->perform([&] {
        author(*context, "A");
        inserted.signal();
    });
    inserted.wait();
    std::atomic<bool> seen{false};
    // Reads the flag directly from a plain thread, without going through the context's queue.
    std::thread reader([&] { seen = context->hasChanges(); });
    reader.join();
    EXPECT_TRUE(seen);
    // Saving clears the flag, which the test thread then reads again.
    run([](store::Context& c) { ASSERT_TRUE(c.save()); });
    EXPECT_FALSE(context->hasChanges());
}

// Four threads each add 25 authors through performAndWait; serialized, all 100 reach both the
// context and, after saving, the file.
TEST_F(ContextQueueTest, WorkFromManyThreadsIsSerialized) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                context->performAndWait([&] { author(*context, "T" + std::to_string(t) + "-" + std::to_string(i)); });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    run([&](store::Context& c) {
        EXPECT_EQ(fetch(store::FetchRequest("Author")).size(), 100u);
        ASSERT_TRUE(c.save());
    });
    EXPECT_EQ(countRows(file(), "Author"), 100);
}

// Synchronous blocks run on their callers' threads and queued ones on the worker: the one database connection
// passes between them, one block at a time, and a nested synchronous block still runs at once.
TEST_F(ContextQueueTest, FetchesAndSavesFromCallersThreadsAndTheWorkerTakeTurns) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    // Each round saves, fetches and checks that a nested performAndWait runs inline. failures is
    // atomic because rounds run on callers' threads and on the worker.
    const auto round = [&](const std::string& name) {
        author(*context, name);
        if (!context->save()) ++failures;
        auto found = context->fetch(store::FetchRequest("Author"));
        if (!found) ++failures;
        bool nestedOnQueue = false;
        context->performAndWait([&] { nestedOnQueue = context->isCurrent(); });
        if (!nestedOnQueue) ++failures;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                context->perform([&, t, i] { round("queued " + std::to_string(t) + "-" + std::to_string(i)); });
                context->performAndWait([&, t, i] { round("waited " + std::to_string(t) + "-" + std::to_string(i)); });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // An empty synchronous block waits for the last queued rounds, so the file then holds 2 × 4 ×
    // 20 = 160 authors.
    context->performAndWait([] {});
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(countRows(file(), "Author"), 2 * kThreads * kRounds);
}

}  // namespace
}  // namespace storetest
