// The workout clock, the live statistics, the snapshot per push-up, and the rest lengths.
#include <cmath>
#include <limits>

#include "../session/WorkoutStoreFixture.h"
#include "dispatch/Clock.h"
#include "model/PushUp.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "workout/PushUpWorkoutStats.h"

using workout::PushUpWorkoutStats;

namespace {

// Keeps every time text and calorie figure the stats push, in order, so tests can compare whole
// sequences.
class RecordingStatsDelegate : public workout::PushUpWorkoutStatsDelegate {
public:
    void showTime(const std::string& text) override { times.push_back(text); }
    void showCalories(int calories) override { this->calories.push_back(calories); }
    std::vector<std::string> times;
    std::vector<int> calories;
};

class WorkoutStatsTest : public WorkoutStoreFixture {};

}  // namespace

// The set's duration is held between 60 and 600 s, so 20 gives 60 and 720 gives 600; NaN gives 60.
TEST(RestLength, APlannedRestLastsAsLongAsTheSetBetweenOneAndTenMinutes) {
    const struct {
        double setDuration;
        double rest;
    } cases[] = {{60, 60}, {20, 60}, {95, 95}, {720, 600}, {600, 600}, {std::nan(""), 60}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(workout::plannedRestLength(c.setDuration), c.rest) << c.setDuration;
}

TEST(RestLength, TheRestTimerStartsFromTheCustomLengthOrTheGivenOne) {
    // Without custom or pause, the given duration is cut to whole seconds: 95.7 gives 95.
    EXPECT_EQ(workout::restStartValue(false, 95.7, false, 4), 95);
    EXPECT_EQ(workout::restStartValue(false, 95.7, true, 4), 60) << "the custom timer: value x 15 s";
    EXPECT_EQ(workout::restStartValue(true, 95.7, true, 4), 0) << "an automatic pause counts up from zero";
    // The custom length takes the settings' range, 15 s to 10 minutes, as the settings' label shows it.
    EXPECT_EQ(workout::restStartValue(false, 95, true, std::numeric_limits<long long>::max()), 600)
        << "a damaged setting stays within ten minutes";
    EXPECT_EQ(workout::restStartValue(false, 95, true, 0), 15) << "the shortest custom rest";
    EXPECT_EQ(workout::restStartValue(false, 95, true, -3), 15);
}

TEST(Clock, TheClockTextIsPositionalWithHours) {
    // Hours are not zero-padded, and 309 s is 5 minutes 9 seconds.
    EXPECT_EQ(PushUpWorkoutStats::clockText(1), "0:00:01");
    EXPECT_EQ(PushUpWorkoutStats::clockText(309), "0:05:09");
    EXPECT_EQ(PushUpWorkoutStats::clockText(3600), "1:00:00");
}

TEST_F(WorkoutStatsTest, TheClockStartsAtTheFirstPushUpAndPausesWhenInvalidated) {
    RecordingStatsDelegate delegate;
    PushUpWorkoutStats stats(&delegate, *workouts);
    // Five seconds before the first push-up report no time at all.
    dispatch::manualClock().advance(5);
    EXPECT_TRUE(delegate.times.empty()) << "no clock before the first push-up";
    stats.pushUpCounted(std::nullopt, std::nullopt);
    dispatch::manualClock().advance(1);
    EXPECT_EQ(delegate.times, (std::vector<std::string>{"0:00:01"}));
    // While invalidated, 90 s add nothing; after startTimer, 2 more give 1 + 2 = 3.
    stats.invalidateTimer();
    dispatch::manualClock().advance(90);
    EXPECT_EQ(stats.seconds(), 1.0);
    stats.startTimer();
    dispatch::manualClock().advance(2);
    EXPECT_EQ(stats.seconds(), 3.0);
    // The workout is ended inside run so the store closes it before the fixture tears down.
    run([&] { workouts->endWorkout(core::Date::now()); });
    dispatch::drain();
}

TEST_F(WorkoutStatsTest, EveryPushUpRewritesTheSnapshotInBothSuitesAndCaloriesNeedABody) {
    // With the sex not set, the calorie figure stays 0 on every push-up.
    fakes.body->set(BodyMeasurements{core::Date::fromSecondsSince2001(0), 160, Sex::notSet, 66});
    RecordingStatsDelegate delegate;
    PushUpWorkoutStats stats(&delegate, *workouts);
    for (int i = 1; i <= 3; ++i) {
        stats.pushUpCounted(20.0f + i, 40.0f);
        const auto snapshot = UnfinishedWorkoutSnapshot::read();
        ASSERT_TRUE(snapshot);
        // The snapshot is rewritten on each push-up, so push-up i gives count i and lowest point
        // 20 + i.
        EXPECT_EQ(snapshot->pushUpCount(), i);
        EXPECT_EQ(snapshot->sets.back().pushUps.back().lowestPoint, 20.0f + i);
        // The widget's copy is the same bytes.
        const auto group = Preferences::shared().appGroupDefaults().dataValue("restorableWorkout");
        ASSERT_TRUE(group);
        EXPECT_EQ(std::string(group->begin(), group->end()), UnfinishedWorkoutSnapshot::readBytes().value_or(""));
        dispatch::manualClock().advance(2);
    }
    dispatch::drain();
    EXPECT_EQ(stats.calories(), 0);
    EXPECT_EQ(delegate.calories, (std::vector<int>{0, 0, 0}));
    // Clearing removes the stored bytes, so reading them gives nothing.
    PushUpWorkoutStats::clearRestorableWorkout();
    EXPECT_FALSE(UnfinishedWorkoutSnapshot::readBytes());
    run([&] { workouts->endWorkout(core::Date::now()); });
    dispatch::drain();
}

TEST_F(WorkoutStatsTest, TheLiveCalorieFigureFollowsTheSetsOfAKnownBody) {
    // A man of 30.5 years, 160 pounds, 66 inches: 1697 kcal a day at rest, times the activity factor 6.91 over
    // each set's span. Push-ups a minute apart make a set of one, then two minutes.
    fakes.body->set(BodyMeasurements{core::Date::now().addingSeconds(-30.5 * 365.25 * 86400), 160, Sex::male, 66});
    RecordingStatsDelegate delegate;
    PushUpWorkoutStats stats(&delegate, *workouts);
    for (int i = 0; i < 3; ++i) {
        // No advance before the first push-up, so the first set spans 0 minutes and the first
        // figure is 0.
        if (i > 0) dispatch::manualClock().advance(60);
        stats.pushUpCounted(20.0f, 40.0f);
        dispatch::drain();
    }
    // 1697 / 1440 × 6.91 ≈ 8.14 per minute, cut to 8; over two minutes, ≈ 16.29, cut to 16.
    EXPECT_EQ(delegate.calories, (std::vector<int>{0, 8, 16}));  // 1697 / 1440 x 6.91 x 1 and x 2 minutes
    EXPECT_EQ(stats.calories(), 16);
    run([&] { workouts->endWorkout(core::Date::now()); });
    dispatch::drain();
}

TEST_F(WorkoutStatsTest, TheCurrentSetLastsFromItsFirstToItsLastPushUp) {
    // With fewer than two push-ups the set counts as 60 s; otherwise it runs from the first
    // push-up to the last, 35 − 0 = 35.
    EXPECT_EQ(PushUpWorkoutStats::currentSetDuration(*workouts), 60) << "no push-up";
    const core::Date ten = core::Date::now();
    run([&] { workouts->addPushUp(ten); });
    EXPECT_EQ(PushUpWorkoutStats::currentSetDuration(*workouts), 60) << "one push-up";
    run([&] {
        workouts->addPushUp(ten.addingSeconds(20));
        workouts->addPushUp(ten.addingSeconds(35));
    });
    EXPECT_EQ(PushUpWorkoutStats::currentSetDuration(*workouts), 35);
    run([&] { workouts->endWorkout(core::Date::now()); });
    dispatch::drain();
}

TEST_F(WorkoutStatsTest, ARestoredWorkoutResumesTheClockAtItsOwnLength) {
    const core::Date now = core::Date::now();
    RestorableWorkout snapshot;
    snapshot.startDate = now.addingSeconds(-3600);
    snapshot.version = "1";
    snapshot.sets = {RestorableSet{
        {RestorablePushup{now.addingSeconds(-3600), 0, 0}, RestorablePushup{now.addingSeconds(-3240), 0, 0}}}};
    run([&] { workouts->restoreWorkout(snapshot); });
    dispatch::drain();
    RecordingStatsDelegate delegate;
    PushUpWorkoutStats stats(&delegate, *workouts);
    // The clock resumes from the 360 s between the first and last push-up, not the hour since the
    // start.
    EXPECT_DOUBLE_EQ(stats.seconds(), 360) << "six minutes, however long the app was closed";
    EXPECT_TRUE(stats.hasStartedWorkout());
    dispatch::manualClock().advance(1);
    // One second on, the tick shows 360 + 1 = 361 s, "0:06:01".
    EXPECT_EQ(delegate.times.back(), "0:06:01");
    run([&] { workouts->endWorkout(core::Date::now()); });
    dispatch::drain();
}
