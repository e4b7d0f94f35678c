/*
 * Wires the health records into the app shell. registerSubsystem adds the script command and
 * installs the permission prompt, set-up assistant and workout manager, but these three only when
 * a shared records store exists. It installs the measurements source and the watch link in every
 * case, queues the first body reading, and registers the screens, the onboarding scene and the
 * permission entries. The permission entries and the script command look up
 * healthstore::Store::shared() each time they run rather than holding a store.
 */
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
#include "shell/ScriptCommands.h"
#include "watch/SocketSession.h"

namespace health {
void registerHealthPermissions(shell::Registry& registry) {
    using Access = healthstore::Store::Access;
    // Each entry's id is "health." plus the type's identifier. Its title is "Health Records: ",
    // then "write " or "read ", then the type's title.
    const auto add = [&registry](healthstore::ObjectType type, Access access) {
        const QString id = QStringLiteral("health.") +
                           QString::fromLatin1(healthstore::identifier(type).data(),
                                               static_cast<qsizetype>(healthstore::identifier(type).size()));
        const QString title = QStringLiteral("Health Records: ") +
                              (access == Access::share ? QStringLiteral("write ") : QStringLiteral("read ")) +
                              QString::fromStdString(HealthKitSetupAssistant::typeTitle(type));
        // Each setter looks up the shared store when it runs; with no store, the change is
        // dropped.
        const auto set = [type, access](std::optional<bool> allowed) {
            if (const auto store = healthstore::Store::shared()) store->setDecision(type, access, allowed);
        };
        registry.addPermission({id, title,
                                [type, access] {
                                    const auto store = healthstore::Store::shared();
                                    // No store, or no health data on this system, reports
                                    // unavailable before any decision is read. A missing decision
                                    // is notAsked; otherwise true means allowed and false means
                                    // denied.
                                    if (!store || !healthstore::Store::isHealthDataAvailable())
                                        return shell::PermissionDecision::unavailable;
                                    const auto decided = store->decision(type, access);
                                    if (!decided) return shell::PermissionDecision::notAsked;
                                    return *decided ? shell::PermissionDecision::allowed
                                                    : shell::PermissionDecision::denied;
                                },
                                [set] { set(std::nullopt); }, [set] { set(true); }, [set] { set(false); }});
    };
    for (const auto type : HealthKitSetupAssistant::shareTypes()) add(type, Access::share);
    for (const auto type : HealthKitSetupAssistant::readTypes()) add(type, Access::read);
}

void registerScriptCommands() {
    shell::ScriptCommands::shared().add(
        {"health-records",
         shell::ScriptCommand::Kind::registered,
         [](const shell::ScriptArguments& arguments, shell::ScriptCommand& out) -> std::optional<std::string> {
             const auto words = arguments.words();
             // The accepted forms are exactly "unavailable", or "weight" followed by one number
             // above 0 and at most 2000. "weight 180" gives the name weight and the text 180,
             // while "weight 0" or "weight 2500" get the usage message.
             if (words.size() == 1 && words[0] == "unavailable") {
                 out.name = QStringLiteral("unavailable");
                 return std::nullopt;
             }
             const auto pounds =
                 words.size() == 2 && words[0] == "weight" ? shell::scriptNumber(words[1]) : std::nullopt;
             if (!pounds || *pounds <= 0 || *pounds > 2000)
                 return std::string("health-records takes unavailable, or weight and a weight in pounds");
             out.name = QStringLiteral("weight");
             out.text = QString::number(*pounds);
             return std::nullopt;
         },
         [](shell::ScriptRunner&, const shell::ScriptCommand& line) -> std::optional<std::string> {
             if (line.name == QStringLiteral("unavailable")) {
                 // From here on the records report no health data, so each permission entry
                 // registered above shows unavailable.
                 healthstore::Store::setHealthDataAvailable(false);
                 return std::nullopt;
             }
             const auto store = healthstore::Store::shared();
             if (!store) return std::string("health-records: the health records cannot be opened");
             healthstore::QuantitySample sample;
             sample.type = healthstore::ObjectType::bodyMass;
             sample.quantity = {line.text.toDouble(), healthstore::Unit::pound};
             // The sample is a single instant one minute in the past, kept in pounds as typed.
             sample.start = sample.end = core::Date::now().addingSeconds(-60);
             if (const auto added = store->addUserSample(sample); !added.ok())
                 return "health-records: the weight was not kept: " + added.error().localizedDescription;
             return std::nullopt;
         },
         {}});
}

void registerSubsystem(shell::Registry& registry) {
    registerScriptCommands();
    const auto store = healthstore::Store::shared();
    if (store) {
        // Nothing that needs a store is installed without one; the measurements source and the
        // watch below are installed either way.
        store->setPermissionPrompt(std::make_shared<HealthPermissionPrompt>());
        ::HealthKitSetupAssistant::install(std::make_shared<HealthKitSetupAssistant>(store, "promptedForHealthKit2"));
        ::HealthKitWorkoutManager::install(std::make_shared<HealthKitWorkoutManager>(
            store, core::Analytics::shared(),
            [](core::Date start) { Watch::shared()->send(WatchNetwork::workoutStartDate, start.secondsSince2001()); }));
    }
    BodyMeasurementsSource::install(BodyMeasurementsStore::shared());
    // The first reading of the records' body values, once the app runs.
    dispatch::Queue::main()->async([store] { refreshHealthMeasurements(store); });

    ::Watch::install(WatchLink::make(watch::SocketSession::make()));

    registry.registerScreen<AppleHealthViewController>("AppleHealthViewController", [] {
        return std::make_unique<AppleHealthViewController>(HealthScreenServices::process());
    });
    registry.registerScreen<BodyMeasurementsViewController>("BodyMeasurementsViewController", {});
    registry.registerScreen<HealthPermissionViewController>("HealthPermissionViewController", {});
    registerHealthPermissions(registry);

    // The onboarding's Health page, a scene of its interface file; the pager shows it when the records exist.
    const auto makeSetupHealth = [store] {
        return std::make_unique<SetupHealthViewController>(
            std::make_shared<HealthKitSetupAssistant>(store, "promptedForHealthKit2"));
    };
    ui::Storyboard::Definition onboarding;
    onboarding.scenes[QStringLiteral("SetupHealthViewController")] = makeSetupHealth;
    registry.registerStoryboard(QStringLiteral("Onboarding"), std::move(onboarding));
    // The same factory serves the storyboard scene and the direct screen. Each call makes a new
    // assistant over the same store and key, not the one installed above.
    registry.registerScreen<SetupHealthViewController>("SetupHealthViewController", makeSetupHealth);
}

}  // namespace health
