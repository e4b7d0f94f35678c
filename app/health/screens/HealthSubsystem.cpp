#include "health/screens/HealthSubsystem.h"

#include "core/Analytics.h"
#include "dispatch/Queue.h"
#include "health/BodyMeasurementsStore.h"
#include "health/HealthKitSetupAssistant.h"
#include "health/HealthKitWorkoutManager.h"
#include "health/WatchLink.h"
#include "health/screens/AppleHealthViewController.h"
#include "health/screens/HealthAlerts.h"
#include "health/screens/HealthPermissionViewController.h"
#include "health/screens/SetupHealthViewController.h"
#include "healthstore/HealthStore.h"
#include "ports/Watch.h"
#include "ports/WatchNetwork.h"
#include "shell/Registry.h"
#include "watch/SocketSession.h"

namespace health {

void registerSubsystem(shell::Registry& registry) {
    const auto store = healthstore::Store::shared();
    if (store) {
        store->setPermissionPrompt(std::make_shared<HealthPermissionPrompt>());
        ::HealthKitSetupAssistant::install(std::make_shared<HealthKitSetupAssistant>(store, "promptedForHealthKit2"));
        ::HealthKitWorkoutManager::install(std::make_shared<HealthKitWorkoutManager>(
            store, core::Analytics::shared(),
            [](core::Date start) { Watch::shared()->send(WatchNetwork::workoutStartDate, start.secondsSince2001()); }));
    }
    BodyMeasurementsSource::install(BodyMeasurementsStore::shared());
    // The first reading of the records' body values, once the app runs.
    dispatch::Queue::main()->async([] { refreshHealthMeasurements(); });

    ::Watch::install(WatchLink::make(watch::SocketSession::make()));

    registry.registerScreen<AppleHealthViewController>("AppleHealthViewController",
                                                       [] { return std::make_unique<AppleHealthViewController>(); });
    registry.registerScreen<BodyMeasurementsViewController>("BodyMeasurementsViewController", {});
    registry.registerScreen<HealthPermissionViewController>("HealthPermissionViewController", {});

    // The onboarding's Health page, a scene of its interface file; the pager shows it when the records exist.
    const auto makeSetupHealth = [store] {
        return std::make_unique<SetupHealthViewController>(
            std::make_shared<HealthKitSetupAssistant>(store, "promptedForHealthKit2"));
    };
    ui::Storyboard::Definition onboarding;
    onboarding.scenes[QStringLiteral("SetupHealthViewController")] = makeSetupHealth;
    registry.registerStoryboard(QStringLiteral("Onboarding"), std::move(onboarding));
    registry.registerScreen<SetupHealthViewController>("SetupHealthViewController", makeSetupHealth);
}

}  // namespace health
