/*
 * Supplies the process-wide workout manager through the same slot pattern. The default's start,
 * end and delete calls do nothing. The base `save` reports failure asynchronously unless a
 * subclass overrides it. Every `shared()` caller gets whichever manager was installed last.
 */
#include "ports/HealthKitWorkoutManager.h"

#include "dispatch/Queue.h"
#include "ports/ServiceSlot.h"

namespace {

// The default the slot creates when no manager is installed or nullptr is installed; it inherits
// the failing `save`.
class NoHealthWorkouts final : public HealthKitWorkoutManager {
public:
    void startWorkout(core::Date) override {}
    void endWorkout(const HealthWorkoutSamples&) override {}
    void deleteWorkout(core::Date) override {}
};

ServiceSlot<HealthKitWorkoutManager>& healthKitWorkoutManagerSlot() {
    static ServiceSlot<HealthKitWorkoutManager> instance([] { return std::make_shared<NoHealthWorkouts>(); });
    return instance;
}

}  // namespace

void HealthKitWorkoutManager::save(const HealthWorkoutSamples&, SaveCompletion completion) {
    // The samples are not captured; only the completion travels to the global queue, where it is
    // called once with false and an error.
    dispatch::Queue::global()->async([completion = std::move(completion)] {
        completion(false, core::Error::make("HealthRecords", 1, "Health data is not available on this device."));
    });
}

std::shared_ptr<HealthKitWorkoutManager> HealthKitWorkoutManager::shared() {
    return healthKitWorkoutManagerSlot().get();
}

std::shared_ptr<HealthKitWorkoutManager> HealthKitWorkoutManager::install(
    std::shared_ptr<HealthKitWorkoutManager> manager) {
    return healthKitWorkoutManagerSlot().install(std::move(manager));
}
