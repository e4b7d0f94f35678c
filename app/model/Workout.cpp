/*
 * Reads and writes a workout's attributes and its goal, rest and set relations by the index
 * constants of Workout, and creates open-goal workouts.
 */
#include "Workout.h"

#include "Goal.h"
#include "PushUpSet.h"
#include "Rest.h"
#include "WorkoutType.h"

namespace {
// Turns shared pointers into the plain object pointers that the to-many setters take, keeping
// their order, and a null entry passes through as null.
template <class T>
std::vector<store::Object*> raw(const std::vector<std::shared_ptr<T>>& objects) {
    std::vector<store::Object*> out;
    out.reserve(objects.size());
    for (const auto& o : objects) {
        out.push_back(o.get());
    }
    return out;
}
}  // namespace

// Inserts a workout that starts at date and has the openGoal type name, leaving end unset.
std::shared_ptr<Workout> Workout::insertOpenGoal(store::Context& context, core::Date date) {
    auto workout = insert(context);
    workout->setStart(date);
    workout->setWorkoutType(std::string(rawValue(WorkoutType::openGoal)));
    return workout;
}

// An unset start reads as a default-constructed Date rather than as absent.
core::Date Workout::start() const { return value(kStart).date().value_or(core::Date()); }
void Workout::setStart(core::Date start) { setValue(kStart, start); }
std::optional<core::Date> Workout::end() const { return value(kEnd).date(); }
void Workout::setEnd(std::optional<core::Date> end) { setValue(kEnd, end); }
std::optional<std::string> Workout::workoutType() const { return value(kWorkoutType).text(); }
void Workout::setWorkoutType(std::optional<std::string> type) { setValue(kWorkoutType, std::move(type)); }
// An unset flag reads as false, matching the model's default.
bool Workout::isSavedOnServer() const { return value(kIsSavedOnServer).boolean().value_or(false); }
void Workout::setIsSavedOnServer(bool saved) { setValue(kIsSavedOnServer, saved); }

std::shared_ptr<Goal> Workout::goals() const { return related<Goal>(kGoals); }
void Workout::setGoals(const std::shared_ptr<Goal>& goal) { setToOne(kGoals, goal.get()); }
store::ToMany<Rest> Workout::rests() const { return relatedMany<Rest>(kRests); }
void Workout::setRests(const std::vector<std::shared_ptr<Rest>>& rests) { setToMany(kRests, raw(rests)); }
store::ToMany<PushUpSet> Workout::sets() const { return relatedMany<PushUpSet>(kSets); }
void Workout::setSets(const std::vector<std::shared_ptr<PushUpSet>>& sets) { setToMany(kSets, raw(sets)); }

void Workout::addSets(const std::vector<std::shared_ptr<PushUpSet>>& sets) {
    for (const auto& set : sets) {
        // A set already linked to this workout is skipped rather than added again.
        if (set->toOne(PushUpSet::kWorkout) != this) {
            addToMany(kSets, set.get());
        }
    }
}
