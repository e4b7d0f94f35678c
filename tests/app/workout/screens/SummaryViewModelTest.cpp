// The summary's values, built while the workout still runs.
#include "ScreenFixture.h"
#include "history/DayDetailModel.h"
#include "workout/SummaryViewModel.h"

using core::Date;
using Key = Preferences::PreferenceType;

namespace {
constexpr double kDay = 86400;
}

class SummaryViewModelTest : public ScreenFixture {
protected:
    SummaryViewModel make(double seconds = 309, int calories = 37) {
        return SummaryViewModel::make(seconds, calories, *workouts, Preferences::shared());
    }
};

TEST_F(SummaryViewModelTest, TheFirstWorkoutEver) {
    // With this start and the first push-up a second later, the expected range runs from 2:02 PM
    // to 2:07 PM, and 309 seconds reads as 0:05:09.
    const Date start = Date::now().addingSeconds(-300);  // 14:02:09
    running(start, {15});
    const SummaryViewModel m = make();
    EXPECT_EQ(m.workoutNumber, 1);
    EXPECT_EQ(m.workoutType, "Open Goal");
    EXPECT_EQ(m.workoutTimeString, "2:02 PM - 2:07 PM");
    EXPECT_EQ(m.streakText, std::nullopt);
    EXPECT_EQ(m.pushUpCount, 15);
    EXPECT_EQ(m.calorieCount, 37);
    EXPECT_EQ(m.timeString, "0:05:09");
    EXPECT_EQ(m.setCount, 1);
    EXPECT_EQ(m.allSets, "15");
    EXPECT_EQ(m.dateString, "March 05, 2024");
    EXPECT_EQ(m.startDate, start.addingSeconds(1)) << "the first push-up starts the workout";
    EXPECT_EQ(m.dailyPushUpCount, 15);
    EXPECT_EQ(m.dailyGoalString, std::nullopt);
}

TEST_F(SummaryViewModelTest, StreaksCountStoredDaysBackFromToday) {
    struct Case {
        const char* name;
        std::vector<double> daysAgo;  // stored workouts, days before now
        std::optional<std::string> streak;
    };
    // A fraction such as 0.01 of a day puts a stored workout earlier today. A streak needs one
    // stored today and counts unbroken days back from there, shown only from three. So {0.01, 1,
    // 2, 3, 5} stops at 4 at the gap, and today plus yesterday makes two, which gives no text.
    const Case cases[] = {
        {"three earlier days, none today", {1, 2, 3}, std::nullopt},
        {"today and two earlier days", {0.01, 1, 2}, "3 Day Streak 🔥"},
        {"today and four earlier days, one gap", {0.01, 1, 2, 3, 5}, "4 Day Streak 🔥"},
        {"today and yesterday", {0.01, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty store, so workouts seeded by an earlier case never count
        // toward this one.
        run([&] { workouts->deleteAllWorkouts(); });
        for (double d : c.daysAgo) finished(Date::now().addingSeconds(-d * kDay), 5);
        running(Date::now().addingSeconds(-60), {3});
        const SummaryViewModel m = make();
        EXPECT_EQ(m.streakText, c.streak);
        // Its number among today's workouts: the earlier ones of today, plus one.
        const auto today = std::count_if(c.daysAgo.begin(), c.daysAgo.end(), [](double d) { return d < 0.5; });
        EXPECT_EQ(m.workoutNumber, static_cast<int>(today) + 1);
        // Ends the running workout and drains queued work, so the next case's deletion and seeding
        // begin with no workout under way.
        run([&] { workouts->endWorkout(Date::now()); });
        dispatch::drain();
    }
}

TEST_F(SummaryViewModelTest, SetsTodayAndTheDailyGoal) {
    finished(Date::now().addingSeconds(-3600), 18);  // earlier today
    // Exactly a day back lands on yesterday's date, so its 40 stays out of the daily count.
    finished(Date::now().addingSeconds(-kDay), 40);  // yesterday: not today
    running(Date::now().addingSeconds(-120), {12, 10});
    auto& p = Preferences::shared();
    p.setBool(true, Key::dailyGoalEnabled);
    SummaryViewModel m = make();
    EXPECT_EQ(m.setCount, 2);
    EXPECT_EQ(m.allSets, "12-10");
    EXPECT_EQ(m.pushUpCount, 22);
    // 18 from earlier today plus the running workout's 12 and 10 gives 40.
    EXPECT_EQ(m.dailyPushUpCount, 40);
    EXPECT_EQ(m.dailyGoalString, std::nullopt) << "goal enabled but never set";
    p.setInteger(50, Key::dailyGoal);
    EXPECT_EQ(make().dailyGoalString, "40/50");
    p.setBool(false, Key::dailyGoalEnabled);
    EXPECT_EQ(make().dailyGoalString, std::nullopt);
}

TEST_F(SummaryViewModelTest, TheSummaryNumbersAWorkoutAsItsDayPageDoes) {
    struct Case {
        const char* name;
        std::vector<double> hoursAgo;  // stored workouts, hours before now (14:07)
        int number;
    };
    // At 14:07 a stored workout 20 or more hours back falls on an earlier date. A workout an hour
    // ahead is still today but starts after the running one, so it does not raise the running
    // one's number.
    const Case cases[] = {
        {"the first ever", {}, 1},
        {"after nine on earlier days", {30, 40, 50, 60, 70, 80, 90, 100, 110}, 1},
        {"after two today and one yesterday", {2, 5, 20}, 3},
        {"after a manual entry dated later today", {-1, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&] { workouts->deleteAllWorkouts(); });
        for (double h : c.hoursAgo) finished(Date::now().addingSeconds(-h * 3600), 5);
        running(Date::now().addingSeconds(-60), {3});
        const SummaryViewModel m = make();
        EXPECT_EQ(m.workoutNumber, c.number);
        run([&] { workouts->endWorkout(Date::now()); });
        dispatch::drain();
        // The day page of today names the same workout with the same number.
        const history::DayPageValues day = history::loadDayPage(*workouts, Date::now(), Date::now());
        // The match is made by start date, because the name is the thing under test.
        const auto shown = std::find_if(day.workouts.begin(), day.workouts.end(),
                                        [&](const auto& w) { return w.startDate == m.startDate; });
        ASSERT_NE(shown, day.workouts.end());
        EXPECT_EQ(shown->workoutName, "Workout #" + std::to_string(m.workoutNumber));
    }
}
