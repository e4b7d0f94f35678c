#pragma once

#include <functional>
#include <memory>

#include "session/WorkoutRestoreService.h"

class HealthKitSetupAssistant;
class HealthKitWorkoutManager;
class Preferences;
class SiriAuthorization;
class Watch;
class WorkoutContext;
namespace core {
class Analytics;
}
namespace intents {
class Assistant;
}
namespace media {
class SpeechSynthesizer;
}
namespace shell {
class HapticManager;
class ShareService;
}  // namespace shell

namespace workout {

class ProximityDevice;

// Everything the workout screen and the summary work with: the store, the settings and the companions. The
// screens use these and fetch nothing of their own; the app hands them the process's instances through
// `process()`, a test hands them a store and fakes of its own.
struct WorkoutScreenServices {
    WorkoutContext& workouts;
    Preferences& preferences;
    core::Analytics& analytics;
    shell::HapticManager& haptics;
    ProximityDevice& proximity;
    std::shared_ptr<Watch> watch;
    std::shared_ptr<HealthKitSetupAssistant> healthSetup;
    std::shared_ptr<HealthKitWorkoutManager> healthWorkouts;
    std::shared_ptr<SiriAuthorization> siri;
    std::shared_ptr<intents::Assistant> assistant;
    std::shared_ptr<shell::ShareService> share;
    std::shared_ptr<media::SpeechSynthesizer> synthesizer;

    // The process's own instances, as installed when it is called (the screens' factories call it at each
    // creation, so a service installed after start-up is the one a new screen gets).
    static WorkoutScreenServices process();
};

// What the start screen and the countdown it presents work with. `restore` offers the unfinished workout of
// this app version; `warmUpCompanions` runs off the main queue when the start screen loads and starts what the
// workout will want soon (the watch link, the song list).
struct StartScreenServices {
    WorkoutContext& workouts;
    Preferences& preferences;
    shell::HapticManager& haptics;
    WorkoutRestoreService restore;
    std::function<void()> warmUpCompanions;

    // The process's own instances.
    static StartScreenServices process();
};

}  // namespace workout
