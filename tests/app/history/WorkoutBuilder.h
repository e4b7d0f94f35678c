#pragma once
// Stored workouts of any shape for the history's tests: sets of push-ups with their own time stamps and heights,
// a kind, a goal snapshot. Built on the store's queue and added to the workout list.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "model/Goal.h"
#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/Workout.h"
#include "session/WorkoutContext.h"
#include "store/Context.h"

namespace plimset::test {

// One push-up: seconds after the workout's start (none: no time stamp) and its heights in centimetres.
struct PlannedPushUp {
    std::optional<double> at;
    float highest = 0;
    float lowest = 0;
};

struct PlannedWorkout {
    core::Date start;
    double seconds = 600;  // end minus start
    std::optional<std::string> type = "openGoal";
    std::vector<std::vector<PlannedPushUp>> sets;  // in the order the relation yields them
    std::optional<int> dailyGoal;                  // a goal snapshot with this daily goal
};

// `count` push-ups one every `pace` seconds from `from`, all at the same heights.
inline std::vector<PlannedPushUp> evenSet(int count, double from, double pace, float highest = 0, float lowest = 0) {
    std::vector<PlannedPushUp> set;
    for (int i = 0; i < count; ++i) set.push_back({from + pace * i, highest, lowest});
    return set;
}

// Stores the workout and adds it to the list. Store queue.
inline std::shared_ptr<Workout> storeWorkout(WorkoutContext& workouts, const PlannedWorkout& planned) {
    store::Context& context = workouts.context();
    auto workout = Workout::insert(context);
    workout->setStart(planned.start);
    workout->setEnd(planned.start.addingSeconds(planned.seconds));
    workout->setWorkoutType(planned.type);
    for (const auto& pushUps : planned.sets) {
        auto set = PushUpSet::insert(context);
        set->setWorkout(workout);
        for (const PlannedPushUp& p : pushUps) {
            auto pushUp = PushUp::insert(context);
            if (p.at) pushUp->setTimeStamp(planned.start.addingSeconds(*p.at));
            pushUp->setHighestPoint(p.highest);
            pushUp->setLowestPoint(p.lowest);
            pushUp->setSet(set);
        }
    }
    if (planned.dailyGoal) {
        auto goal = Goal::insert(context);
        goal->setDailyGoal(*planned.dailyGoal);
        goal->setWorkout(workout);
    }
    workouts.insertWorkout(workout);
    return workout;
}

}  // namespace plimset::test
