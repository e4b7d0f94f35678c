/*
 * Provides the process-wide health-records assistant through one lazily filled slot, whose default
 * answers `unavailable`. It also provides a base `requestAuthorization` that reports failure
 * asynchronously. `shared()` and `install()` both go through that slot, so an installed assistant
 * serves every later caller.
 */
#include "ports/HealthKitSetupAssistant.h"

#include "dispatch/Queue.h"
#include "ports/ServiceSlot.h"

namespace {

// The slot creates this default when nothing is installed yet or when nullptr is installed.
class NoHealthRecords final : public HealthKitSetupAssistant {
public:
    int authorizationStatus() const override { return unavailable; }
};

ServiceSlot<HealthKitSetupAssistant>& healthKitSetupAssistantSlot() {
    // Function-local static, built on first use with thread-safe initialisation, so the order in
    // which static objects in other files are constructed does not matter.
    static ServiceSlot<HealthKitSetupAssistant> instance([] { return std::make_shared<NoHealthRecords>(); });
    return instance;
}

}  // namespace

void HealthKitSetupAssistant::requestAuthorization(AuthorizationCompletion completion) {
    // The completion is moved into the task and called later on the global queue, never inside the
    // caller's own call.
    dispatch::Queue::global()->async([completion = std::move(completion)] {
        completion(false, core::Error::make("HealthRecords", 1, "Health data is not available on this device."));
    });
}

std::shared_ptr<HealthKitSetupAssistant> HealthKitSetupAssistant::shared() {
    return healthKitSetupAssistantSlot().get();
}

std::shared_ptr<HealthKitSetupAssistant> HealthKitSetupAssistant::install(
    std::shared_ptr<HealthKitSetupAssistant> assistant) {
    return healthKitSetupAssistantSlot().install(std::move(assistant));
}
