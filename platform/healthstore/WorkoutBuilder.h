#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "healthstore/HealthStore.h"

namespace healthstore {

// Builds one workout in steps: begin collecting at a start, add samples, end collecting at an end, finish
// (which writes the workout with its samples in one transaction). Each step runs on the store's queue and calls
// its completion there. A step out of order, or any step after finishing, fails with an error and changes
// nothing.
class WorkoutBuilder : public std::enable_shared_from_this<WorkoutBuilder> {
public:
    enum class State { idle, collecting, ended, finished };
    using Completion = Store::Completion;
    using FinishCompletion = std::function<void(std::optional<Workout>, std::optional<core::Error>)>;

    WorkoutBuilder(std::shared_ptr<Store> store, int activityType, std::string device);

    void beginCollection(core::Date start, Completion completion);
    void addSamples(std::vector<QuantitySample> samples, Completion completion);
    void endCollection(core::Date end, Completion completion);
    void finishWorkout(FinishCompletion completion);

    State state() const;

private:
    std::shared_ptr<Store> store_;
    int activityType_;
    std::string device_;
    // Belong to the store's queue.
    State state_ = State::idle;
    core::Date start_;
    core::Date end_;
    std::vector<QuantitySample> samples_;
};

}  // namespace healthstore
