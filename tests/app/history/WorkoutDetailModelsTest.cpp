// The display records of a stored workout: its texts and flags, its set rows, its aggregate tiles and the
// points of its two charts.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "WorkoutBuilder.h"
#include "core/Locale.h"
#include "core/MeasurementSystem.h"
#include "history/DayWorkoutViewModel.h"

using core::Date;
using plimset::test::evenSet;
using plimset::test::PlannedPushUp;
using plimset::test::PlannedWorkout;

namespace {

// Tuesday 2024-03-05 07:05:00 UTC, the morning of the tests' pinned day.
const Date kMorning = Date::fromSecondsSince1970(1709622300);

}  // namespace

// Every workout is stored on the store's queue through run(), which the builder requires.
class WorkoutDetailModelsTest : public WorkoutStoreFixture {
protected:
    // Stores the planned workout and builds its display record in the same run() call. `number` is
    // the workout's position shown in its name, and `metric` chooses centimetres or inches. The
    // optional is dereferenced after run(), so run() must have finished the closure.
    DayWorkoutViewModel build(const PlannedWorkout& planned, int number = 1, bool metric = true) {
        std::optional<DayWorkoutViewModel> model;
        run([&] {
            auto workout = plimset::test::storeWorkout(*workouts, planned);
            model = DayWorkoutViewModel::make(*workout, number, *workouts, metric);
        });
        return *model;
    }
    // Stores a workout without building a record, to fill the day around the workout under test.
    void store(const PlannedWorkout& planned) {
        run([&] { plimset::test::storeWorkout(*workouts, planned); });
    }
};

TEST_F(WorkoutDetailModelsTest, TextsOfAWorkout) {
    // 16 minutes from 07:05 gives the end 07:21 and the duration 0:16:00. Passing 3 as the number
    // gives "Workout #3".
    const auto model = build({.start = kMorning, .seconds = 16 * 60, .sets = {evenSet(3, 5, 2)}}, 3);
    EXPECT_EQ(model.totalPushUps, 3);
    EXPECT_EQ(model.dateTimeString, "7:05 AM - 7:21 AM");
    EXPECT_EQ(model.workoutName, "Workout #3");
    EXPECT_EQ(model.dateString, "Tue, Mar 05");
    EXPECT_EQ(model.fullDateWithoutDayString, "March 05, 2024");
    EXPECT_EQ(model.durationString, "0:16:00");
    EXPECT_EQ(model.locationString, "");
    EXPECT_EQ(model.startDate, kMorning);
}

// The kind's title and both chart flags, for a workout whose push-ups all carry heights.
TEST_F(WorkoutDetailModelsTest, KindsGiveTitlesAndChartFlags) {
    struct Case {
        std::optional<std::string> type;
        std::string title;
        bool timeChart;
        bool heightChart;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Open Goal", true, true},
        {"openGoal", "Open Goal", true, true},
        {"manualEntry", "Manual Entry", false, false},
        {"developerOverride", "Manual Entry", true, true},
        {"serverRestoredBackup", "Manual Entry: Server Restored", true, true},
        {"ManualEntry", "Open Goal", true, true},  // raw texts compare exactly
        {"", "Open Goal", true, true},
    };
    // Each case starts one minute after the last, so no two stored workouts share a start.
    double minutes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.value_or("(none)"));
        const auto model = build(
            {.start = kMorning.addingSeconds(60 * ++minutes), .type = c.type, .sets = {evenSet(2, 1, 1, 40, 20)}});
        EXPECT_EQ(model.workoutType, c.title);
        EXPECT_EQ(model.hasTimeChart, c.timeChart);
        EXPECT_EQ(model.hasHeightChart, c.heightChart);
    }
}

// The depth chart shows when any push-up carries a height, whichever the store yields first.
TEST_F(WorkoutDetailModelsTest, HeightChartNeedsAnyMeasuredPushUp) {
    struct Case {
        const char* what;
        std::vector<std::vector<PlannedPushUp>> sets;
        bool heightChart;
    };
    // Push-ups with both heights 0 count as unmeasured. One highest point of 38 is enough, and so
    // is a NaN height, since it is not zero.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"no sets", {}, false},
        {"a set without push-ups", {{}}, false},
        {"counted by tapping", {evenSet(5, 1, 1)}, false},
        {"heights only in the second set", {evenSet(3, 1, 1), evenSet(2, 30, 1, 44, 21)}, true},
        {"one measured push-up among unmeasured ones", {{{1, 0, 0}, {2, 0, 0}, {3, 38, 0}}}, true},
        {"a height that is not a number", {{{1, nan, 0}}}, true},
    };
    double minutes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build({.start = kMorning.addingSeconds(60 * ++minutes), .sets = c.sets}).hasHeightChart,
                  c.heightChart);
    }
}

TEST_F(WorkoutDetailModelsTest, SetRowsInOrderOfTheirFirstPushUp) {
    // Stored in the order: a late set, a set without push-ups, an early one, one push-up without a time stamp,
    // a single push-up.
    const auto model =
        build({.start = kMorning,
               .sets = {evenSet(4, 300, 2), {}, evenSet(10, 5, 3), {{400}, {std::nullopt}, {410}}, {{200}}}});
    // The total is 4 + 0 + 10 + 3 + 1 = 18. The row of three sorts after the set that starts at
    // 300 s.
    const std::vector<DaySetRowViewModel> expected = {
        {0, ""},          // no push-ups: the distant past, first; no duration
        {10, "0:00:27"},  // 5 s to 32 s
        {1, "0:00:00"},   // one push-up: a zero duration
        {4, "0:00:06"},   // 300 s to 306 s
        {3, ""},          // a push-up without a time stamp counts as the earliest: no duration
    };
    EXPECT_EQ(model.daySetViewModels, expected);
    EXPECT_EQ(model.totalPushUps, 18);
}

TEST_F(WorkoutDetailModelsTest, AWorkoutWithoutSets) {
    // The stored daily goal of 100 still gives no goal tile, because the workout has no push-ups.
    const auto model = build({.start = kMorning, .dailyGoal = 100});
    EXPECT_EQ(model.totalPushUps, 0);
    EXPECT_TRUE(model.daySetViewModels.empty());
    EXPECT_FALSE(model.hasHeightChart);
    const auto& tiles = model.dayAggregateViewModel;
    EXPECT_EQ(tiles.calorieDayItem.stat, "0CAL");
    EXPECT_EQ(tiles.pushUpsPerMinute.stat, "0.00");
    EXPECT_EQ(tiles.numberOfSets.stat, "0");
    EXPECT_EQ(tiles.highestRepDayItem.stat, "0");
    EXPECT_FALSE(tiles.goals) << "a day without push-ups shows no goal tile";
    EXPECT_TRUE(model.timeVsPushUpChartViewModel.chartPoints.empty());
    EXPECT_TRUE(model.peakTroughVsPushUpChartViewModel.highPoints.empty());
    EXPECT_TRUE(model.peakTroughVsPushUpChartViewModel.lowPoints.empty());
}

TEST_F(WorkoutDetailModelsTest, TilesOfAWorkout) {
    // The first set runs from 0 s to 30 s with 10 push-ups, the second from 300 s to 360 s with
    // 20. 30 push-ups over 90 s is 20.00 per minute. The largest set, 20, is the highest rep.
    const auto tiles = build({.start = kMorning, .sets = {evenSet(10, 0, 30.0 / 9), evenSet(20, 300, 60.0 / 19)}})
                           .dayAggregateViewModel;
    EXPECT_EQ(tiles.calorieDayItem.title, "Calories");
    EXPECT_EQ(tiles.calorieDayItem.statColor, (RGBAColor{255, 45, 85, 255}));
    EXPECT_EQ(tiles.pushUpsPerMinute.title, "Push-ups Per Minute");
    // The 270 s gap between the two sets is left out of the time.
    EXPECT_EQ(tiles.pushUpsPerMinute.stat, "20.00") << "30 push-ups in 90 seconds of sets; the rest does not count";
    EXPECT_EQ(tiles.pushUpsPerMinute.statColor, (RGBAColor{236, 183, 0, 255}));
    EXPECT_EQ(tiles.numberOfSets.title, "Sets");
    EXPECT_EQ(tiles.numberOfSets.stat, "2");
    EXPECT_EQ(tiles.highestRepDayItem.title, "Highest Rep");
    EXPECT_EQ(tiles.highestRepDayItem.stat, "20");
    for (const DayDataItem* item :
         {&tiles.calorieDayItem, &tiles.pushUpsPerMinute, &tiles.numberOfSets, &tiles.highestRepDayItem}) {
        EXPECT_FALSE(item->infoTitle);
        EXPECT_FALSE(item->infoText);
    }
}

TEST_F(WorkoutDetailModelsTest, PushUpsPerMinuteCountsTimeInsideSetsOnly) {
    struct Case {
        const char* what;
        std::vector<std::vector<PlannedPushUp>> sets;
        std::string stat;
    };
    // A single push-up spans 0 s, so three of them give 0.00, not a division by zero. 31 push-ups
    // over 0 s to 60 s give 31.00. The set with a missing time stamp adds neither push-ups nor
    // time, which leaves 10 in 30 s, or 20.00. 5 push-ups over 60 s give 5.00.
    const std::vector<Case> cases = {
        {"single push-ups give no time", {{{1}}, {{50}}, {{90}}}, "0.00"},
        {"one set of 30 in a minute", {evenSet(31, 0, 2)}, "31.00"},
        {"a set lacking a time stamp is left out", {evenSet(10, 0, 30.0 / 9), {{std::nullopt}, {100}}}, "20.00"},
        {"a set without push-ups is left out", {{}, evenSet(5, 0, 15)}, "5.00"},
    };
    double minutes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts are ten minutes apart, well past each workout's own push-ups.
        EXPECT_EQ(build({.start = kMorning.addingSeconds(600 * ++minutes), .sets = c.sets})
                      .dayAggregateViewModel.pushUpsPerMinute.stat,
                  c.stat);
    }
}

// The goal tile counts every push-up of the workout's calendar day against the goal stored with the workout.
TEST_F(WorkoutDetailModelsTest, GoalTileCountsTheWholeDay) {
    // Only the workout later the same day, with 90 push-ups, falls on the tested day. The day
    // before's 70 are left out.
    store({.start = kMorning.addingSeconds(-86400), .sets = {evenSet(70, 0, 1)}});    // the day before
    store({.start = kMorning.addingSeconds(3 * 3600), .sets = {evenSet(90, 0, 1)}});  // later that day
    struct Case {
        std::optional<int> dailyGoal;
        std::optional<std::string> stat;
    };
    // Only a positive goal makes a tile. Its stat is the day's push-ups over the goal, even when
    // the count exceeds the goal, as in 150/100.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt}, {0, std::nullopt}, {-5, std::nullopt}, {100, "150/100"}, {400, "150/400"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // Each case's workout of 60 push-ups is taken out again, so the day holds 60 + 90.
        std::optional<DayAggregateDataViewModel> tiles;
        run([&] {
            auto workout = plimset::test::storeWorkout(
                *workouts,
                {.start = kMorning.addingSeconds(++index), .sets = {evenSet(60, 0, 1)}, .dailyGoal = c.dailyGoal});
            tiles = DayAggregateDataViewModel::make(*workout, *workouts);
            // Deleting each case's workout keeps the day's total at 60 + 90 for every case instead
            // of growing.
            workouts->deleteOne(workout);
        });
        if (c.stat) {
            ASSERT_TRUE(tiles->goals);
            EXPECT_EQ(tiles->goals->title, "Goal");
            EXPECT_EQ(tiles->goals->stat, *c.stat);
            EXPECT_EQ(tiles->goals->statColor, DayAggregateDataViewModel::kGoalColor);
        } else {
            EXPECT_FALSE(tiles->goals);
        }
    }
}

TEST_F(WorkoutDetailModelsTest, TimeChartClimbsAcrossSets) {
    // Stored with the later set first; the first push-up comes 3 seconds in; one push-up lacks a time stamp.
    const auto model = build({.start = kMorning, .sets = {evenSet(10, 200, 2), evenSet(9, 3, 2), {{std::nullopt}}}});
    const auto& points = model.timeVsPushUpChartViewModel.chartPoints;
    ASSERT_EQ(points.size(), 19u);
    // x is seconds from the start and y the running count across sets in time order. So point 8 is
    // (19, 9) and point 9 jumps to (200, 10).
    EXPECT_EQ(points.front(), (ChartPoint{3, 1}));
    EXPECT_EQ(points[8], (ChartPoint{19, 9}));
    EXPECT_EQ(points[9], (ChartPoint{200, 10})) << "across the rest straight to the next set, one higher";
    EXPECT_EQ(points.back(), (ChartPoint{218, 19}));
    for (const ChartPoint& p : points) EXPECT_FALSE(p.x > 19 && p.x < 200) << "no point inside the rest";
}

TEST_F(WorkoutDetailModelsTest, ChartsDrawTheFirst250Points) {
    // 120 + 180 = 300 measured push-ups. Each record keeps all 300 points, and only
    // drawnChartPoints trims them.
    const auto model = build({.start = kMorning, .sets = {evenSet(120, 1, 1, 40, 20), evenSet(180, 300, 1, 40, 20)}});
    const auto& time = model.timeVsPushUpChartViewModel.chartPoints;
    const auto& depth = model.peakTroughVsPushUpChartViewModel;
    EXPECT_EQ(time.size(), 300u);
    EXPECT_EQ(depth.highPoints.size(), 300u);
    EXPECT_EQ(depth.lowPoints.size(), 300u);
    struct Case {
        std::size_t size;
        std::size_t drawn;
    };
    // drawnChartPoints keeps the first 250 points in their order and passes shorter lists through
    // whole. For 0 points, it returns none.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{249, 249}, Case{250, 250}, Case{251, 250}, Case{300, 250}}) {
        const std::vector<ChartPoint> points(time.begin(), time.begin() + static_cast<long>(c.size));
        const auto drawn = drawnChartPoints(points);
        EXPECT_EQ(drawn.size(), c.drawn) << c.size;
        if (!drawn.empty()) {
            EXPECT_EQ(drawn.back(), points[c.drawn - 1]);
        }
    }
    // The 250th point drawn is push-up 250: its count on the time chart and its x on the depth
    // chart.
    EXPECT_EQ(drawnChartPoints(time).back().y, 250);
    EXPECT_EQ(drawnChartPoints(depth.highPoints).back().x, 250);
}

TEST_F(WorkoutDetailModelsTest, DepthChartInCentimetresOrInches) {
    struct Case {
        bool metric;
        double high;
        double low;
        const char* caption;
    };
    const std::vector<Case> cases = {
        {true, 25.4, 12.7, "Centimeters"},
        {false, 10.0, 5.0, "Inches"},
    };
    double minutes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Two sets of three, the later one stored first: x runs 1 to 6 in time order.
        const auto model = build({.start = kMorning.addingSeconds(600 * ++minutes),
                                  .sets = {evenSet(3, 100, 2, 30, 15), evenSet(3, 1, 2, 25.4f, 12.7f)}},
                                 1, c.metric)
                               .peakTroughVsPushUpChartViewModel;
        ASSERT_EQ(model.highPoints.size(), 6u);
        ASSERT_EQ(model.lowPoints.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(model.highPoints[i].x, static_cast<double>(i + 1));
            EXPECT_EQ(model.lowPoints[i].x, static_cast<double>(i + 1));
        }
        EXPECT_NEAR(model.highPoints[0].y, c.high, 1e-5);
        EXPECT_NEAR(model.lowPoints[0].y, c.low, 1e-5);
        EXPECT_NEAR(model.highPoints[5].y, c.metric ? 30 : 30 / 2.54, 1e-5);
        EXPECT_EQ(model.unitCaption(), c.caption);
    }
}

TEST_F(WorkoutDetailModelsTest, LocalesMeasureInCentimetresOrInches) {
    struct Case {
        const char* locale;
        bool metric;
    };
    // Of the listed locales, only the US ones, en_US and es_US, measure in inches.
    for (const Case c : {Case{"en_US", false}, Case{"en_GB", true}, Case{"de_DE", true}, Case{"fr_CA", true},
                         Case{"es_US", false}, Case{"ja_JP", true}}) {
        EXPECT_EQ(core::usesMetricSystem(core::Locale(c.locale)), c.metric) << c.locale;
    }
    EXPECT_FALSE(core::usesMetricSystem()) << "the tests' locale is en_US";
}

// load matches a workout's exact start and numbers it among that day's workouts. The day before's
// workout does not count, so the 07:05 one is #1. A start one second off finds nothing.
TEST_F(WorkoutDetailModelsTest, LoadFindsAWorkoutByItsStartAndNumbersItWithinItsDay) {
    store({.start = kMorning.addingSeconds(-86400), .sets = {evenSet(5, 0, 1)}});
    store({.start = kMorning, .sets = {evenSet(7, 0, 1)}});
    store({.start = kMorning.addingSeconds(3600), .sets = {evenSet(9, 0, 1)}});
    const auto first = DayWorkoutViewModel::load(*workouts, kMorning);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->totalPushUps, 7);
    EXPECT_EQ(first->workoutName, "Workout #1");
    const auto second = DayWorkoutViewModel::load(*workouts, kMorning.addingSeconds(3600));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->workoutName, "Workout #2");
    // The record is built for the tests' en_US locale, so heights are given in inches.
    EXPECT_EQ(second->peakTroughVsPushUpChartViewModel.unitCaption(), "Inches");
    EXPECT_FALSE(DayWorkoutViewModel::load(*workouts, kMorning.addingSeconds(1)));
}
