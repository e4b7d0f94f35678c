// The running workout: counting, sets, rests, the end of a workout with its companions, quitting, restoring.
#include <limits>

#include "WorkoutStoreFixture.h"
#include "dispatch/Clock.h"
#include "model/Goal.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Rest.h"
#include "model/Workout.h"
#include "model/WorkoutType.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "session/WorkoutRestoreService.h"

using core::Date;
using Type = Preferences::PreferenceType;

namespace {

// Tests that compare literal timestamps, such as the snapshot JSON, use fixed dates from this.
// Extreme values such as at(-1e10) and at(1e15) build dates that a restore must refuse.
Date at(double secondsSince2001) { return Date::fromSecondsSince2001(secondsSince2001); }
Date now() { return Date::now(); }

}  // namespace

// Adds nothing of its own: each test uses workouts, stack, fakes, run, openStore and storedCount
// from WorkoutStoreFixture.
class WorkoutSessionTest : public WorkoutStoreFixture {};

TEST_F(WorkoutSessionTest, PushUpsMakeTheWorkoutAndItsSetsAndNothingIsSavedWhileCounting) {
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    const Date start = now();
    run([&] {
        workouts->addPushUp(start, 30.5f, 12.0f);
        workouts->addPushUp(start.addingSeconds(2), 31.0f, std::nullopt);  // one height alone is not kept
        // Closing the set here makes the push-up at +30 open a second set, so the workout has two
        // sets: the first holds 2 push-ups and the open one holds 1.
        workouts->finishSet();
        workouts->addPushUp(start.addingSeconds(30));
        ASSERT_TRUE(workouts->currentWorkout());
        EXPECT_EQ(workouts->currentWorkout()->start(), start);
        EXPECT_EQ(workouts->currentWorkout()->workoutType(), "openGoal");
        ASSERT_EQ(workouts->setsThisWorkout().size(), 2u);
        EXPECT_EQ(workouts->setsThisWorkout()[0]->pushUps().size(), 2u);
        EXPECT_EQ(workouts->setsThisWorkout()[1]->workout(), workouts->currentWorkout());
        EXPECT_EQ(workouts->pushUpsThisSet().size(), 1u);
        // While it is being counted, the running workout does not appear in workouts().
        EXPECT_TRUE(workouts->workouts().empty());
    });
    EXPECT_TRUE(workouts->hasCurrentWorkout());
    EXPECT_EQ(workouts->setCountThisWorkout(), 2);
    EXPECT_EQ(workouts->pushUpCountThisWorkout(), 3);
    EXPECT_EQ(fakes.health->started(), std::vector<Date>{start});  // exactly one live workout, at the first push-up
    // Counting writes nothing to the file. Push-ups reach the store only when the workout ends.
    EXPECT_EQ(storedCount("PushUp"), 0u);
}

TEST_F(WorkoutSessionTest, EndingAWorkoutAttachesEverythingSavesAndTellsTheCompanions) {
    fakes.health->setStatus(HealthKitSetupAssistant::sharingAuthorized);
    fakes.body->set(BodyMeasurements{now().addingSeconds(-30.5 * 365.25 * 86400), 160, Sex::male, 66});
    Preferences::shared().setInteger(20, Type::dailyGoal);
    Preferences::shared().setInteger(75, Type::weeklyGoal);
    // Both goals lie outside the 32-bit range. The checks below expect -5e9 to be kept as
    // INT32_MIN and 9e9 as INT32_MAX.
    Preferences::shared().setInteger(-5'000'000'000LL, Type::monthlyGoal);
    Preferences::shared().setInteger(9'000'000'000LL, Type::yearlyGoal);
    const Date start = now();
    run([&] {
        // A finished workout earlier today counts towards today's total.
        ASSERT_TRUE(workouts->insertWithPushUps(start.addingSeconds(-3600), WorkoutType::manualEntry, 10));
        workouts->addPushUp(start);
        workouts->addPushUp(start.addingSeconds(30));
        workouts->finishSet();
        // A rest that is started and ended between the two sets is stored as the workout's single
        // rest.
        workouts->startRest(start.addingSeconds(31));
        workouts->endRest();
        workouts->addPushUp(start.addingSeconds(90));
    });
    // The log is cleared here so that it records only the calls made by ending the workout, in the
    // order they happen.
    fakes.log->clear();
    bool completed = false;
    workouts->endWorkout(start.addingSeconds(100), [&](bool saved) { completed = saved; });
    dispatch::drain();
    EXPECT_TRUE(completed);
    EXPECT_EQ(fakes.log->entries(), (std::vector<std::string>{"health.endWorkout", "watch.updateApplicationContext",
                                                              "widget.reloadAllTimelines"}));
    const std::vector<HealthWorkoutSamples> ended = fakes.health->ended();
    ASSERT_EQ(ended.size(), 1u);
    const HealthWorkoutSamples& samples = ended[0];
    EXPECT_EQ(samples.start, start);
    EXPECT_EQ(samples.end, start.addingSeconds(100));
    ASSERT_EQ(samples.energy.size(), 2u);
    EXPECT_NEAR(samples.energy[0].kilocalories, 1697.0 / 1440 * 6.91 * 0.5, 1e-9);
    EXPECT_EQ(samples.energy[1].kilocalories, 0);  // one push-up: no span
    ASSERT_EQ(fakes.watch->contexts().size(), 1u);
    // The watch is sent today's total: 10 push-ups from the manual entry an hour earlier plus the
    // 3 counted now gives 13.
    EXPECT_EQ(fakes.watch->contexts()[0].pushUps, 13);
    EXPECT_FALSE(workouts->hasCurrentWorkout());

    // The store is reopened so that the checks below read what was written to the file, not what
    // is still in memory.
    openStore();  // what was saved, as the next launch sees it
    run([&] {
        ASSERT_EQ(workouts->workouts().size(), 2u);
        const auto& workout = workouts->workouts().back();
        EXPECT_EQ(workout->end(), start.addingSeconds(100));
        EXPECT_EQ(workout->sets().size(), 2u);
        ASSERT_EQ(workout->rests().size(), 1u);
        ASSERT_TRUE(workout->goals());
        EXPECT_EQ(workout->goals()->dailyGoal(), 20);
        EXPECT_EQ(workout->goals()->weeklyGoal(), 75);
        EXPECT_EQ(workout->goals()->monthlyGoal(), std::numeric_limits<std::int32_t>::min());
        EXPECT_EQ(workout->goals()->yearlyGoal(), std::numeric_limits<std::int32_t>::max());
        // back() is taken as the workout just ended, and lastWorkout() must return that same
        // object.
        EXPECT_EQ(workouts->lastWorkout(), workout);
    });
}

// None of these statuses is sharingAuthorized, so no live health workout starts or ends. Each of
// the three endings still updates the watch.
TEST_F(WorkoutSessionTest, WithoutHealthSharingOrWithoutAWorkoutTheCompanionsHearLess) {
    for (const int status : {HealthKitSetupAssistant::unavailable, HealthKitSetupAssistant::denied,
                             HealthKitSetupAssistant::notDetermined}) {
        fakes.health->setStatus(status);
        run([&] { workouts->addPushUp(now()); });
        workouts->endWorkout(now());
        dispatch::drain();
    }
    EXPECT_TRUE(fakes.health->started().empty());
    EXPECT_TRUE(fakes.health->ended().empty());
    EXPECT_EQ(fakes.watch->contexts().size(), 3u);

    // No workout running: only the completion.
    fakes.log->clear();
    bool completed = false;
    workouts->endWorkout(now(), [&](bool saved) { completed = saved; });
    dispatch::drain();
    EXPECT_TRUE(completed);
    // With nothing running, no health, watch or widget call is made, yet the completion still
    // reports a successful save.
    EXPECT_TRUE(fakes.log->entries().empty());
}

// The widget shows today's push-ups: whatever adds finished workouts reloads it once, as ending one does, and an
// entry that is refused adds nothing and reloads nothing.
TEST_F(WorkoutSessionTest, FinishedWorkoutsAddedByEntryOrRestoreReloadTheWidgetsOnce) {
    const Date day = now().addingSeconds(-3600);
    // Each insert returns true when the call behaved as its case expects, which is either an
    // accepted entry or a refused one. The reloads field gives how many widget reloads that should
    // cause.
    const struct {
        const char* name;
        std::function<bool(WorkoutContext&)> insert;
        int reloads;
    } cases[] = {
        {"manual entry",
         [&](WorkoutContext& w) { return bool(w.insertWithPushUps(day, WorkoutType::manualEntry, 25)); }, 1},
        {"entry in sets",
         [&](WorkoutContext& w) {
             return bool(w.insertWithPushUps(WorkoutEntry{day.addingSeconds(1), 12, 3}, WorkoutType::openGoal));
         },
         1},
        {"restored batch",
         [&](WorkoutContext& w) {
             const std::vector<WorkoutEntry> entries{{day.addingSeconds(2), 4, 1}, {day.addingSeconds(3), 6, 1}};
             // The batch form returns the entries it refused, so an empty result means both
             // entries were stored.
             return w.insertWithPushUps(entries, WorkoutType::serverRestoredBackup).empty();
         },
         1},
        {"refused count", [&](WorkoutContext& w) { return !w.insertWithPushUps(day, WorkoutType::manualEntry, 0); }, 0},
        {"batch of refused entries",
         [&](WorkoutContext& w) {
             // An entry with -1 push-ups comes back as the single refused entry.
             return w.insertWithPushUps(std::vector<WorkoutEntry>{{day, -1, 1}}, WorkoutType::serverRestoredBackup)
                        .size() == 1;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.log->clear();
        // The fake's reload count keeps growing across all the cases, so each case is checked by
        // the difference from before.
        const int before = fakes.widgets->reloads();
        bool asExpected = false;
        run([&] { asExpected = c.insert(*workouts); });
        // Draining after the insert lets any queued reload run before the count is read.
        dispatch::drain();
        EXPECT_TRUE(asExpected);
        EXPECT_EQ(fakes.widgets->reloads() - before, c.reloads);
    }
}

TEST_F(WorkoutSessionTest, QuittingEndsAndSavesTheRunningWorkoutBeforeReturning) {
    run([&] {
        workouts->addPushUp(now());
        workouts->addPushUp(now().addingSeconds(1));
    });
    // The call returns only after the save has been decided, with 5.0 as its limit. The stored
    // counts are therefore already in the file on the next line.
    EXPECT_TRUE(workouts->endWorkoutAndWait(now().addingSeconds(5), 5.0));
    EXPECT_EQ(storedCount("Workout"), 1u);
    EXPECT_EQ(storedCount("PushUp"), 2u);
    // Nothing running: returns at once.
    EXPECT_TRUE(workouts->endWorkoutAndWait(now(), 5.0));
}

TEST_F(WorkoutSessionTest, ARestNeedsAWorkout) {
    run([&] {
        workouts->startRest(now());
        EXPECT_TRUE(workouts->restsThisWorkout().empty());
    });
    // A rest started with no workout running creates nothing, so the context has no pending
    // change.
    EXPECT_FALSE(workouts->context().hasChanges());
}

// ---- Snapshot and restore

TEST_F(WorkoutSessionTest, TheSnapshotOrdersSetsPushUpsAndRestsByTime) {
    const Date start = at(731340000);
    std::string json;
    run([&] {
        // This push-up is added first but is one second later than the next one. In the JSON the
        // workout's startDate comes from it (731340001), while the set lists its push-ups by
        // timestamp.
        workouts->addPushUp(start.addingSeconds(1), 40.25f, 20.5f);
        workouts->addPushUp(start);
        workouts->finishSet();
        workouts->startRest(start.addingSeconds(10));
        // endRest stamps the current time, so the expected endDate is computed from now() below.
        workouts->endRest();
        workouts->addPushUp(start.addingSeconds(20));
        json = *RestorableWorkout::from(*workouts->currentWorkout(), "1.0.0").encode();
    });
    // Dates are encoded as whole seconds since 2001, so the current time is truncated in the same
    // way. Push-ups without heights are encoded with 0 for both points.
    const std::string restEnd = std::to_string(static_cast<long long>(now().secondsSince2001()));
    EXPECT_EQ(json,
              R"({"startDate":731340001,"workoutType":"openGoal","rests":[{"endDate":)" + restEnd +
                  R"(,"startDate":731340010}],"sets":[{"pushUps":[{"timestamp":731340000,"highestPoint":0,)"
                  R"("lowestPoint":0},{"timestamp":731340001,"highestPoint":40.25,"lowestPoint":20.5}]},)"
                  R"({"pushUps":[{"timestamp":731340020,"highestPoint":0,"lowestPoint":0}]}],"version":"1.0.0"})");
}

TEST_F(WorkoutSessionTest, ARestoredWorkoutReopensItsLastSet) {
    const Date t = now().addingSeconds(-600);
    RestorableWorkout snapshot;
    snapshot.startDate = t;
    snapshot.version = "1.0.0";
    // Written out of order, as older versions did: the set that was open is the later one.
    snapshot.sets = {
        RestorableSet{
            {RestorablePushup{t.addingSeconds(100), 0.0f, 0.0f}, RestorablePushup{t.addingSeconds(95), 1.0f, 2.0f}}},
        RestorableSet{{RestorablePushup{t.addingSeconds(2), 0.0f, 0.0f}, RestorablePushup{t, 0.0f, 0.0f},
                       RestorablePushup{t.addingSeconds(1), 0.0f, 0.0f}}},
    };
    // The first field is the end and the second is the start: this rest runs from t+10 to t+60.
    snapshot.rests = {RestorableRest{t.addingSeconds(60), t.addingSeconds(10)}};
    std::optional<RestoreOutcome> reported;
    run([&] {
        // The set made of push-ups at t, t+1 and t+2 becomes the first, closed set with 3
        // push-ups. The set at t+95 and t+100 is reopened with 2 push-ups, so a new push-up joins
        // it and makes 3, and the workout still has 2 sets.
        EXPECT_EQ(workouts->restoreWorkout(snapshot, [&](RestoreOutcome o) { reported = o; }),
                  RestoreOutcome::restored);
        ASSERT_EQ(workouts->setsThisWorkout().size(), 2u);
        EXPECT_EQ(workouts->setsThisWorkout()[0]->pushUps().size(), 3u);
        EXPECT_EQ(workouts->pushUpsThisSet().size(), 2u);
        EXPECT_EQ(workouts->currentWorkout()->start(), t);
        ASSERT_EQ(workouts->restsThisWorkout().size(), 1u);
        EXPECT_EQ(workouts->restsThisWorkout()[0]->workout(), workouts->currentWorkout());
        workouts->addPushUp(now());
        EXPECT_EQ(workouts->setsThisWorkout().size(), 2u);
        EXPECT_EQ(workouts->setsThisWorkout()[1]->pushUps().size(), 3u);
    });
    dispatch::drain();
    // The reported outcome is checked only after the drain, so that any queued delivery of the
    // callback has already run.
    EXPECT_EQ(reported, RestoreOutcome::restored);
}

TEST_F(WorkoutSessionTest, ASnapshotThatCannotMakeASoundWorkoutLeavesTheStoreUntouched) {
    const Date t = now().addingSeconds(-600);
    // The smallest snapshot that restores: one set holding one push-up at t, with no rests.
    const RestorableWorkout good{
        t, std::nullopt, "openGoal", {}, {RestorableSet{{RestorablePushup{t, 0.0f, 0.0f}}}}, "1.0.0"};
    struct Case {
        const char* name;
        std::function<void(RestorableWorkout&)> damage;
        RestoreOutcome expected;
    };
    const Case cases[] = {
        {"rests but no push-ups",
         [&](RestorableWorkout& w) {
             w.sets = {RestorableSet{}};
             // This rest is valid, running from t to t+9. The missing push-ups are still reported
             // as noPushUps.
             w.rests = {{t.addingSeconds(9), t}};
         },
         RestoreOutcome::noPushUps},
        {"nothing at all", [](RestorableWorkout& w) { w.sets.clear(); }, RestoreOutcome::noPushUps},
        {"a push-up next week",
         [&](RestorableWorkout& w) {
             w.sets[0].pushUps.push_back({now().addingSeconds(7 * 86400), 0.0f, 0.0f});
         },
         RestoreOutcome::impossibleDates},
        {"a push-up before 1970",
         [](RestorableWorkout& w) {
             w.sets[0].pushUps.push_back({at(-1e10), 0.0f, 0.0f});
         },
         RestoreOutcome::impossibleDates},
        {"a rest ending before it starts",
         [&](RestorableWorkout& w) {
             // This rest ends at t but starts at t+5, so it ends before it begins.
             w.rests = {{t, t.addingSeconds(5)}};
         },
         RestoreOutcome::impossibleDates},
        {"a start far away", [](RestorableWorkout& w) { w.startDate = at(1e15); }, RestoreOutcome::impossibleDates},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy of good, so no damage carries over into the next case.
        RestorableWorkout snapshot = good;
        c.damage(snapshot);
        run([&] { EXPECT_EQ(workouts->restoreWorkout(snapshot), c.expected) << c.name; });
        EXPECT_FALSE(workouts->hasCurrentWorkout()) << c.name;
        // A refused restore leaves no pending change that a later save could write.
        EXPECT_FALSE(workouts->context().hasChanges()) << c.name;
    }
    // A workout already running is not replaced.
    run([&] {
        workouts->addPushUp(now());
        EXPECT_EQ(workouts->restoreWorkout(good), RestoreOutcome::workoutRunning);
        // The running workout keeps its single push-up, which shows the snapshot was not merged
        // into it.
        EXPECT_EQ(workouts->pushUpsThisSet().size(), 1u);
    });
    // Draining lets anything queued by the restore or the push-up finish before the test ends.
    dispatch::drain();
}

TEST_F(WorkoutSessionTest, TheRestoreServiceOffersOnlyASnapshotOfThisVersionWhileNoWorkoutRuns) {
    const Date t = now().addingSeconds(-60);
    const RestorableWorkout snapshot{
        t, std::nullopt, "openGoal", {}, {RestorableSet{{RestorablePushup{t, 0.0f, 0.0f}}}}, "2.3"};
    using Refusal = WorkoutRestoreService::Refusal;
    WorkoutRestoreService service(*workouts, "2.3");
    Refusal refusal{};
    // Before any snapshot has been written, the service refuses with nothingStored.
    EXPECT_FALSE(service.loadRestorableWorkout(&refusal));
    EXPECT_EQ(refusal, Refusal::nothingStored);

    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot));
    EXPECT_EQ(service.loadRestorableWorkout(), snapshot);
    // A snapshot written for version 2.3 is refused by a service for 2.3.1.
    EXPECT_FALSE(WorkoutRestoreService(*workouts, "2.3.1").loadRestorableWorkout(&refusal));
    EXPECT_EQ(refusal, Refusal::otherVersion);
    EXPECT_TRUE(UnfinishedWorkoutSnapshot::readBytes());  // not offered, still stored

    run([&] { workouts->addPushUp(now()); });
    // A matching snapshot is stored, but while a workout runs the refusal is workoutRunning.
    EXPECT_FALSE(service.loadRestorableWorkout(&refusal));
    EXPECT_EQ(refusal, Refusal::workoutRunning);
    // The workout is ended so that the undecodable case below runs with nothing running.
    workouts->endWorkout(now());
    dispatch::drain();

    // Truncated JSON is written as raw bytes, without going through the encoder.
    UnfinishedWorkoutSnapshot::writeBytes("{\"startDate\":", Preferences::shared());
    EXPECT_FALSE(service.loadRestorableWorkout(&refusal));
    EXPECT_EQ(refusal, Refusal::undecodable);
    EXPECT_EQ(UnfinishedWorkoutSnapshot::readBytes(), "{\"startDate\":");  // damaged data stays as it is

    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot));
    service.discardRestorableWorkout();
    // Discarding must remove the key from both the app's defaults and the app-group defaults.
    EXPECT_FALSE(Preferences::shared().defaults().value("restorableWorkout"));
    EXPECT_FALSE(Preferences::shared().appGroupDefaults().value("restorableWorkout"));
}
