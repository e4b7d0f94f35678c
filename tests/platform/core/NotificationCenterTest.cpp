/*
 * Tests the notification center. Observers register for a name with an optional object filter and
 * an optional queue. post calls direct observers at once, in registration order, and queue
 * observers later through their queue. Destroying the returned token removes the observer. The
 * tests also cover changing the observer list from inside a callback, posting from many threads,
 * and a removal that must wait for a callback still running on another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/NotificationCenter.h"
#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

using core::Notification;
using core::NotificationCenter;
using core::ObserverToken;

namespace {

TEST(NotificationCenterTest, DeliversAtOnceInRegistrationOrderWithTheDetails) {
    auto center = NotificationCenter::make();
    std::vector<std::string> log;
    // A null object and queue mean any sender, with the call made on the posting thread during
    // post.
    auto first = center->addObserver("themeColorChange", nullptr, nullptr, [&](const Notification& n) {
        log.push_back("first " + n.userInfo.value("color", ""));
    });
    auto second = center->addObserver("themeColorChange", nullptr, nullptr,
                                      [&](const Notification&) { log.push_back("second"); });
    // Registered under another name, so the expected log never contains its entry.
    auto other = center->addObserver("other", nullptr, nullptr, [&](const Notification&) { log.push_back("other"); });
    center->post("themeColorChange", nullptr, {{"color", "teal"}});
    EXPECT_EQ(log, (std::vector<std::string>{"first teal", "second"}));
}

TEST(NotificationCenterTest, AnObjectFilterTakesOnlyThatObjectsNotifications) {
    auto center = NotificationCenter::make();
    int a = 0;
    int b = 0;
    std::vector<const void*> seen;
    // The filter compares the object pointer, so posts from &b and from no object are skipped.
    auto onlyA = center->addObserver("n", &a, nullptr, [&](const Notification& n) { seen.push_back(n.object); });
    center->post("n", &b);
    center->post("n", nullptr);
    center->post("n", &a);
    EXPECT_EQ(seen, (std::vector<const void*>{&a}));
}

TEST(NotificationCenterTest, DestroyingTheTokenRemovesTheObserver) {
    // The default center is shared beyond this test, so it posts under a name no other test uses,
    // which keeps their observers out.
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    auto token = center.addObserver("plimset.test.removal", nullptr, nullptr, [&](const Notification&) { ++calls; });
    center.post("plimset.test.removal");
    // Destroying the token removes the observer, so the second post reaches no one.
    token.reset();
    center.post("plimset.test.removal");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, ObserversMayRemoveThemselvesAndOthersFromTheirBlock) {
    auto center = NotificationCenter::make();
    std::vector<std::string> log;
    std::unique_ptr<ObserverToken> self;
    std::unique_ptr<ObserverToken> later;
    self = center->addObserver("n", nullptr, nullptr, [&](const Notification&) {
        log.push_back("self");
        // Both tokens are reset during the first post, and later does not run even within that
        // same post. Removal therefore also takes effect for observers not yet called.
        self.reset();
        later.reset();
    });
    later = center->addObserver("n", nullptr, nullptr, [&](const Notification&) { log.push_back("later"); });
    center->post("n");
    center->post("n");
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
}

TEST(NotificationCenterTest, AnObserverAddedFromABlockHearsTheNextPost) {
    auto center = NotificationCenter::make();
    int added = 0;
    std::unique_ptr<ObserverToken> inner;
    auto outer = center->addObserver("n", nullptr, nullptr, [&](const Notification&) {
        if (!inner) {
            // Added during a post, inner misses that post and hears only the next. The null check
            // keeps the second post from adding another observer.
            inner = center->addObserver("n", nullptr, nullptr, [&](const Notification&) { ++added; });
        }
    });
    center->post("n");
    EXPECT_EQ(added, 0);
    center->post("n");
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenterTest, AQueueObserverRunsLaterOnItsQueueUnlessRemovedFirst) {
    auto center = NotificationCenter::make();
    std::vector<std::string> log;
    auto onMain = center->addObserver("n", nullptr, dispatch::Queue::main(), [&](const Notification& n) {
        EXPECT_TRUE(dispatch::isMainThread());
        log.push_back(n.userInfo.value("url", ""));
    });
    center->post("n", nullptr, {{"url", "plimset://spotify?code=1"}});
    // A queue observer is not called during post; its call waits on the main queue until drain
    // runs it.
    EXPECT_TRUE(log.empty());
    dispatch::drain();
    EXPECT_EQ(log, (std::vector<std::string>{"plimset://spotify?code=1"}));

    center->post("n", nullptr, {{"url", "second"}});
    // Removing the observer before drain drops the delivery already queued, so the log keeps one
    // entry.
    onMain.reset();
    dispatch::drain();
    EXPECT_EQ(log.size(), 1u);
}

TEST(NotificationCenterTest, PostsFromManyThreadsAllArrive) {
    auto center = NotificationCenter::make();
    std::atomic<int> direct{0};
    int onMain = 0;
    auto a = center->addObserver("n", nullptr, nullptr, [&](const Notification&) { ++direct; });
    auto b = center->addObserver("n", nullptr, dispatch::Queue::main(), [&](const Notification&) { ++onMain; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Eight threads of 200 posts each make 1600, the count both observers must reach.
                center->post("n", nullptr, {{"i", i}});
            }
        });
    }
    // Observers come and go while the posts arrive.
    for (int i = 0; i < 200; ++i) {
        // passing is destroyed at the end of each iteration, so observers are added and removed
        // while the threads are posting.
        auto passing = center->addObserver("n", nullptr, nullptr, [](const Notification&) {});
    }
    for (auto& thread : threads) {
        thread.join();
    }
    dispatch::drain();
    // direct is atomic because the posting threads call it concurrently. onMain is a plain int
    // since its calls run on the main queue during drain.
    EXPECT_EQ(direct.load(), 1600);
    EXPECT_EQ(onMain, 1600);
}

TEST(NotificationCenterTest, RemovalWaitsForACallRunningOnAnotherThread) {
    auto center = NotificationCenter::make();
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto token = center->addObserver("n", nullptr, nullptr, [&](const Notification&) {
        entered = true;
        while (!release.load()) {
            std::this_thread::yield();
        }
        finished = true;
    });
    // The poster stays inside the callback until release is set, which keeps one call in flight on
    // its thread.
    std::thread poster([&] { center->post("n"); });
    while (!entered.load()) {
        std::this_thread::yield();
    }
    std::thread remover([&] {
        token.reset();
        // finished is true here only if reset returned after the callback ended, which is the
        // waiting the test requires of removal.
        EXPECT_TRUE(finished.load());
    });
    release = true;
    remover.join();
    poster.join();
}

}  // namespace
