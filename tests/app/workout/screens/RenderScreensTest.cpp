// Draws the start screen (with and without goals), the countdown and the summary as a person sees them. The
// pictures go to $PLIMSET_RENDER_DIR when it is set (for looking at them), else to a temporary folder.
#include "ScreenFixture.h"

#include "core/SettingsSuite.h"

#include "workout/SummaryViewModel.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/SummaryTableViewController.h"

#include <QImage>

#include <cstdlib>

using core::Date;
using Key = Preferences::PreferenceType;

class RenderScreensTest : public ScreenFixture {
protected:
    std::filesystem::path out(const std::string& name) {
        const char* dir = std::getenv("PLIMSET_RENDER_DIR");
        return (dir ? std::filesystem::path(dir) : folder.path()) / name;
    }
    void render(const std::string& name) {
        settle();
        dispatch::manualClock().advance(1.0);  // appear animations done
        const auto path = out(name);
        ASSERT_TRUE(ui::renderToPng(window.get(), path));
        const QImage image(QString::fromStdString(path.string()));
        EXPECT_EQ(image.size(), QSize(390, 844) * image.devicePixelRatio());
    }
    plimset::test::TemporaryFolder folder{"plimset-render"};
};

TEST_F(RenderScreensTest, StartScreenWithoutGoals) {
    showStartScreen();
    render("start-no-goals.png");
}

TEST_F(RenderScreensTest, StartScreenWithGoals) {
    finished(Date::now().addingSeconds(-3600), 60);
    finished(Date::now().addingSeconds(-3 * 86400), 140);
    auto& p = Preferences::shared();
    for (auto [flag, key, value] : {std::tuple{Key::dailyGoalEnabled, Key::dailyGoal, 50},
                                    std::tuple{Key::weeklyGoalEnabled, Key::weeklyGoal, 150},
                                    std::tuple{Key::monthlyGoalEnabled, Key::monthlyGoal, 300},
                                    std::tuple{Key::yearlyGoalEnabled, Key::yearlyGoal, 1000}}) {
        p.setBool(true, flag);
        p.setInteger(value, key);
    }
    showStartScreen();
    render("start-goals.png");
}

TEST_F(RenderScreensTest, Countdown) {
    auto* start = showStartScreen();
    start->performSegue(StartPushUpWorkoutViewController::startCountdownSegue);
    settle();
    dispatch::manualClock().advance(0.5);
    const auto path = out("countdown.png");
    ASSERT_TRUE(ui::renderToPng(window.get(), path));
}

TEST_F(RenderScreensTest, Summary) {
    finished(Date::now().addingSeconds(-7200), 20);
    finished(Date::now().addingSeconds(-86400), 20);
    finished(Date::now().addingSeconds(-2 * 86400), 20);
    Preferences::shared().setBool(true, Key::dailyGoalEnabled);
    Preferences::shared().setInteger(100, Key::dailyGoal);
    running(Date::now().addingSeconds(-309), {12, 10, 8});
    const SummaryViewModel model = SummaryViewModel::make(309, 37, *workouts, Preferences::shared());
    core::SettingsSuite::standard().setValue(SummaryTableViewController::hasPromptedHealthKitKey, true);
    auto* start = showStartScreen();
    Preferences::shared().setBool(false, Key::countdownTimer);
    start->performSegue(StartPushUpWorkoutViewController::startCountdownSegue);
    auto* workout = start->presentedViewController()->presentedViewController();
    ASSERT_NE(workout, nullptr);
    workout->present(SummaryTableViewController::makeInNavigationController(model, nullptr, *workouts), false);
    run([&] { workouts->endWorkout(Date::now()); });
    render("summary.png");
}
