// What a day page shows, read from the store as plain values: the day's summary (title, total, faded look) and
// its workouts' records in start order, numbered within the day.
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "WorkoutBuilder.h"
#include "history/DayDetailModel.h"
#include "support/DateHelpers.h"

using core::Date;
using plimset::test::evenSet;
using plimset::test::PlannedWorkout;

namespace {

Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return *appCalendar().date(core::DateComponents{
        .year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second});
}

}  // namespace

class DayPageModelTest : public WorkoutStoreFixture {
protected:
    void store(const PlannedWorkout& planned) {
        run([&] { plimset::test::storeWorkout(*workouts, planned); });
    }
};

// The clock stands at Tuesday 5 March 2024, 14:07:09 UTC.
TEST_F(DayPageModelTest, TheSummaryFadesOnlyAPastOrComingDayWithoutPushUps) {
    struct Case {
        Date day;
        int count;
        std::string title;
        bool faded;
    };
    const Case cases[] = {
        {at(2024, 3, 5, 0), 0, "Tuesday, Mar 05, 2024", false},  // today without push-ups
        {at(2024, 3, 5, 23, 59), 0, "Tuesday, Mar 05, 2024", false},
        {at(2024, 3, 4, 12), 0, "Monday, Mar 04, 2024", true},  // a past day without
        {at(2024, 3, 4, 12), 7, "Monday, Mar 04, 2024", false},
        {at(2024, 3, 6, 9), 0, "Wednesday, Mar 06, 2024", true},  // not today either
        {at(2019, 12, 31), 1, "Tuesday, Dec 31, 2019", false},
    };
    for (const Case& c : cases) {
        const auto values = history::daySummaryValues(c.day, c.count, Date::now());
        EXPECT_EQ(values.dayTitle, c.title);
        EXPECT_EQ(values.dayPushUps, c.count);
        EXPECT_EQ(values.isFaded, c.faded) << c.title << " " << c.count;
    }
}

TEST_F(DayPageModelTest, ADayCountsEveryWorkoutThatStartedOnItInStartOrder) {
    // Stored out of order; the last one starts before midnight and runs into the next day.
    store({.start = at(2024, 3, 4, 18), .seconds = 300, .sets = {evenSet(5, 0, 2)}});
    store({.start = at(2024, 3, 4, 7, 5), .seconds = 16 * 60, .sets = {evenSet(6, 5, 2), evenSet(4, 300, 2)}});
    store({.start = at(2024, 3, 4, 23, 50), .seconds = 1200, .sets = {evenSet(3, 300, 300)}});
    store({.start = at(2024, 3, 5, 8), .seconds = 60, .sets = {evenSet(2, 0, 2)}});

    const auto day = history::loadDayPage(*workouts, at(2024, 3, 4, 12), Date::now());
    EXPECT_EQ(day.summary.dayPushUps, 18);
    EXPECT_FALSE(day.summary.isFaded);
    ASSERT_EQ(day.workouts.size(), 3u);
    const std::vector<std::string> names{day.workouts[0].workoutName, day.workouts[1].workoutName,
                                         day.workouts[2].workoutName};
    EXPECT_EQ(names, (std::vector<std::string>{"Workout #1", "Workout #2", "Workout #3"}));
    // Each record counts its own workout, not the day.
    EXPECT_EQ(day.workouts[0].totalPushUps, 10);
    EXPECT_EQ(day.workouts[0].dateTimeString, "7:05 AM - 7:21 AM");
    EXPECT_EQ(day.workouts[1].totalPushUps, 5);
    EXPECT_EQ(day.workouts[2].totalPushUps, 3);
    EXPECT_EQ(day.workouts[2].dateTimeString, "11:50 PM - 12:10 AM");
    EXPECT_EQ(day.workouts[0].daySetViewModels.size(), 2u);

    // The next day has only its own workout: the one of the night before is not counted again.
    const auto today = history::loadDayPage(*workouts, at(2024, 3, 5, 1), Date::now());
    EXPECT_EQ(today.summary.dayPushUps, 2);
    ASSERT_EQ(today.workouts.size(), 1u);
    EXPECT_EQ(today.workouts[0].workoutName, "Workout #1");

    const auto empty = history::loadDayPage(*workouts, at(2024, 3, 3, 1), Date::now());
    EXPECT_EQ(empty.summary.dayPushUps, 0);
    EXPECT_TRUE(empty.summary.isFaded);
    EXPECT_TRUE(empty.workouts.empty());
}

TEST_F(DayPageModelTest, AnEntryFromADayPageStartsAtTheTimeOfDayNow) {
    EXPECT_EQ(history::dayAtTimeOf(at(2024, 2, 29), Date::now()), at(2024, 2, 29, 14, 7, 9));
    EXPECT_EQ(history::dayAtTimeOf(at(2023, 12, 31, 22, 30), at(2024, 3, 5, 0, 0, 1)), at(2023, 12, 31, 0, 0, 1));
}
