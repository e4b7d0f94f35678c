#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/Analytics.h"
#include "dispatch/Queue.h"
#include "healthstore/HealthStore.h"
#include "healthstore/WorkoutBuilder.h"
#include "ports/HealthKitWorkoutManager.h"

namespace health {

// Writes push-up workouts to the health records as workouts of activity type 20 (functional strength
// training) with one active-energy sample per set: live, from the first push-up to the end, or in one pass
// afterwards; and deletes the ones this app wrote.
class HealthKitWorkoutManager final : public ::HealthKitWorkoutManager {
public:
    static constexpr int kActivityType = 20;
    static constexpr const char* kLocalDevice = "local";

    // `watchAppStarted` runs (on the store's queue) once the live workout has begun, with its start.
    HealthKitWorkoutManager(std::shared_ptr<healthstore::Store> store, core::Analytics& analytics,
                            std::function<void(core::Date)> watchAppStarted = {});

    void startWorkout(core::Date start) override;
    void endWorkout(const HealthWorkoutSamples& workout) override;
    void deleteWorkout(core::Date start) override;
    void deleteWorkout(core::Date start, std::function<void(std::optional<core::Error>)> completion);
    void save(const HealthWorkoutSamples& workout, SaveCompletion completion) override;

    static std::vector<healthstore::QuantitySample> energySamples(const HealthWorkoutSamples& workout);

    const dispatch::QueuePtr& queue() const { return queue_; }

private:
    std::shared_ptr<healthstore::Store> store_;
    core::Analytics& analytics_;
    std::function<void(core::Date)> watchAppStarted_;
    // Finishes the live workout; nothing else runs here.
    dispatch::QueuePtr queue_;

    std::mutex mutex_;
    // The live builder from `startWorkout` until `endWorkout` takes it.
    std::shared_ptr<healthstore::WorkoutBuilder> builder_;
    // Starts of the workouts the live path took on: the one-pass save leaves them to it.
    std::set<double> liveStarts_;
};

}  // namespace health
