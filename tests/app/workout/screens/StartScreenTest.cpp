// The start screen: its button, the goal rows and the hint card, and the offer to restore an unfinished workout.
#include <QPushButton>

#include "ScreenFixture.h"
#include "controls/PushUpButtonView.h"
#include "history/screens/GoalHintView.h"
#include "history/screens/GoalProgressView.h"
#include "session/RestorableWorkout.h"
#include "session/UnfinishedWorkoutSnapshot.h"
#include "ui/AlertController.h"
#include "workout/screens/CountdownViewController.h"

using core::Date;
using Key = Preferences::PreferenceType;

namespace {

// An unfinished workout of two push-ups, written by app version `version`.
RestorableWorkout snapshot(const std::string& version) {
    // Builds a snapshot started 120 s ago with one set of two push-ups, timed 100 and 98 s ago;
    // the version is what the start screen compares with the version passed to showStartScreen.
    RestorableWorkout w;
    w.startDate = Date::now().addingSeconds(-120);
    RestorableSet set;
    set.pushUps.push_back(RestorablePushup{Date::now().addingSeconds(-100), 0.0f, 0.0f});
    set.pushUps.push_back(RestorablePushup{Date::now().addingSeconds(-98), 0.0f, 0.0f});
    w.sets.push_back(set);
    w.version = version;
    return w;
}

// Yields null both when nothing is presented and when the presented screen is not an alert, such
// as the countdown, so a null result here means that no restore offer is showing.
ui::AlertController* alertOver(ui::ViewController* screen) {
    return dynamic_cast<ui::AlertController*>(screen->presentedViewController());
}

}  // namespace

class StartScreenTest : public ScreenFixture {};

TEST_F(StartScreenTest, ShowsTheStartButtonInTheThemeColour) {
    Preferences::shared().setString("red", Key::themeColor);
    auto* start = showStartScreen();
    EXPECT_EQ(ui::text(start->pushUpButtonview->repLabel), "Start");
    // The theme colour was set to "red" just above, so the button's border is expected in exactly
    // this colour, read back as RGB.
    EXPECT_EQ(start->pushUpButtonview->borderColor(), QColor(255, 59, 48));
    EXPECT_TRUE(start->pushUpButtonview->backgroundImageView->image().isNull()) << "no picture on the start button";
    EXPECT_EQ(start->startButton->accessibleName(), "Start Workout!");
    EXPECT_EQ(ui::findControl(start->view(), "startButton"), start->startButton);
    EXPECT_EQ(warmUps, 1) << "the companions warm up once, when the screen loads";

    // Pressing animates the button on the manual clock: 0.2 s after touch-down it has shrunk to
    // 0.9, and 0.2 s after the finger drags out it is back at 1.0.
    start->startButtonTouchDown();
    dispatch::manualClock().advance(0.2);
    EXPECT_DOUBLE_EQ(start->pushUpButtonScale(), 0.9);
    start->startButtonDragExit();
    dispatch::manualClock().advance(0.2);
    EXPECT_DOUBLE_EQ(start->pushUpButtonScale(), 1.0);

    ui::tap(start->startButton);
    EXPECT_NE(dynamic_cast<CountdownViewController*>(start->presentedViewController()), nullptr)
        << "the start button runs the countdown";
}

TEST_F(StartScreenTest, GoalRowsShowThePeriodTotalsOfEnabledGoals) {
    auto* start = showStartScreen();
    auto* goals = start->goalsProgressView;
    for (QWidget* row : {goals->dailyGoalStackView, goals->weeklyGoalStackView, goals->monthlyGoalStackView,
                         goals->yearlyGoalStackView}) {
        EXPECT_TRUE(row->isHidden()) << "no goal enabled: every row hidden";
    }
    EXPECT_FALSE(start->goalHintView->isHidden()) << "the hint invites to set goals";

    // These three workouts fall in different periods. Today holds 60, so the daily goal of 50 is
    // met. This month holds 60 + 25 = 85. The workout from 40 days ago counts only for the year.
    finished(Date::now().addingSeconds(-3600), 60);         // today
    finished(Date::now().addingSeconds(-3 * 86400), 25);    // this month (Saturday 2 March), not this week
    finished(Date::now().addingSeconds(-40 * 86400), 100);  // this year
    auto& p = Preferences::shared();
    p.setBool(true, Key::dailyGoalEnabled);
    p.setInteger(50, Key::dailyGoal);
    p.setBool(true, Key::monthlyGoalEnabled);
    p.setInteger(300, Key::monthlyGoal);
    p.setBool(true, Key::yearlyGoalEnabled);
    // The yearly goal is enabled but negative; the test expects its row to stay hidden, like the
    // rows of goals that are off.
    p.setInteger(-5, Key::yearlyGoal);
    // The progress is counted by the store and comes back later, so settle() must run before the
    // labels are read.
    start->updateGoalProgress();
    settle();
    EXPECT_EQ(goals->dailyDetailLabel->text(), "60/50");
    EXPECT_TRUE(goals->dailyDetailLabel->showsCheckmark());
    EXPECT_FALSE(goals->dailyGoalStackView->isHidden());
    EXPECT_TRUE(goals->weeklyGoalStackView->isHidden()) << "weekly goal off";
    // 85 = 60 from today + 25 from three days ago. The 100 from 40 days ago lies in an earlier
    // month and is left out.
    EXPECT_EQ(goals->monthlyDetailLabel->text(), "85/300");
    EXPECT_FALSE(goals->monthlyDetailLabel->showsCheckmark());
    EXPECT_TRUE(goals->yearlyGoalStackView->isHidden()) << "a negative goal counts as 0 and hides the row";
}

TEST_F(StartScreenTest, TheHintGoesForGoodOnceUsedOrOnceAGoalIsSet) {
    {
        auto* start = showStartScreen();
        ui::tap(start->goalHintView->setGoalsButton);
        EXPECT_TRUE(start->goalHintView->isHidden());
        EXPECT_EQ(routes, (std::vector<std::string>{"goals"}));
    }
    auto* again = showStartScreen();
    EXPECT_TRUE(again->goalHintView->isHidden()) << "a later visit keeps it hidden";

    // Clearing the stored flag makes the hint show again, so that the "not now" path can be tried
    // on a new screen.
    Preferences::shared().setBool(false, Key::hasInteractedWithGoalHint);
    auto* fresh = showStartScreen();
    ui::tap(fresh->goalHintView->cancelButton);
    EXPECT_TRUE(fresh->goalHintView->isHidden());
    EXPECT_EQ(routes.size(), 1u) << "not now opens nothing";

    // With the flag cleared once more, only the enabled weekly goal is left to hide the hint.
    Preferences::shared().setBool(false, Key::hasInteractedWithGoalHint);
    Preferences::shared().setBool(true, Key::weeklyGoalEnabled);
    EXPECT_TRUE(showStartScreen()->goalHintView->isHidden()) << "a goal already set";
}

TEST_F(StartScreenTest, RestoreRebuildsTheWorkoutAndRunsTheCountdown) {
    // ASSERT, because if the write failed, every check on the offer below would test nothing.
    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot("1.0")));
    auto* start = showStartScreen("1.0");
    auto* alert = alertOver(start);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Restore Last Workout?");
    EXPECT_EQ(alert->message(), "Pick up where you left off or discard the unfinished workout.");
    EXPECT_EQ(alert->actionTitles(), (QStringList{"Discard", "Restore"}));
    EXPECT_TRUE(alert->tapAction("Restore"));
    settle();
    EXPECT_TRUE(workouts->hasCurrentWorkout());
    EXPECT_EQ(workouts->pushUpCountThisWorkout(), 2);
    EXPECT_NE(dynamic_cast<CountdownViewController*>(start->presentedViewController()), nullptr);
    // The snapshot is still stored after a restore, unlike after Discard in the next test.
    EXPECT_TRUE(UnfinishedWorkoutSnapshot::readBytes()) << "restoring keeps the snapshot";
}

TEST_F(StartScreenTest, DiscardClearsTheSnapshotAndTheOfferStops) {
    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot("1.0")));
    auto* start = showStartScreen("1.0");
    ASSERT_NE(alertOver(start), nullptr);
    EXPECT_TRUE(alertOver(start)->tapAction("Discard"));
    settle();
    EXPECT_FALSE(UnfinishedWorkoutSnapshot::readBytes());
    EXPECT_FALSE(workouts->hasCurrentWorkout());
    EXPECT_EQ(start->presentedViewController(), nullptr);
    EXPECT_EQ(alertOver(showStartScreen("1.0")), nullptr) << "nothing left to offer";
}

TEST_F(StartScreenTest, NoOfferWhileAWorkoutRunsOrForAnotherVersion) {
    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot("2.3")));
    // The snapshot says "2.3" and the app says "2.3.1": the versions must match exactly, so a
    // shared prefix is not enough for an offer.
    EXPECT_EQ(alertOver(showStartScreen("2.3.1")), nullptr) << "written by another version";
    EXPECT_TRUE(UnfinishedWorkoutSnapshot::readBytes()) << "a snapshot not offered stays stored";

    // With a workout running (one set of 3), even the matching version "2.3" gets no offer.
    running(Date::now().addingSeconds(-30), {3});
    EXPECT_EQ(alertOver(showStartScreen("2.3")), nullptr) << "a workout is running";
}

TEST_F(StartScreenTest, TheOfferComesBackOnEveryAppearanceUntilAnswered) {
    ASSERT_TRUE(UnfinishedWorkoutSnapshot::write(snapshot("1.0")));
    auto* start = showStartScreen("1.0");
    ASSERT_NE(alertOver(start), nullptr);
    // The alert is closed without choosing an action, so the snapshot stays unanswered.
    start->presentedViewController()->dismiss(false);
    settle();
    auto* tabRoot = start->navigationController();
    // Hiding and then showing the navigation controller replays the screen's appearance, and with
    // it the check for a snapshot, which brings the alert back.
    tabRoot->beginAppearanceTransition(false, false);
    tabRoot->endAppearanceTransition();
    tabRoot->beginAppearanceTransition(true, false);
    tabRoot->endAppearanceTransition();
    EXPECT_NE(alertOver(start), nullptr);
}

// The goal answers come back on the main queue after the store has counted. By then the rows they fill may be
// gone: with the screen, or before it (its view torn down by a container while the screen itself waits for its
// deferred deletion). Neither the answers nor the screen's own end may touch the rows then.
TEST_F(StartScreenTest, GoalAnswersForRowsThatHaveGoneChangeNothing) {
    auto& p = Preferences::shared();
    p.setBool(true, Key::dailyGoalEnabled);
    p.setInteger(50, Key::dailyGoal);
    finished(Date::now().addingSeconds(-3600), 20);
    // Both teardown orders run: the whole screen goes, or first only its view with the screen
    // still alive.
    for (const bool viewFirst : {false, true}) {
        SCOPED_TRACE(viewFirst ? "the view goes first" : "the screen goes");
        auto* start = showStartScreen();
        start->updateGoalProgress();
        // Running an empty task lets the store finish counting. Its answers to the rows are then
        // queued on the main queue but not yet delivered.
        run([] {});  // the store has counted; the rows' updates wait on the main queue
        if (viewFirst) {
            // Deleting the view destroys the rows while the screen object stays, so the settle()
            // below delivers the answers to rows that no longer exist.
            delete start->view();
            settle();  // the answers land while the screen is still there
        }
        // Resetting the window ends the screen; the settle() after it drains any answers that are
        // still pending.
        window.reset();
        settle();
    }
    // A screen shown after both loops confirms that the normal path still fills the rows: 20 of
    // the goal's 50 from the workout an hour ago.
    auto* start = showStartScreen();
    EXPECT_EQ(start->goalsProgressView->dailyDetailLabel->text(), "20/50") << "a screen on show still gets its rows";
}
