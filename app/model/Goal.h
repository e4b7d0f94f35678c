/*
 * Declares the stored goal row. Its accessors, defined in Goal.cpp, read and write fields by the
 * indexes of the Attribute and Relation enums.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/Date.h"
#include "store/Context.h"
#include "store/Object.h"

// A forward declaration is enough here because only shared_ptr<Workout> appears. Goal.cpp includes
// the full type.
class Workout;

// The goal settings in force when a workout ended. Touched only on the store context's queue.
class Goal : public store::Object {
public:
    static constexpr const char* entityName = "Goal";
    // Each enumerator is the slot index that value and setValue use in Goal.cpp, so reordering
    // them changes which field each accessor touches.
    enum Attribute : std::size_t { kDailyGoal, kWeeklyGoal, kMonthlyGoal, kYearlyGoal, kTimestamp };
    enum Relation : std::size_t { kWorkout };

    static store::TypedFetchRequest<Goal> fetchRequest() { return {}; }
    static std::shared_ptr<Goal> insert(store::Context& context) { return context.insert<Goal>(); }

    // 0 when never set.
    std::int32_t dailyGoal() const;
    void setDailyGoal(std::int32_t goal);
    std::int32_t weeklyGoal() const;
    void setWeeklyGoal(std::int32_t goal);
    std::int32_t monthlyGoal() const;
    void setMonthlyGoal(std::int32_t goal);
    std::int32_t yearlyGoal() const;
    void setYearlyGoal(std::int32_t goal);
    std::optional<core::Date> timestamp() const;
    void setTimestamp(std::optional<core::Date> date);
    std::shared_ptr<Workout> workout() const;
    void setWorkout(const std::shared_ptr<Workout>& workout);
};
