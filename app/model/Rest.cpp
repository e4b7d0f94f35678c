/*
 * Reads and writes a rest's start and end dates and its workout link by the index constants of
 * Rest.
 */
#include "Rest.h"

#include "Workout.h"

// Both dates read as absent when unset.
std::optional<core::Date> Rest::startDate() const { return value(kStartDate).date(); }
void Rest::setStartDate(std::optional<core::Date> date) { setValue(kStartDate, date); }
std::optional<core::Date> Rest::endDate() const { return value(kEndDate).date(); }
void Rest::setEndDate(std::optional<core::Date> date) { setValue(kEndDate, date); }
std::shared_ptr<Workout> Rest::workout() const { return related<Workout>(kWorkout); }
void Rest::setWorkout(const std::shared_ptr<Workout>& workout) { setToOne(kWorkout, workout.get()); }
