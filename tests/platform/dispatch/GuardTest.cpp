/*
 * Checks that a block handed to a dispatch queue or timer together with a Guard runs only while
 * the guarded object still exists. Each Guarded subtype builds a guard from one way of holding an
 * object, and can end that object's life. Each Submission pairs one way of submitting a block with
 * the drain or clock step that lets it run. The first test crosses four object kinds, four
 * submissions and two lives, 32 cases in all. The other tests cover a default guard, a null
 * object, the owner being kept alive during the block, and bind().
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/Clock.h"
#include "dispatch/Guard.h"
#include "dispatch/Queue.h"
#include "dispatch/Timer.h"

using namespace dispatch;

namespace {

// An object whose life a guard follows, made in one of the ways the callers hold their objects.
struct Guarded {
    virtual ~Guarded() = default;
    // The test takes the guard before calling destroy(), so the guard must notice the later
    // destruction through its own link to the object.
    virtual Guard guard() = 0;
    virtual void destroy() = 0;
};

struct GuardedQObject final : Guarded {
    std::unique_ptr<QObject> object = std::make_unique<QObject>();
    Guard guard() override { return object.get(); }
    void destroy() override { object.reset(); }
};

struct GuardedQPointer final : Guarded {
    std::unique_ptr<QObject> object = std::make_unique<QObject>();
    Guard guard() override { return QPointer<QObject>(object.get()); }
    void destroy() override { object.reset(); }
};

struct GuardedWeakPointer final : Guarded {
    std::shared_ptr<int> owner = std::make_shared<int>(1);
    // Resetting the only shared_ptr expires the weak_ptr that the guard was built from.
    Guard guard() override { return std::weak_ptr<int>(owner); }
    void destroy() override { owner.reset(); }
};

struct GuardedSharedPointer final : Guarded {
    std::shared_ptr<std::string> owner = std::make_shared<std::string>("owner");
    Guard guard() override { return owner; }  // held weakly by the guard
    // Only this member keeps the string alive, so resetting it is what makes the "died" case skip
    // the block.
    void destroy() override { owner.reset(); }
};

// How the block is handed to a queue, and how the test then lets it run.
struct Submission {
    const char* name;
    std::function<void(Guard, std::function<void()>)> submit;
    // Does just enough to reach the submission's delay, for example advancing 1.0 s for an
    // asyncAfter of 1.0.
    std::function<void()> letRun;
};

TEST(DispatchGuard, TheBlockRunsWhileItsObjectLivesAndIsSkippedOnceItIsGone) {
    const std::function<std::unique_ptr<Guarded>()> kinds[] = {
        [] { return std::make_unique<GuardedQObject>(); },
        [] { return std::make_unique<GuardedQPointer>(); },
        [] { return std::make_unique<GuardedWeakPointer>(); },
        [] { return std::make_unique<GuardedSharedPointer>(); },
    };
    const char* kindNames[] = {"QObject*", "QPointer", "weak_ptr", "shared_ptr"};
    const QueuePtr serial = Queue::serial("test.guard");
    // Declared outside the submission so the Timer returned by Timer::scheduled lives on until
    // letRun reaches its 2.0 s delay.
    std::unique_ptr<Timer> timer;
    const Submission submissions[] = {
        {"main async", [](Guard g, std::function<void()> b) { Queue::main()->async(std::move(g), std::move(b)); },
         [] { drain(); }},
        {"main asyncAfter",
         [](Guard g, std::function<void()> b) { Queue::main()->asyncAfter(1.0, std::move(g), std::move(b)); },
         [] { manualClock().advance(1.0); }},
        {"serial asyncAfter",
         [serial](Guard g, std::function<void()> b) { serial->asyncAfter(0.5, std::move(g), std::move(b)); },
         [] { manualClock().advance(0.5); }},
        {"main timer",
         [&timer](Guard g, std::function<void()> b) {
             timer = Timer::scheduled(2.0, false, Queue::main(), std::move(g), std::move(b));
         },
         [] { manualClock().advance(2.0); }},
    };
    const struct {
        bool diesBeforeItRuns;
        // 1 when the object outlives the run, 0 when destroy() comes between submit and letRun.
        int expectedRuns;
    } lives[] = {{false, 1}, {true, 0}};

    // 4 kinds × 4 submissions × 2 lives = 32 cases, each with its own object.
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        for (const Submission& submission : submissions) {
            for (const auto& life : lives) {
                const auto guarded = kinds[k]();
                // Atomic because the serial queue may run the block on a thread other than the
                // test's.
                std::atomic<int> runs{0};
                submission.submit(guarded->guard(), [&runs] { ++runs; });
                // Even a plain async on the main queue must not run at submit time, or the "died"
                // case could not be tested.
                EXPECT_EQ(runs.load(), 0);
                // The object goes after submission and before the run, so the guard has to be
                // checked when the block runs.
                if (life.diesBeforeItRuns) guarded->destroy();
                submission.letRun();
                EXPECT_EQ(runs.load(), life.expectedRuns)
                    << kindNames[k] << ", " << submission.name << (life.diesBeforeItRuns ? ", died" : ", alive");
            }
        }
    }
}

TEST(DispatchGuard, ADefaultGuardAlwaysRunsAndANullObjectNever) {
    int runs = 0;
    Queue::main()->async(Guard(), [&] { ++runs; });
    // A run here would add 10, so a total of exactly 1 shows that only the default-guard block
    // ran.
    Queue::main()->async(static_cast<const QObject*>(nullptr), [&] { runs += 10; });
    drain();
    EXPECT_EQ(runs, 1);
}

TEST(DispatchGuard, ASharedOwnerIsHeldForTheLengthOfTheBlock) {
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owner;
    bool aliveAtTheEnd = false;
    // The guard is built from a weak_ptr, so any strong hold during the block can only come from
    // the guard itself.
    const Guard guard = std::weak_ptr<int>(owner);
    Queue::main()->async(guard, [&] {
        owner.reset();  // the last outside reference goes while the block runs
        // The test's own shared_ptr is already gone at this point, so a live watch means the guard
        // is holding the int while the block runs.
        aliveAtTheEnd = !watch.expired();
    });
    drain();
    EXPECT_TRUE(aliveAtTheEnd);
    // Once the block ends nothing holds the int, even though the guard variable still exists.
    EXPECT_TRUE(watch.expired());
}

TEST(DispatchGuard, BindMakesAGuardedBlockForAnyCaller) {
    auto object = std::make_unique<QObject>();
    int runs = 0;
    // bind yields a plain std::function that checks the guard on each call: the first call runs,
    // and the call after object.reset() is skipped.
    const std::function<void()> block = Guard(object.get()).bind([&] { ++runs; });
    block();
    object.reset();
    block();
    EXPECT_EQ(runs, 1);
}

}  // namespace
