// Goal values and today's progress towards the daily goal, with finished and running workouts.
#include <optional>
#include <utility>
#include <vector>

#include "../session/WorkoutStoreFixture.h"
#include "dispatch/Queue.h"
#include "history/GoalHelpers.h"
#include "model/WorkoutType.h"

using core::Date;
using Key = Preferences::PreferenceType;

// Each helper makes its change to the store inside the fixture's run(...), so the store is touched
// the same way as in the fixture's other tests.
class GoalHelpersTest : public WorkoutStoreFixture {
protected:
    void finished(Date date, long long count) {
        // ASSERT_TRUE stops the test when the insert fails, so no later count is checked against a
        // store that lacks this workout.
        run([&] { ASSERT_TRUE(workouts->insertWithPushUps(date, WorkoutType::openGoal, count)); });
    }
    // A running workout of the given sets, started at `start`.
    void running(Date start, std::initializer_list<int> sets) {
        run([&] {
            // t keeps counting across all sets, so the push-ups come one second apart from start +
            // 1 s; for {15, 10} they run from start + 1 s to start + 25 s, with finishSet closing
            // each set.
            double t = 0;
            for (int set : sets) {
                for (int i = 0; i < set; ++i) workouts->addPushUp(start.addingSeconds(t += 1));
                workouts->finishSet();
            }
        });
    }
    // Asks todayProgress once and returns the (progress, goal) pair it delivers, or nullopt if the
    // callback never ran.
    std::optional<std::pair<int, int>> progress() {
        std::optional<std::pair<int, int>> answer;
        int calls = 0;
        GoalHelpers::todayProgress(
            dispatch::Queue::main(),
            [&](int p, int g) {
                // The helper is handed the main queue, so the answer must arrive on the main
                // thread.
                EXPECT_TRUE(dispatch::isMainThread());
                answer = {p, g};
                ++calls;
            },
            *workouts, Preferences::shared());
        // Nothing has been drained yet, so an answer here would mean the callback ran
        // synchronously instead of through the queue.
        EXPECT_FALSE(answer) << "the answer always comes later";
        dispatch::drain();
        // Exactly one callback per request; a second call would also overwrite answer.
        EXPECT_EQ(calls, 1);
        return answer;
    }
    // An empty value removes the stored goal rather than storing zero, so the row reads whatever
    // goalValue finds with no value stored.
    void setGoal(bool enabled, std::optional<long long> value) {
        Preferences::shared().setBool(enabled, Key::dailyGoalEnabled);
        if (value) {
            Preferences::shared().setInteger(*value, Key::dailyGoal);
        } else {
            Preferences::shared().removeValue(Key::dailyGoal);
        }
    }
};

TEST_F(GoalHelpersTest, WithoutADailyGoalTheAnswerIsOneOfOne) {
    finished(Date::now().addingSeconds(-600), 40);
    struct Case {
        bool enabled;
        std::optional<long long> value;
    };
    // Flag off with a good value, flag on with no value, zero and negative: each gives (1, 1), and
    // the 40 push-ups stored today do not show.
    for (const Case& c : {Case{false, 50}, Case{true, std::nullopt}, Case{true, 0}, Case{true, -4}}) {
        setGoal(c.enabled, c.value);
        // value_or(999) only labels the failure message when the case has no value.
        EXPECT_EQ(progress(), (std::pair{1, 1})) << c.enabled << " " << c.value.value_or(999);
    }
}

TEST_F(GoalHelpersTest, TodaysFinishedWorkoutsAndTheWholeRunningWorkoutCount) {
    setGoal(true, 50);
    EXPECT_EQ(progress(), (std::pair{0, 50})) << "nothing stored, nothing running";

    const Date now = Date::now();                                              // 14:07:09
    finished(now.addingSeconds(-3600), 18);                                    // today
    finished(now.addingSeconds(-7200), 12);                                    // today
    // The offset is 14 h 7 min 9 s plus 600 s, the time of day noted beside now plus ten minutes,
    // so this lands at 23:50 the day before only when now has that time of day.
    finished(Date::now().addingSeconds(-(14 * 3600 + 7 * 60 + 9) - 600), 70);  // yesterday 23:50
    running(now.addingSeconds(-20 * 3600), {15, 10});                          // started yesterday, counted whole
    // 18 + 12 from today's finished workouts plus 15 + 10 from the running one gives 55;
    // yesterday's 70 is left out; the goal is 50.
    EXPECT_EQ(progress(), (std::pair{55, 50}));
}

TEST_F(GoalHelpersTest, EachAnswerIsTheProgressAsOfItsCall) {
    // Two push-ups counted before the first answer reaches the main queue: the first answer still says 1,
    // so the push-up that reached a goal of 1 is the one that sees it.
    setGoal(true, 1);
    std::vector<int> answers;
    const auto ask = [&] {
        GoalHelpers::todayProgress(
            dispatch::Queue::main(), [&](int p, int) { answers.push_back(p); }, *workouts, Preferences::shared());
    };
    const Date now = Date::now();
    // Each request is made right after a push-up and both are drained together, so the answers
    // must read 1 then 2; had they read the store at delivery time, both would be 2.
    run([&] { workouts->addPushUp(now); });
    ask();
    run([&] { workouts->addPushUp(now.addingSeconds(1)); });
    ask();
    dispatch::drain();
    EXPECT_EQ(answers, (std::vector<int>{1, 2}));
}

TEST_F(GoalHelpersTest, GoalValueNeedsTheFlagAndAPositiveValue) {
    auto& preferences = Preferences::shared();
    preferences.setBool(true, Key::weeklyGoalEnabled);
    preferences.setInteger(75, Key::weeklyGoal);
    // goalValue takes the flag key, not the value key; the value is returned only while the flag
    // is on and the value is positive.
    EXPECT_EQ(GoalHelpers::goalValue(Key::weeklyGoalEnabled), 75);
    preferences.setInteger(0, Key::weeklyGoal);
    // Zero counts as no goal even with the flag on.
    EXPECT_EQ(GoalHelpers::goalValue(Key::weeklyGoalEnabled), std::nullopt);
    preferences.setInteger(300, Key::monthlyGoal);
    // The monthly flag is never turned on in this test, so the stored 300 is not returned.
    EXPECT_EQ(GoalHelpers::goalValue(Key::monthlyGoalEnabled), std::nullopt) << "flag off";
    // goalKeys maps each of the four flags to its value key.
    EXPECT_EQ(GoalHelpers::goalKeys().size(), 4u);
    EXPECT_EQ(GoalHelpers::goalKeys().at(Key::yearlyGoalEnabled), Key::yearlyGoal);
}
