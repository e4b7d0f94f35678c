/*
 * Tests HealthKitWorkoutManager's two ways of writing a workout into the health store. On the live
 * path, startWorkout begins a builder and endWorkout adds the energy samples and finishes it. The
 * one-pass save writes a whole HealthWorkoutSamples at once, unless the live path has already
 * written it or is still finishing it. The fixture installs a recording analytics sink so failed
 * steps can be read back as healthKitError events. It opens a real store whose prompt answers
 * permission requests, and collects start dates through the manager's callback. Store work is
 * queued, so actions are followed by dispatch::drain before their results are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AnsweringPrompt.h"
#include "TestEnvironment.h"
#include "core/Analytics.h"
#include "dispatch/Clock.h"
#include "health/HealthKitSetupAssistant.h"
#include "health/HealthKitWorkoutManager.h"

namespace {

using core::Date;
using health::HealthKitWorkoutManager;
using healthstore::ObjectType;

const Date kStart = Date::fromSecondsSince2001(700'000'000);

// Three sets of 10, 1 and 0 push-ups with complete body data: the empty set has no span and gives no sample,
// the one-push-up set 0 kcal from its push-up to itself.
HealthWorkoutSamples threeSets() {
    // Only start, end and energy are filled. The first energy sample spans 20 seconds with 4.2,
    // and the second starts and ends at 100 seconds with 0.
    HealthWorkoutSamples workout;
    workout.start = kStart;
    workout.end = kStart.addingSeconds(300);
    workout.energy = {{kStart, kStart.addingSeconds(20), 4.2},
                      {kStart.addingSeconds(100), kStart.addingSeconds(100), 0}};
    return workout;
}

class HealthKitWorkoutManagerTest : public ::testing::Test {
protected:
    HealthKitWorkoutManagerTest() {
        // The shared analytics sink is replaced for the test's lifetime, and the previous one is
        // kept so it can be put back.
        previousSink = core::Analytics::shared().setSink(analytics);
        store = *healthstore::Store::open(folder.path() / "health.sqlite", "Plimset Pro");
        store->setPermissionPrompt(prompt);
        // The callback collects each start date the manager passes it; the tests expect it only
        // after a live start succeeds.
        manager = std::make_shared<HealthKitWorkoutManager>(store, core::Analytics::shared(),
                                                            [this](Date start) { watchStarts.push_back(start); });
    }
    ~HealthKitWorkoutManagerTest() override {
        // Queued work is drained first so late failure events reach the recording sink before the
        // old sink returns.
        dispatch::drain();
        core::Analytics::shared().setSink(previousSink);
    }

    // Sets which share types the prompt allows, then asks for the share types so that later writes
    // see that answer; an empty set means refusing.
    void answer(healthstore::TypeSet share) {
        prompt->setAnswer(healthstore::PermissionAnswer{std::move(share), {}});
        store->requestAuthorization(health::HealthKitSetupAssistant::shareTypes(), {}, [](bool, auto) {});
        dispatch::drain();
    }

    // All workouts in the store, from every source.
    std::vector<healthstore::Workout> workouts() { return *store->allWorkouts(); }

    // The info parameter of each healthKitError event in order, or - for an event that has none.
    std::vector<std::string> errorSteps() {
        std::vector<std::string> steps;
        for (const auto& event : analytics->events("healthKitError")) {
            steps.push_back(event.parameters.value("info", std::string("-")));
        }
        return steps;
    }

    plimset::test::TemporaryFolder folder{"healthwriter"};
    std::shared_ptr<core::RecordingAnalyticsSink> analytics = std::make_shared<core::RecordingAnalyticsSink>();
    std::shared_ptr<core::AnalyticsSink> previousSink;
    std::shared_ptr<plimset::test::AnsweringPrompt> prompt = std::make_shared<plimset::test::AnsweringPrompt>();
    std::shared_ptr<healthstore::Store> store;
    std::shared_ptr<HealthKitWorkoutManager> manager;
    std::vector<Date> watchStarts;
};

// The start reaches the callback once the queue runs. The end then writes one workout from kStart
// to kStart + 300 s with one energy sample per energy entry.
TEST_F(HealthKitWorkoutManagerTest, TheLiveWorkoutRunsFromTheFirstPushUpToTheEndWithOneSamplePerSet) {
    answer({ObjectType::workout, ObjectType::activeEnergyBurned});
    manager->startWorkout(kStart);
    dispatch::drain();
    EXPECT_EQ(watchStarts, std::vector<Date>{kStart});
    manager->endWorkout(threeSets());
    dispatch::drain();

    const auto written = workouts();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].start, kStart);
    EXPECT_EQ(written[0].end, kStart.addingSeconds(300));
    EXPECT_EQ(written[0].activityType, 20);
    const auto samples = *store->samplesOfWorkout(written[0].id);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_DOUBLE_EQ(samples[0].quantity.value, 4.2);
    EXPECT_EQ(samples[0].end, kStart.addingSeconds(20));
    // The zero-energy sample is written with its zero span rather than dropped.
    EXPECT_EQ(samples[1].quantity.value, 0);
    EXPECT_EQ(samples[1].start, samples[1].end);
    EXPECT_TRUE(errorSteps().empty());
}

TEST_F(HealthKitWorkoutManagerTest, EndingWithoutANewLiveWorkoutDoesNothing) {
    answer({ObjectType::workout, ObjectType::activeEnergyBurned});
    manager->endWorkout(threeSets());  // nothing was ever started in this process
    dispatch::drain();
    EXPECT_TRUE(workouts().empty());

    // A start and two ends with no drain between them; only the first end uses the builder.
    manager->startWorkout(kStart);
    manager->endWorkout(threeSets());
    manager->endWorkout(threeSets());  // the builder already went with the first end
    dispatch::drain();
    EXPECT_EQ(workouts().size(), 1u);
    EXPECT_TRUE(errorSteps().empty());
}

// With writing refused, each live step fails and is logged under its own name in call order, and a
// failure does not stop the later steps. The callback never fires when the start fails.
TEST_F(HealthKitWorkoutManagerTest, EveryFailedLiveStepIsLoggedAndTheNextStillRuns) {
    answer({});  // "Don't Allow"
    manager->startWorkout(kStart);
    manager->endWorkout(threeSets());
    dispatch::drain();
    EXPECT_EQ(errorSteps(), (std::vector<std::string>{"HKWorkoutBuilder.beginCollection", "builder.addSamples",
                                                      "builder.endCollectionError", "builder.finishWorkoutError"}));
    EXPECT_TRUE(watchStarts.empty());
    EXPECT_TRUE(workouts().empty());
}

TEST_F(HealthKitWorkoutManagerTest, TheOnePassSaveWritesOnceAndLeavesLiveWorkoutsToTheLivePath) {
    answer({ObjectType::workout, ObjectType::activeEnergyBurned});
    const auto save = [&](const HealthWorkoutSamples& workout) {
        std::optional<std::pair<bool, std::optional<core::Error>>> outcome;
        manager->save(workout, [&](bool success, std::optional<core::Error> error) { outcome = {success, error}; });
        dispatch::drain();
        return outcome;
    };

    // Written live, then the first summary's save: still one workout with its two samples.
    manager->startWorkout(kStart);
    manager->endWorkout(threeSets());
    // Saving the same workout right after a live end reports success without writing a second
    // copy.
    const auto live = save(threeSets());
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->first);
    ASSERT_EQ(workouts().size(), 1u);
    EXPECT_EQ(store->samplesOfWorkout(workouts()[0].id)->size(), 2u);

    // A workout the live path never saw is written in one pass; saving it again writes nothing more.
    HealthWorkoutSamples later = threeSets();
    later.start = kStart.addingSeconds(3600);
    later.end = kStart.addingSeconds(3900);
    later.energy = {{later.start, later.start.addingSeconds(30), 5.0}};
    EXPECT_TRUE(save(later)->first);
    // A second save of the same workout still reports success but adds nothing.
    EXPECT_TRUE(save(later)->first);
    const auto written = workouts();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].start, later.start);
    EXPECT_EQ(store->samplesOfWorkout(written[1].id)->size(), 1u);
    EXPECT_TRUE(errorSteps().empty());  // the one-pass save logs nothing itself
}

// The one-pass save answers true only when the workout is in the records: a live path that merely began, or that
// failed, does not count as written.
TEST_F(HealthKitWorkoutManagerTest, TheOnePassSaveReportsOnlyWhatWasWritten) {
    struct Case {
        const char* what;
        std::function<HealthWorkoutSamples()> run;  // before the save; the workout to save
        bool success;
        std::size_t workouts;  // in the records afterwards
        std::size_t samples;   // of the first of them
    };
    const std::vector<Case> cases = {
        {"begun live, never ended: written in one pass",
         [&] {
             manager->startWorkout(kStart);
             dispatch::drain();
             return threeSets();
         },
         true, 1, 2},
        {"ended live and still finishing: the live path's outcome",
         [&] {
             manager->startWorkout(kStart);
             manager->endWorkout(threeSets());
             // No drain here, so the save is issued while the live finish is still queued and must
             // report that finish's outcome.
             return threeSets();
         },
         true, 1, 2},
        {"the live path failed: the save fails too and says why",
         [&] {
             HealthWorkoutSamples backwards = threeSets();
             // Ending before the start makes the live path fail, and the save must report that
             // failure.
             backwards.end = kStart.addingSeconds(-60);  // ends before it starts
             manager->startWorkout(kStart);
             manager->endWorkout(backwards);
             dispatch::drain();
             return backwards;
         },
         false, 0, 0},
        {"a sample the records refuse: nothing written rather than a workout without its energy",
         [&] {
             HealthWorkoutSamples bad = threeSets();
             // This sample ends before it starts. The records refuse it, and the save writes no
             // workout at all rather than one without it.
             bad.energy.push_back({kStart.addingSeconds(50), kStart.addingSeconds(40), 1.0});
             return bad;
         },
         false, 0, 0},
    };
    // Each case starts from an empty store and a fresh manager built without the callback, with
    // permission answered again.
    for (const auto& c : cases) {
        for (const auto& w : workouts()) {
            // deleteWorkout is keyed by start time; the last test shows it removes only this app's
            // workouts at that exact start.
            manager->deleteWorkout(w.start);
        }
        dispatch::drain();
        manager = std::make_shared<HealthKitWorkoutManager>(store, core::Analytics::shared());
        answer({ObjectType::workout, ObjectType::activeEnergyBurned});
        const auto workout = c.run();
        std::optional<std::pair<bool, std::optional<core::Error>>> outcome;
        manager->save(workout, [&](bool success, std::optional<core::Error> error) { outcome = {success, error}; });
        dispatch::drain();
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(outcome->first, c.success) << c.what;
        // An error comes with every failure and never with a success.
        EXPECT_EQ(outcome->second.has_value(), !c.success) << c.what;
        const auto written = workouts();
        ASSERT_EQ(written.size(), c.workouts) << c.what;
        if (!written.empty()) {
            EXPECT_EQ(store->samplesOfWorkout(written[0].id)->size(), c.samples) << c.what;
        }
        // A live end after the save writes nothing more.
        manager->endWorkout(workout);
        dispatch::drain();
        EXPECT_EQ(workouts().size(), c.workouts) << c.what;
    }
}

// With writing denied, the one-pass save fails with the store's kNotAuthorized code and writes
// nothing.
TEST_F(HealthKitWorkoutManagerTest, SavingAfterWritingWasDeniedAnswersFalseWithTheFinishingError) {
    answer({});
    std::optional<core::Error> failure;
    bool succeeded = true;
    manager->save(threeSets(), [&](bool success, std::optional<core::Error> error) {
        succeeded = success;
        failure = error;
    });
    dispatch::drain();
    EXPECT_FALSE(succeeded);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, healthstore::Store::kNotAuthorized);
    EXPECT_TRUE(workouts().empty());
}

TEST_F(HealthKitWorkoutManagerTest, DeleteRemovesOnlyThisAppsWorkoutsThatStartExactlyThen) {
    answer({ObjectType::workout, ObjectType::activeEnergyBurned});
    // A second source opens the same database file, is allowed to write workouts and writes its
    // own workout at kStart through a builder. This manager saves one workout at kStart and one a
    // second later.
    auto other = *healthstore::Store::open(folder.path() / "health.sqlite", "Other App");
    other->setPermissionPrompt(
        std::make_shared<plimset::test::AnsweringPrompt>(healthstore::PermissionAnswer{{ObjectType::workout}, {}}));
    other->requestAuthorization({ObjectType::workout}, {}, [](bool, auto) {});
    dispatch::drain();
    auto foreign = other->makeWorkoutBuilder(20, "watch");
    foreign->beginCollection(kStart, [](bool, auto) {});
    foreign->endCollection(kStart.addingSeconds(60), [](bool, auto) {});
    foreign->finishWorkout([](auto, auto) {});
    HealthWorkoutSamples nextSecond = threeSets();
    nextSecond.start = kStart.addingSeconds(1);
    for (const auto& workout : {threeSets(), nextSecond}) manager->save(workout, [](bool, auto) {});
    dispatch::drain();
    ASSERT_EQ(workouts().size(), 3u);

    // failure starts out holding an error, so a completion with no error shows up as a change.
    std::optional<core::Error> failure{core::Error()};
    manager->deleteWorkout(kStart, [&](std::optional<core::Error> error) { failure = error; });
    dispatch::drain();
    EXPECT_FALSE(failure);
    std::vector<std::pair<std::string, double>> left;
    for (const auto& workout : workouts()) left.emplace_back(workout.source, workout.start.secondsSince(kStart));
    // Left are the other source's workout at kStart and this app's workout one second later.
    EXPECT_EQ(left, (std::vector<std::pair<std::string, double>>{{"Other App", 0}, {"Plimset Pro", 1}}));
}

}  // namespace
