// The workout screen driven as a person would: a whole workout by tap, by the proximity sensor and by face
// tracking, then the stored workout, the analytics, the watch messages and the snapshot.

#include <cmath>

#include "WorkoutScreenFixture.h"
#include "face/Recording.h"
#include "face/Session.h"
#include "intents/Assistant.h"
#include "shell/UserActivity.h"
#include "workout/screens/RestViewController.h"

using namespace plimset::test;

namespace {

// The two ways a push-up is signalled in the parameterised workout below: a tap goes through the
// fixture's tap(), a proximity event through near().
enum class Trigger { tap, proximity };

// Parameterised fixture: each TEST_P on it runs once for each Trigger value given at its
// instantiation, with the screen and fakes of WorkoutScreenFixture.
class CountingRoad : public WorkoutScreenFixture, public ::testing::WithParamInterface<Trigger> {
protected:
    // Sends one push-up signal the way the current parameter picks, so the same steps test both
    // detection paths.
    void trigger() {
        if (GetParam() == Trigger::tap) {
            tap();
        } else {
            near();
        }
    }
};

}  // namespace

// Taps (or "near" events) at seconds 0 to 8 and 9.5; ten quiet seconds start an automatic rest; the user stops
// it; five more push-ups; the end.
TEST_P(CountingRoad, AWholeWorkoutIsCountedStoredAndReported) {
    // The detection method must match the trigger: "none" leaves counting to taps, while
    // "proximitySensor" makes the screen listen for near events and turn on proximity monitoring,
    // which the next checks read.
    preferences().setString(GetParam() == Trigger::tap ? "none" : "proximitySensor", Type::pushUpDetectionMethod);
    preferences().setBool(true, Type::dailyGoalEnabled);
    preferences().setInteger(40, Type::dailyGoal);
    Screen* s = present();
    EXPECT_EQ(label("timeLabel"), "00:00:00");
    EXPECT_EQ(label("setCountLabel"), "1");
    // The new-set button stays dimmed at 0.1 until the set holds a push-up, and is 1.0 once it
    // does.
    EXPECT_EQ(ui::alpha(s->newSetButton), 0.1) << "no push-up in the set yet";
    if (GetParam() == Trigger::proximity) {
        EXPECT_TRUE(ui::Device::isProximityMonitoringEnabled());
    }

    // Wall time before the first push-up; the stored start, the rest's dates and the watch's first
    // count are all checked against it.
    const double started = dispatch::Clock::current().wallTime();
    // Nine triggers at seconds 0 to 8, leaving the clock at 9 s; the half second below puts the
    // tenth at 9.5 s, while the clock label still shows whole seconds, 0:00:09.
    for (int second = 0; second <= 8; ++second) {
        trigger();
        advance(1);
    }
    advance(0.5);
    trigger();  // at 9.5 s
    EXPECT_EQ(s->pushUpButtonView->repLabel->text(), "10");
    EXPECT_EQ(label("totalRepsCountLabel"), "10");
    EXPECT_EQ(ui::alpha(s->newSetButton), 1.0);
    EXPECT_EQ(label("timeLabel"), "0:00:09");

    // 9.9 s then 0.1 s tests the boundary: the rest starts exactly 10 s after the last push-up, at
    // 9.5 + 10 = 19.5 s, the stored rest start checked below.
    advance(9.9);
    EXPECT_EQ(s->restViewController(), nullptr) << "the automatic rest comes 10 s after the last push-up";
    advance(0.1);
    ASSERT_NE(s->restViewController(), nullptr);
    EXPECT_TRUE(s->restViewController()->inactive());
    EXPECT_EQ(s->state(), Screen::State::resting);
    EXPECT_FALSE(ui::Device::isProximityMonitoringEnabled()) << "no detection during a rest";
    EXPECT_EQ(label("setCountLabel"), "2");
    EXPECT_EQ(s->pushUpButtonView->repLabel->text(), "0");
    const QString clockAtRest = label("timeLabel");
    // Ignored while resting, so the five push-ups after the rest bring the total from 10 to 15,
    // not 16.
    trigger();  // during the rest: counts nothing
    // An automatic pause counts up, so after 30 s its label reads 00:30; the stop tap then comes
    // at 19.5 + 30 = 49.5 s.
    advance(30);
    EXPECT_EQ(label("timeLabel"), clockAtRest) << "the clock pauses during a rest";
    EXPECT_EQ(ui::text(s->restViewController()->restLabel), "00:30");

    ui::tap(s->restViewController()->stopButton);
    advance(0.5);  // the rest fades out, then the workout goes on
    dispatch::drain();
    EXPECT_EQ(s->restViewController(), nullptr);
    EXPECT_EQ(s->state(), Screen::State::counting);
    for (int i = 0; i < 5; ++i) {
        advance(1);
        trigger();
    }
    EXPECT_EQ(label("totalRepsCountLabel"), "15");
    ui::tap(s->endButton);
    dispatch::drain();

    // Stored: two sets of 10 and 5, the rest from 10 s after the 10th push-up to the stop, the goal snapshot.
    const auto stored = lastStored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sets, (std::vector<int>{10, 5}));
    ASSERT_EQ(stored->rests.size(), 1u);
    ASSERT_TRUE(stored->rests[0].first && stored->rests[0].second);
    EXPECT_DOUBLE_EQ(stored->rests[0].first->secondsSince1970(), started + 19.5);
    // The rest's end is 49.5 s plus the 0.5 s fade-out, so the rest is closed when the fade ends,
    // not at the stop tap.
    EXPECT_DOUBLE_EQ(stored->rests[0].second->secondsSince1970(), started + 50.0);
    EXPECT_EQ(stored->dailyGoal, 40);
    EXPECT_DOUBLE_EQ(stored->start.secondsSince1970(), started);

    const auto finished = analytics->events("finishedWorkout");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].parameters["push_ups"], 15);
    EXPECT_EQ(finished[0].parameters["sets"], 2);
    EXPECT_DOUBLE_EQ(finished[0].parameters["timeInterval"].get<double>(), 24.0) << "19 s before the rest, 5 after";

    // The watch: the start, one count per push-up with the running total, the summary last.
    const auto sent = fakes.watch->sent();
    // 17 messages: one start, fifteen counts and one workout end.
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent.front().first, WatchNetwork::startButtonPressed);
    EXPECT_EQ(sent.front().second, "");
    for (int i = 1; i <= 15; ++i) {
        EXPECT_EQ(sent[i].first, WatchNetwork::pushUpCounted);
        // Each count carries the running total first, then the calories and the start time in
        // whole seconds.
        EXPECT_EQ(sent[i].second[0], i);
    }
    EXPECT_EQ(sent[1].second[1], 0) << "the first push-up sends the calories from before it";
    EXPECT_EQ(sent[1].second[2], static_cast<long long>(started));
    EXPECT_EQ(sent.back().first, WatchNetwork::workoutEnd);
    const auto summaryJson = nlohmann::json::parse(sent.back().second.get<std::string>());
    EXPECT_EQ(summaryJson["pushUps"], 15);
    EXPECT_EQ(summaryJson["setCount"], 2);
    EXPECT_EQ(summaryJson["bestPushUps"], 15);
    ASSERT_FALSE(fakes.watch->contexts().empty()) << "today's total goes to the watch when the workout is stored";
    EXPECT_EQ(fakes.watch->contexts().back().pushUps, 15);

    ASSERT_NE(summary(), nullptr);
    ASSERT_TRUE(summary()->viewModel);
    EXPECT_EQ(summary()->viewModel->pushUpCount, 15);
    // Set sizes joined with hyphens, in order: {10, 5} gives "10-5".
    EXPECT_EQ(summary()->viewModel->allSets, "10-5");
    EXPECT_FALSE(UnfinishedWorkoutSnapshot::readBytes()) << "the snapshot is cleared";
    EXPECT_FALSE(store().hasCurrentWorkout());
}

// Names the instances "tap" and "proximity" instead of their index.
INSTANTIATE_TEST_SUITE_P(Triggers, CountingRoad, ::testing::Values(Trigger::tap, Trigger::proximity),
                         [](const auto& info) { return info.param == Trigger::tap ? "tap" : "proximity"; });

// A synthetic face recording replaces the camera, so the count and the stored heights can be
// checked against the profile's numbers.
TEST_F(WorkoutScreenFixture, FaceTrackingCountsEachDownAndUpWithItsHeights) {
    preferences().setString("faceDetection", Type::pushUpDetectionMethod);
    face::PushUpProfile profile;
    profile.count = 6;
    profile.pace = 1.5;
    auto recording = std::make_shared<const face::Recording>(face::Recording::synthetic(profile));
    auto made = dependencies();
    // Captures the shared recording, so every detector the screen makes replays the same six
    // push-ups.
    made.makeFaceDetector = [recording] {
        return std::make_unique<workout::FaceDetector>(std::make_unique<face::Session>(recording));
    };
    Screen* s = present(std::move(made));
    ASSERT_NE(s->arFaceDetection(), nullptr) << "camera access granted: the detector is added";
    EXPECT_TRUE(s->arFaceDetection()->isActive());
    // Long enough for the whole recording: the hold at the top, then 6 × 1.5 = 9 s of push-ups,
    // plus 0.2 s to spare.
    advance(profile.holdAtTop + profile.count * profile.pace + 0.2);
    dispatch::drain();
    EXPECT_EQ(label("totalRepsCountLabel"), "6");
    EXPECT_LT(s->counterScale(), 1.0) << "the counter follows the head";
    s->endWorkout();
    const auto stored = lastStored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sets, (std::vector<int>{6}));
    // Every stored pair must sit within 1.0 of the profile: the lowest point at topDistance −
    // depth and the highest at topDistance.
    for (const auto& [lowest, highest] : stored->heights) {
        EXPECT_NEAR(lowest, profile.topDistance - profile.depth, 1.0);
        EXPECT_NEAR(highest, profile.topDistance, 1.0);
    }
}

// Triggers at 0, 0.1 and 0.2 s, from taps and the sensor mixed; the single count comes 0.15 s
// after the last, at 0.35 s: still 0 at 0.34 s, 1 at 0.35 s, and no more a second later.
TEST_F(WorkoutScreenFixture, WithDuplicatePreventionABurstCountsOnceAfterTheLastTrigger) {
    preferences().setBool(true, Type::duplicatePushUpPrevention);
    preferences().setString("proximitySensor", Type::pushUpDetectionMethod);
    Screen* s = present();
    tap();
    advance(0.1);
    near();
    advance(0.1);
    tap();
    advance(0.14);
    EXPECT_EQ(label("totalRepsCountLabel"), "0");
    advance(0.01);
    EXPECT_EQ(label("totalRepsCountLabel"), "1");
    advance(1);
    EXPECT_EQ(label("totalRepsCountLabel"), "1");
    s->endWorkout();
}

TEST_F(WorkoutScreenFixture, EndingAtOnceStoresNothingAndGoesBack) {
    // Rows of every entity of a workout, pending ones included, and the list's length.
    const auto storedRows = [this] {
        std::vector<std::size_t> rows;
        store::Context& context = store().context();
        context.performAndWait([&] {
            for (const char* entity : {"Workout", "PushUpSet", "PushUp", "Rest", "Goal"}) {
                const auto found = context.fetch(store::FetchRequest(entity));
                rows.push_back(found ? found.value().size() : 999'999);
            }
            rows.push_back(store().workouts().size());
        });
        return rows;
    };
    ASSERT_EQ(storedRows(), (std::vector<std::size_t>{0, 0, 0, 0, 0, 0}));
    Screen* s = present();
    ui::tap(s->endButton);
    dispatch::drain();
    // Deletes deferred by the dismissal must run before the screen's guarded pointer can be seen
    // as null.
    ui::flushDeferredDeletes();
    const auto finished = analytics->events("finishedWorkout");
    ASSERT_EQ(finished.size(), 1u);
    // Ending without a push-up still reports the event, with every figure zero.
    EXPECT_EQ(finished[0].parameters, (nlohmann::json{{"push_ups", 0}, {"sets", 0}, {"timeInterval", 0.0}}));
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr) << "back to the start screen";
    EXPECT_TRUE(screen.isNull());
    EXPECT_FALSE(UnfinishedWorkoutSnapshot::readBytes());
    // Nothing more in the store, saved or pending.
    EXPECT_EQ(storedRows(), (std::vector<std::size_t>{0, 0, 0, 0, 0, 0}));
    // No pending changes either, so a later save of the context would write nothing.
    EXPECT_FALSE(store().context().hasChanges());
}

TEST_F(WorkoutScreenFixture, ARestoredWorkoutGoesOnInTheWorkoutScreenAndIsStoredOnce) {
    // Three push-ups in two sets, left by a process that was killed; the start screen's offer restored them.
    const core::Date now = core::Date::now();
    // A snapshot of two sets (two push-ups, then one) and one rest between them, from 117 s to 61
    // s before now.
    RestorableWorkout snapshot;
    snapshot.startDate = now.addingSeconds(-120);
    snapshot.version = "1";
    snapshot.sets = {RestorableSet{{RestorablePushup{now.addingSeconds(-120), 10, 30},
                                    RestorablePushup{now.addingSeconds(-118), 11, 31}}},
                     RestorableSet{{RestorablePushup{now.addingSeconds(-60), 12, 32}}}};
    snapshot.rests = {RestorableRest{.endDate = now.addingSeconds(-61), .startDate = now.addingSeconds(-117)}};
    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot));
    store().context().performAndWait([&] { ASSERT_EQ(store().restoreWorkout(snapshot), RestoreOutcome::restored); });

    Screen* s = present();
    EXPECT_EQ(label("totalRepsCountLabel"), "3");
    // Two new taps on top of the three restored ones give 5.
    tap();
    tap();
    EXPECT_EQ(label("totalRepsCountLabel"), "5");
    EXPECT_EQ(UnfinishedWorkoutSnapshot::read()->pushUpCount(), 5) << "the snapshot follows every push-up";
    ui::tap(s->endButton);
    dispatch::drain();
    ASSERT_NE(summary(), nullptr);
    EXPECT_FALSE(summary()->isWorkoutNotSaved());

    EXPECT_EQ(storedWorkoutCount(), 1u);
    EXPECT_FALSE(UnfinishedWorkoutSnapshot::readBytes()) << "gone once the workout is written";
    // Stored once, with the restored push-ups and the new ones in the set that was open.
    std::size_t inFile = 0;
    std::vector<int> sets;
    std::size_t rests = 0;
    store().context().performAndWait([&] {
        auto request = Workout::fetchRequest();
        // Only the restored workout has this start date, so more than one match means it was
        // written twice.
        request.predicate = store::Key("start") == snapshot.startDate;
        auto found = store().context().fetch(request);
        inFile = found ? found.value().size() : 0;
        // Leaves sets empty and rests at 0, so the expectations below fail with readable values.
        if (inFile != 1) return;
        const auto& stored = found.value().front();
        std::vector<PushUpSet*> ordered(stored->sets().begin(), stored->sets().end());
        // Sorted by start date so the set sizes compare in time order against {2, 3}.
        std::sort(ordered.begin(), ordered.end(), [](PushUpSet* a, PushUpSet* b) {
            return a->start()->secondsSince2001() < b->start()->secondsSince2001();
        });
        for (PushUpSet* set : ordered) sets.push_back(static_cast<int>(set->pushUps().size()));
        rests = stored->rests().size();
    });
    EXPECT_EQ(inFile, 1u);
    // The first set keeps its two push-ups; the second holds its restored one plus the two new
    // taps.
    EXPECT_EQ(sets, (std::vector<int>{2, 3})) << "the restored set stays open for the new push-ups";
    EXPECT_EQ(rests, 1u);
}

TEST_F(WorkoutScreenFixture, TheScreenMakesTheStartWorkoutActivityCurrentWhileLoading) {
    present();
    // Built on a utility queue: drained with the rest.
    dispatch::drain();
    // Exactly one activity must be current once the screen is loaded, and it must be the goal
    // workout's type.
    const std::vector<intents::UserActivity> current = services->assistant->currentActivities();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].activityType(), UserActivity::defaultOpenGoalWorkoutActivityType);
    finish();
}
