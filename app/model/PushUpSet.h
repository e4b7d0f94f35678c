#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/Date.h"
#include "store/Context.h"
#include "store/Object.h"

class PushUp;
class Workout;

// One set of push-ups. Touched only on the store context's queue.
class PushUpSet : public store::Object {
public:
    static constexpr const char* entityName = "PushUpSet";
    enum Relation : std::size_t { kPushUps, kWorkout };

    static store::TypedFetchRequest<PushUpSet> fetchRequest() { return {}; }
    static std::shared_ptr<PushUpSet> insert(store::Context& context) { return context.insert<PushUpSet>(); }

    store::ToMany<PushUp> pushUps() const;
    void setPushUps(const std::vector<std::shared_ptr<PushUp>>& pushUps);
    // Adds the push-ups to the set (each then names this set).
    void addPushUps(const std::vector<std::shared_ptr<PushUp>>& pushUps);
    std::shared_ptr<Workout> workout() const;
    void setWorkout(const std::shared_ptr<Workout>& workout);

    // The push-ups in `PushUp::timeStampAscending` order.
    std::vector<PushUp*> sortedPushUps() const;
    // The time stamp of the first / last push-up in that order; absent with no push-ups or when that push-up
    // has no time stamp.
    std::optional<core::Date> start() const;
    std::optional<core::Date> end() const;
};
