#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "store/Context.h"
#include "store/Object.h"

class Goal;
class PushUpSet;
class Rest;

// One workout session. Touched only on the store context's queue.
class Workout : public store::Object {
public:
    static constexpr const char* entityName = "Workout";
    enum Attribute : std::size_t { kStart, kEnd, kWorkoutType, kIsSavedOnServer };
    enum Relation : std::size_t { kGoals, kRests, kSets };

    static store::TypedFetchRequest<Workout> fetchRequest() { return {}; }
    static std::shared_ptr<Workout> insert(store::Context& context) { return context.insert<Workout>(); }
    // A live workout: `start` = date, `workoutType` = "openGoal", nothing else set.
    static std::shared_ptr<Workout> insertOpenGoal(store::Context& context, core::Date date);

    // Always set at creation; read as present (the reference date if a row lacks it).
    core::Date start() const;
    void setStart(core::Date start);
    // Absent while the workout runs.
    std::optional<core::Date> end() const;
    void setEnd(std::optional<core::Date> end);
    // The raw value of a WorkoutType.
    std::optional<std::string> workoutType() const;
    void setWorkoutType(std::optional<std::string> type);
    bool isSavedOnServer() const;
    void setIsSavedOnServer(bool saved);

    std::shared_ptr<Goal> goals() const;
    void setGoals(const std::shared_ptr<Goal>& goal);
    store::ToMany<Rest> rests() const;
    void setRests(const std::vector<std::shared_ptr<Rest>>& rests);
    store::ToMany<PushUpSet> sets() const;
    void setSets(const std::vector<std::shared_ptr<PushUpSet>>& sets);
    // `sets` becomes the union of the current sets and the given ones.
    void addSets(const std::vector<std::shared_ptr<PushUpSet>>& sets);
};
