// The main queue with an application object: its blocks are posted events, delivered in posting order among
// Qt's own posted events (deferred deletions, queued signals), on the manual clock as in the running app.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

using namespace dispatch;

namespace {

// What a scenario saw, in order.
using Log = std::vector<std::string>;

struct Scenario {
    const char* name;
    // Posts work (never runs it); `log` records what runs, `object` is a fresh object the scenario may delete.
    std::function<void(Log& log, QObject* object)> post;
    Log expected;
};

TEST(DispatchEventOrder, MainQueueBlocksAndDeferredDeletionsRunInPostingOrder) {
    const std::vector<Scenario> scenarios = {
        // A screen closes itself, then queues work guarded by its own life: the work finds it gone, as a person
        // would see it.
        {"deletion posted before a guarded block",
         [](Log& log, QObject* object) {
             object->deleteLater();
             Queue::main()->async(object, [&log] { log.push_back("guarded block"); });
             Queue::main()->async([&log] { log.push_back("plain block"); });
         },
         {"plain block"}},
        {"guarded block posted before the deletion",
         [](Log& log, QObject* object) {
             Queue::main()->async(object, [&log] { log.push_back("guarded block"); });
             object->deleteLater();
         },
         {"guarded block"}},
        // Inside a block, the same holds one level down: the deletion posted there comes before a block posted
        // after it.
        {"deletion and guarded block posted from a block",
         [](Log& log, QObject* object) {
             QPointer<QObject> target(object);
             Queue::main()->async([&log, target] {
                 log.push_back("outer");
                 if (target) target->deleteLater();
                 Queue::main()->async(target, [&log] { log.push_back("guarded inner"); });
                 Queue::main()->async([&log] { log.push_back("inner"); });
             });
         },
         {"outer", "inner"}},
        // Queued signals and main-queue blocks share one queue and one order.
        {"queued calls and blocks interleave",
         [](Log& log, QObject* object) {
             QMetaObject::invokeMethod(
                 object, [&log] { log.push_back("queued call 1"); }, Qt::QueuedConnection);
             Queue::main()->async([&log] { log.push_back("block 1"); });
             QMetaObject::invokeMethod(
                 object, [&log] { log.push_back("queued call 2"); }, Qt::QueuedConnection);
             Queue::main()->async([&log] { log.push_back("block 2"); });
         },
         {"queued call 1", "block 1", "queued call 2", "block 2"}},
        // A chain of work, each step posting the next, is run to its end by one drain.
        {"a chain runs to its end",
         [](Log& log, QObject*) {
             Queue::main()->async([&log] {
                 log.push_back("1");
                 QTimer::singleShot(0, [&log] {
                     log.push_back("2");
                     Queue::main()->async([&log] { log.push_back("3"); });
                 });
             });
         },
         {"1", "2", "3"}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Log log;
        auto* object = new QObject;
        const QPointer<QObject> watch(object);
        scenario.post(log, object);
        EXPECT_TRUE(log.empty()) << "nothing runs before the drain";
        drain();
        EXPECT_EQ(log, scenario.expected);
        delete watch.data();
    }
}

TEST(DispatchEventOrder, DrainWaitsForBackgroundWorkThatHandsBackToMain) {
    std::vector<int> seen;
    std::atomic<bool> syncDone{false};
    Queue::global()->async([&] {
        Queue::main()->async([&] { seen.push_back(1); });
        // A background block that waits for the main thread while the main thread drains.
        Queue::main()->sync([&] { seen.push_back(2); });
        syncDone = true;
        Queue::main()->async([&] { seen.push_back(3); });
    });
    drain();
    EXPECT_TRUE(syncDone.load());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchEventOrder, DrainingDoesNotMoveTheManualClock) {
    const double before = manualClock().uptime();
    bool ran = false;
    Queue::main()->asyncAfter(0.5, [&] { ran = true; });
    drain();
    EXPECT_FALSE(ran);
    EXPECT_EQ(manualClock().uptime(), before);
    manualClock().advance(0.5);
    EXPECT_TRUE(ran);
}

}  // namespace
