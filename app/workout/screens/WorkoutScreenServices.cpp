// The workout screens' one composition point: the only place they are handed the process's instances.
#include "workout/screens/WorkoutScreenServices.h"

#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "core/Analytics.h"
#include "intents/Assistant.h"
#include "media/SpeechSynthesizer.h"
#include "model/Preferences.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/SiriAuthorization.h"
#include "ports/Watch.h"
#include "session/WorkoutContext.h"
#include "workout/screens/DeviceProximity.h"

namespace workout {

WorkoutScreenServices WorkoutScreenServices::process() {
    return WorkoutScreenServices{WorkoutContext::shared(),          Preferences::shared(),
                                 core::Analytics::shared(),         shell::HapticManager::shared(),
                                 DeviceProximity::shared(),         Watch::shared(),
                                 HealthKitSetupAssistant::shared(), HealthKitWorkoutManager::shared(),
                                 SiriAuthorization::shared(),       intents::Assistant::shared(),
                                 shell::ShareService::shared(),     media::SpeechSynthesizer::shared()};
}

}  // namespace workout
