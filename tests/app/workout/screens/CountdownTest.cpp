// The countdown: 3, 2, 1 one second apart with a heavy tick each, a tap skips it, off means straight to the
// workout, and coming back from the workout goes on to the start screen.
#include <QLabel>

#include "ScreenFixture.h"
#include "ui/AlertController.h"
#include "workout/screens/CountdownViewController.h"

using Key = Preferences::PreferenceType;

class CountdownTest : public ScreenFixture {
protected:
    // Stores the start screen in `start` for later checks, then returns the countdown that the
    // segue presents. It uses EXPECT, not ASSERT, so it returns null on failure and each caller
    // must ASSERT on the result.
    CountdownViewController* startCountdown() {
        start = showStartScreen();
        EXPECT_TRUE(start->performSegue(StartPushUpWorkoutViewController::startCountdownSegue));
        auto* countdown = dynamic_cast<CountdownViewController*>(start->presentedViewController());
        EXPECT_NE(countdown, nullptr);
        return countdown;
    }
    StartPushUpWorkoutViewController* start = nullptr;
};

TEST_F(CountdownTest, CountsDownOncePerSecondWithATickThenShowsTheWorkout) {
    auto* countdown = startCountdown();
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->modalPresentationStyle(), ui::PresentationStyle::fullScreen);
    // The first digit is read before any time passes, and each of the two one-second advances adds
    // one more, so `seen` ends with three digits and no workout yet.
    std::vector<QString> seen{countdown->countdownLabel->text()};
    for (int second = 1; second <= 2; ++second) {
        dispatch::manualClock().advance(1.0);
        seen.push_back(countdown->countdownLabel->text());
        EXPECT_EQ(countdown->presentedViewController(), nullptr) << "still counting after " << second << " s";
    }
    EXPECT_EQ(seen, (std::vector<QString>{"3", "2", "1"}));
    EXPECT_DOUBLE_EQ(ui::alpha(countdown->countdownLabel), 1.0) << "the digit faded in";
    // The third second ends the count: the workout is presented and the timer is released.
    dispatch::manualClock().advance(1.0);
    auto* workout = countdown->presentedViewController();
    ASSERT_NE(dynamic_cast<FakeWorkoutScreen*>(workout), nullptr);
    EXPECT_EQ(workout->modalPresentationStyle(), ui::PresentationStyle::fullScreen);
    EXPECT_EQ(workout->modalTransitionStyle(), ui::TransitionStyle::crossDissolve);
    EXPECT_EQ(ui::Haptics::recorded(), (QStringList{"impact:heavy", "impact:heavy", "impact:heavy"}));
    EXPECT_EQ(countdown->timer, nullptr);
    // The five extra seconds would show a timer still firing; `created()` is reset in SetUp, so 1
    // means a single presentation.
    dispatch::manualClock().advance(5.0);
    EXPECT_EQ(FakeWorkoutScreen::created(), 1) << "presented once";
}

TEST_F(CountdownTest, WithoutVibrationTheTicksAreSilent) {
    Preferences::shared().setBool(false, Key::vibration);
    startCountdown();
    // Three seconds cover the whole count, so every tick would have been recorded by now.
    dispatch::manualClock().advance(3.0);
    EXPECT_TRUE(ui::Haptics::recorded().isEmpty());
    EXPECT_EQ(FakeWorkoutScreen::created(), 1);
}

TEST_F(CountdownTest, ATapSkipsTheRestOnce) {
    auto* countdown = startCountdown();
    // After one second exactly one tick is recorded; the tap must add none.
    dispatch::manualClock().advance(1.0);
    ui::tap(countdown->view());
    EXPECT_NE(dynamic_cast<FakeWorkoutScreen*>(countdown->presentedViewController()), nullptr);
    // A second touch after the workout is up must not present another one.
    countdown->touchesEnded();
    dispatch::manualClock().advance(5.0);
    EXPECT_EQ(FakeWorkoutScreen::created(), 1);
    EXPECT_EQ(ui::Haptics::recorded().size(), 1) << "no tick after the tap";
}

TEST_F(CountdownTest, WithTheCountdownOffTheWorkoutComesAtOnce) {
    Preferences::shared().setBool(false, Key::countdownTimer);
    auto* countdown = startCountdown();
    EXPECT_NE(dynamic_cast<FakeWorkoutScreen*>(countdown->presentedViewController()), nullptr);
    // With the countdown off, neither label is ever faded in.
    EXPECT_DOUBLE_EQ(ui::alpha(countdown->countdownLabel), 0.0);
    EXPECT_DOUBLE_EQ(ui::alpha(countdown->messageLabel), 0.0);
    EXPECT_TRUE(ui::Haptics::recorded().isEmpty());
}

TEST_F(CountdownTest, ReturningFromTheWorkoutLandsOnTheStartScreen) {
    Preferences::shared().setBool(false, Key::countdownTimer);
    auto* countdown = startCountdown();
    // `guard` turns null only when the countdown is destroyed, which shows it was dismissed
    // together with the workout and not just covered.
    QPointer<ui::ViewController> guard(countdown);
    countdown->presentedViewController()->dismiss(false);
    settle();
    EXPECT_EQ(start->presentedViewController(), nullptr);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(start->isAppeared());
}

TEST_F(CountdownTest, AnEndBehindAnotherScreenLeavesTheWorkoutForTheNextTap) {
    auto* countdown = startCountdown();
    auto alert = std::make_unique<ui::AlertController>(QStringLiteral("Note"), QString());
    alert->addAction(QStringLiteral("OK"), ui::AlertController::ActionStyle::cancel);
    // `present` takes ownership of the alert and returns the shown controller, so `shown` is the
    // only handle left to it.
    auto* shown = dynamic_cast<ui::AlertController*>(countdown->present(std::move(alert), false));
    ASSERT_NE(shown, nullptr);
    // Three seconds is when the count ends, while the alert still occupies the presented slot.
    dispatch::manualClock().advance(3.0);
    EXPECT_EQ(countdown->presentedViewController(), shown) << "the workout cannot come over the alert";
    EXPECT_TRUE(shown->tapAction(QStringLiteral("OK")));
    settle();
    // With the alert gone, a touch presents the workout that was held back.
    countdown->touchesEnded();
    EXPECT_NE(dynamic_cast<FakeWorkoutScreen*>(countdown->presentedViewController()), nullptr);
}
