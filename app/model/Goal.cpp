/*
 * Maps each goal accessor to its attribute or relation slot on the stored object. Integer reads
 * give 0 when unset.
 */
#include "Goal.h"

#include "Workout.h"

std::int32_t Goal::dailyGoal() const { return value(kDailyGoal).integer32().value_or(0); }
void Goal::setDailyGoal(std::int32_t goal) { setValue(kDailyGoal, goal); }
std::int32_t Goal::weeklyGoal() const { return value(kWeeklyGoal).integer32().value_or(0); }
void Goal::setWeeklyGoal(std::int32_t goal) { setValue(kWeeklyGoal, goal); }
std::int32_t Goal::monthlyGoal() const { return value(kMonthlyGoal).integer32().value_or(0); }
void Goal::setMonthlyGoal(std::int32_t goal) { setValue(kMonthlyGoal, goal); }
std::int32_t Goal::yearlyGoal() const { return value(kYearlyGoal).integer32().value_or(0); }
void Goal::setYearlyGoal(std::int32_t goal) { setValue(kYearlyGoal, goal); }
// Unlike the counts, the timestamp stays empty when it was never set.
std::optional<core::Date> Goal::timestamp() const { return value(kTimestamp).date(); }
void Goal::setTimestamp(std::optional<core::Date> date) { setValue(kTimestamp, date); }
// The getter rebuilds a shared_ptr through related<Workout>, while the setter passes only the raw
// pointer taken from the shared_ptr.
std::shared_ptr<Workout> Goal::workout() const { return related<Workout>(kWorkout); }
void Goal::setWorkout(const std::shared_ptr<Workout>& workout) { setToOne(kWorkout, workout.get()); }
