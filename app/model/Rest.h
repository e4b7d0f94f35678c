/*
 * Declares the Rest entity, a rest period linked to one workout and accessed by attribute and
 * relation index.
 */
#pragma once

#include <memory>
#include <optional>

#include "core/Date.h"
#include "store/Context.h"
#include "store/Object.h"

class Workout;

// One rest between sets. Touched only on the store context's queue.
class Rest : public store::Object {
public:
    static constexpr const char* entityName = "Rest";
    // The order matches Rest's attributes in PushUpsModel's build.
    enum Attribute : std::size_t { kStartDate, kEndDate };
    // Deleting a rest only clears this link, while deleting its workout deletes the rest.
    enum Relation : std::size_t { kWorkout };

    static store::TypedFetchRequest<Rest> fetchRequest() { return {}; }
    static std::shared_ptr<Rest> insert(store::Context& context) { return context.insert<Rest>(); }

    std::optional<core::Date> startDate() const;
    void setStartDate(std::optional<core::Date> date);
    // Absent until the rest ends.
    std::optional<core::Date> endDate() const;
    void setEndDate(std::optional<core::Date> date);
    std::shared_ptr<Workout> workout() const;
    void setWorkout(const std::shared_ptr<Workout>& workout);
};
