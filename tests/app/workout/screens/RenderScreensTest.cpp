// Draws the start screen (with and without goals), the countdown and the summary as a person sees them. The
// pictures go to $PLIMSET_RENDER_DIR when it is set (for looking at them), else to the test's own temporary folder;
// a few pixels of each show what the picture claims.
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cstdlib>

#include "../WorkoutServicesForTest.h"
#include "Pictures.h"
#include "ScreenFixture.h"
#include "core/SettingsSuite.h"
#include "history/screens/GoalProgressView.h"
#include "workout/SummaryViewModel.h"
#include "workout/screens/CountdownViewController.h"
#include "workout/screens/SummaryTableViewController.h"

using core::Date;
using plimset::test::areaIn;
using plimset::test::looksLike;
using plimset::test::pixelsLike;
using Key = Preferences::PreferenceType;

class RenderScreensTest : public ScreenFixture {
protected:
    std::filesystem::path out(const std::string& name) {
        const char* dir = std::getenv("PLIMSET_RENDER_DIR");
        return (dir ? std::filesystem::path(dir) : folder.path()) / name;
    }
    // The picture of the window as written, read back.
    QImage render(const std::string& name) {
        settle();
        dispatch::manualClock().advance(1.0);  // appear animations done
        return write(name);
    }
    QImage write(const std::string& name) {
        const auto path = out(name);
        EXPECT_TRUE(ui::renderToPng(window.get(), path));
        QImage image(QString::fromStdString(path.string()));
        EXPECT_EQ(image.size(), QSize(390, 844) * image.devicePixelRatio());
        return image;
    }
    // The colour the picture shows at `local` of `widget`.
    QColor at(const QImage& image, const QWidget* widget, QPoint local) const {
        const double scale = double(image.width()) / window->width();
        const QPoint p = widget->mapTo(window.get(), local);
        return image.pixelColor(qRound(p.x() * scale), qRound(p.y() * scale));
    }
    // The screen's own background shows at its left edge, halfway down.
    void expectBackground(const QImage& image, const QWidget* view, QColor want) {
        EXPECT_EQ(at(image, view, {2, view->height() / 2}), want);
    }
    static constexpr QColor navy{0, 18, 41};
    plimset::test::TemporaryFolder folder{"plimset-render"};
};

TEST_F(RenderScreensTest, StartScreenWithoutGoals) {
    auto* start = showStartScreen();
    expectBackground(render("start-no-goals.png"), start->view(), navy);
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
    auto* start = showStartScreen();
    const QImage image = render("start-goals.png");
    expectBackground(image, start->view(), navy);

    // Every row is in the picture: its "progress/goal" in the label's colour and its bar filled with its tint up
    // to the share reached and no further. Today 60 of 50 (with the check mark), this week (from Sunday) 60 of
    // 150, this month and this year 200.
    const GoalProgressView* rows = start->goalsProgressView;
    struct Row {
        const char* name;
        const GoalDetailLabel* label;
        const GoalProgressBar* bar;
        const char* text;
        double share;
    };
    const Row table[] = {
        {"today", rows->dailyDetailLabel, rows->dailyGoalProgressView, "60/50", 1.0},
        {"this week", rows->weeklyDetailLabel, rows->weeklyGoalProgressView, "60/150", 0.4},
        {"this month", rows->monthlyDetailLabel, rows->monthlyGoalProgressView, "200/300", 2.0 / 3},
        {"this year", rows->yearlyDetailLabel, rows->yearlyGoalProgressView, "200/1000", 0.2},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.label->text(), row.text);
        EXPECT_GT(pixelsLike(image, window.get(), row.label, row.label->palette().color(QPalette::WindowText)), 20)
            << "the figures are drawn";
        const QRect bar = areaIn(image, window.get(), row.bar);
        ASSERT_GT(bar.width(), 100);
        const QColor tint = row.bar->progressTintColor();
        const int y = bar.center().y();
        const int edge = bar.left() + qRound(bar.width() * std::min(row.share, 1.0));
        EXPECT_TRUE(looksLike(image.pixelColor(bar.left() + 6, y), tint)) << "filled from the start";
        EXPECT_TRUE(looksLike(image.pixelColor(edge - 6, y), tint)) << "filled up to the share";
        if (row.share < 1) {
            EXPECT_FALSE(looksLike(image.pixelColor(edge + 6, y), tint)) << "and no further";
        }
    }
}

TEST_F(RenderScreensTest, Countdown) {
    auto* start = showStartScreen();
    start->performSegue(StartPushUpWorkoutViewController::startCountdownSegue);
    settle();
    dispatch::manualClock().advance(0.5);
    const QImage image = write("countdown.png");
    auto* countdown = dynamic_cast<CountdownViewController*>(start->presentedViewController());
    ASSERT_NE(countdown, nullptr);
    expectBackground(image, countdown->view(), navy);
    // The number is drawn: its label holds light pixels on the navy.
    const QRect label = countdown->countdownLabel->rect();
    int light = 0;
    for (int y = 0; y < label.height(); y += 2) {
        for (int x = 0; x < label.width(); x += 2) {
            if (qGray(at(image, countdown->countdownLabel, {x, y}).rgb()) > 150) ++light;
        }
    }
    EXPECT_GT(light, 10) << ui::text(countdown->countdownLabel).toStdString();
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
    const plimset::test::WorkoutServicesForTest services(*workouts, fakes);
    workout->present(SummaryTableViewController::makeInNavigationController(model, nullptr, services.services), false);
    run([&] { workouts->endWorkout(Date::now()); });
    const QImage image = render("summary.png");
    ui::ViewController* summary = ui::topViewController(window->rootViewController());
    ASSERT_NE(summary, nullptr);
    expectBackground(image, summary->view(), QColor(23, 23, 23));
    // The workout's count, 12 + 10 + 8, is drawn in its label's colour.
    auto* table = dynamic_cast<SummaryTableViewController*>(summary);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->pushUpsCountLabel->text(), "30");
    EXPECT_GT(pixelsLike(image, window.get(), table->pushUpsCountLabel,
                         table->pushUpsCountLabel->palette().color(QPalette::WindowText)),
              20);
}
