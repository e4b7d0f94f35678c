// What must never happen on the workout screen: push-ups after a rest began or after the end, two ends of one
// workout, confetti without a counted push-up, a raised brightness saved as the user's own, camera alerts
// piling up or shown off screen.

#include "WorkoutScreenFixture.h"
#include "camera/CameraAccess.h"
#include "controls/ConfettiView.h"
#include "core/NotificationCenter.h"
#include "ui/AlertController.h"
#include "workout/screens/RestViewController.h"

using namespace plimset::test;

// With duplicate prevention on, the second tap 0.15 s after the first is held pending. The new
// set's rest starts before it settles, and a second later only the first push-up is counted.
TEST_F(WorkoutScreenFixture, APendingDebouncedPushUpCountsNothingOnceARestBegan) {
    preferences().setBool(true, Type::duplicatePushUpPrevention);
    Screen* s = present();
    tap();
    advance(0.15);
    tap();  // pending for 0.15 s
    ui::tap(s->newSetButton);
    advance(1);
    EXPECT_EQ(store().pushUpCountThisWorkout(), 1);
    EXPECT_EQ(s->state(), Screen::State::resting);
    s->endWorkout();
}

// The report is queued behind the end, so it arrives after the workout has gone. With no push-ups,
// nothing is stored, yet the end is still logged once.
TEST_F(WorkoutScreenFixture, AFaceReportQueuedBeforeTheEndCountsNothingAndMakesNoWorkout) {
    Screen* s = present();
    s->pushUpDetected(20.0f, 40.0f);  // as from the frame thread: queued for the main queue
    s->endWorkout();
    dispatch::drain();
    EXPECT_FALSE(store().hasCurrentWorkout());
    EXPECT_EQ(storedWorkoutCount(), 0u);
    EXPECT_EQ(analytics->events("finishedWorkout").size(), 1u);
}

// The end is asked for four times: a watch notice, the end button, the rest finishing, and a
// second watch notice. Exactly one finishedWorkout event and one workoutEnd message come out, and
// the stored workout holds one set of 2 with its rest closed.
TEST_F(WorkoutScreenFixture, AWorkoutEndsOnceWhateverAsks) {
    Screen* s = present();
    tap();
    tap();
    ui::tap(s->newSetButton);  // a planned rest is showing
    ASSERT_NE(s->restViewController(), nullptr);
    QPointer<workout::RestViewController> rest(s->restViewController());
    core::NotificationCenter::defaultCenter().post(Screen::watchDidEndWorkout);
    dispatch::drain();
    EXPECT_EQ(s->restViewController(), nullptr) << "the rest closes with the workout";
    ui::tap(s->endButton);
    s->restDidFinish(true);
    core::NotificationCenter::defaultCenter().post(Screen::watchDidEndWorkout);
    advance(700);  // the planned rest would have run out long ago
    dispatch::drain();
    EXPECT_EQ(analytics->events("finishedWorkout").size(), 1u);
    const auto sent = fakes.watch->sent();
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m.first == WatchNetwork::workoutEnd; }), 1);
    const auto stored = lastStored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sets, (std::vector<int>{2}));
    ASSERT_EQ(stored->rests.size(), 1u);
    EXPECT_TRUE(stored->rests[0].second) << "the rest ends with the workout";
}

TEST_F(WorkoutScreenFixture, AnEndWhileTheCameraAlertIsUpStillShowsTheSummary) {
    camera::CameraAccess::setStatus(camera::CameraAccess::Status::denied);
    preferences().setString("faceDetection", Type::pushUpDetectionMethod);
    // The camera is denied and faces are used, so the tap below both counts a push-up and leaves
    // the denied alert up.
    Screen* s = present();
    tap();
    ASSERT_NE(dynamic_cast<ui::AlertController*>(s->presentedViewController()), nullptr);
    core::NotificationCenter::defaultCenter().post(Screen::watchDidEndWorkout);
    dispatch::drain();
    camera::CameraAccess::setStatus(camera::CameraAccess::Status::authorized);
    EXPECT_EQ(analytics->events("finishedWorkout").size(), 1u);
    // The watch's end arrives while the alert is still presented, and the summary of the 1 push-up
    // must still appear.
    ASSERT_NE(summary(), nullptr) << "an ended screen is never left behind the alert";
    ASSERT_TRUE(summary()->viewModel);
    EXPECT_EQ(summary()->viewModel->pushUpCount, 1);
}

TEST_F(WorkoutScreenFixture, TheAutomaticPauseEndsTheWorkoutAfterAnHour) {
    Screen* s = present();
    tap();
    advance(10);
    // After 10 s with no push-up, the screen has gone into a rest.
    ASSERT_NE(s->restViewController(), nullptr);
    advance(3600);
    // 3600 s into that rest the workout is still running; one more second ends it.
    EXPECT_EQ(analytics->events("finishedWorkout").size(), 0u);
    advance(1);
    dispatch::drain();
    EXPECT_EQ(analytics->events("finishedWorkout").size(), 1u);
    EXPECT_EQ(s->state(), Screen::State::ended);
}

TEST_F(WorkoutScreenFixture, GoalConfettiOnlyWhenACountedPushUpReachesTheGoal) {
    // 7 push-ups are stored earlier today with a goal of 10, so taps 1 and 2 reach 9, and the
    // third tap reaches 10.
    insert(core::Date::now().addingSeconds(-3600), 7);  // earlier today
    ASSERT_EQ(todayTotal(), 7);
    preferences().setBool(true, Type::dailyGoalEnabled);
    preferences().setInteger(10, Type::dailyGoal);
    Screen* s = present();
    tap();
    tap();
    EXPECT_EQ(s->confettiView(), nullptr);
    ui::Haptics::clearRecorded();
    tap();
    ASSERT_NE(s->confettiView(), nullptr);
    // The 10th push-up gives two success haptics, one for the push-up and one for the goal.
    EXPECT_EQ(ui::Haptics::recorded().count("notification:success"), 2) << "the push-up's and the goal's";
    EXPECT_EQ(s->confettiView()->emitter()->birthRate(), 1.0);
    advance(2);
    // The emitter stops making confetti 2 s after the goal.
    EXPECT_EQ(s->confettiView()->emitter()->birthRate(), 0.0);
    tap();
    finish();

    // Today's total already at the goal: a new screen shows a full ring, and no confetti until a push-up.
    ASSERT_EQ(todayTotal(), 11);
    preferences().setInteger(11, Type::dailyGoal);
    Screen* again = present();
    dispatch::drain();
    EXPECT_EQ(again->confettiView(), nullptr) << "never when the screen loads";
    again->endWorkout();
}

TEST_F(WorkoutScreenFixture, NoConfettiForAGoalBelowOneOrTurnedOff) {
    // A goal of 0 with the goal on, and a goal of 1 with the goal off: in the second case one tap
    // would reach the goal if it were on.
    for (const auto& [enabled, goal] : std::vector<std::pair<bool, int>>{{true, 0}, {false, 1}}) {
        preferences().setBool(enabled, Type::dailyGoalEnabled);
        preferences().setInteger(goal, Type::dailyGoal);
        Screen* s = present();
        tap();
        EXPECT_EQ(s->confettiView(), nullptr) << enabled << " " << goal;
        finish();
    }
}

TEST_F(WorkoutScreenFixture, TheUsersBrightnessIsSavedOnceAndRestoredAtTheEnd) {
    preferences().setString("faceDetection", Type::pushUpDetectionMethod);
    ui::Screen::setBrightness(0.4);
    Screen* s = present();
    advance(2.5);
    // Half way up from 0.4 after 2.5 s, on the way to 1.0.
    EXPECT_NEAR(ui::Screen::brightness(), 0.7, 1e-9);
    s->beginAppearanceTransition(false, false);  // leaving and coming back while raised
    s->endAppearanceTransition();
    s->beginAppearanceTransition(true, false);
    s->endAppearanceTransition();
    advance(5);
    EXPECT_DOUBLE_EQ(ui::Screen::brightness(), 1.0);
    // The default stays at the user's 0.4 after the screen left and came back at a raised level.
    EXPECT_EQ(s->brightnessService().defaultBrightness(), 0.4);
    s->endWorkout();
    advance(5);
    // Ending the workout brings the brightness back to the saved 0.4.
    EXPECT_DOUBLE_EQ(ui::Screen::brightness(), 0.4);
}

TEST_F(WorkoutScreenFixture, TheCameraDeniedAlertShowsOnceAndOnlyOnScreen) {
    camera::CameraAccess::setStatus(camera::CameraAccess::Status::denied);
    preferences().setString("faceDetection", Type::pushUpDetectionMethod);
    Screen* s = present();
    auto* alert = dynamic_cast<ui::AlertController*>(s->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Camera Access Denied");
    EXPECT_TRUE(alert->tapAction("Ok"));
    dispatch::drain();
    // Leaving and coming back asks again: denied again.
    s->beginAppearanceTransition(false, false);
    s->endAppearanceTransition();
    s->beginAppearanceTransition(true, false);
    dispatch::drain();
    s->endAppearanceTransition();
    dispatch::drain();
    // The second appearance finds the camera still denied but shows no second alert.
    EXPECT_EQ(s->presentedViewController(), nullptr) << "at most once per screen";
    EXPECT_EQ(s->arFaceDetection(), nullptr);
    tap();
    // Face detection was never made, but taps still count.
    EXPECT_EQ(store().pushUpCountThisWorkout(), 1) << "taps still count";
    finish();

    // A screen that is not shown yet waits for its appearance.
    auto owned = std::make_unique<Screen>(services->services, dependencies());
    owned->view();
    dispatch::drain();
    EXPECT_FALSE(owned->hasShownCameraDeniedAlert());
    // Returns the camera to authorized before the screen made above is destroyed.
    camera::CameraAccess::setStatus(camera::CameraAccess::Status::authorized);
}
