// The workout screens' one composition point: the only place they are handed the process's instances.
#include "workout/screens/WorkoutScreenServices.h"

#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "core/Analytics.h"
#include "intents/Assistant.h"
#include "media/SpeechSynthesizer.h"
#include "model/Preferences.h"
#include "music/MusicLibrary.h"
#include "ports/HealthKitSetupAssistant.h"
#include "ports/HealthKitWorkoutManager.h"
#include "ports/SiriAuthorization.h"
#include "ports/Watch.h"
#include "session/WorkoutContext.h"
#include "workout/AppleMusicSongStore.h"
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

StartScreenServices StartScreenServices::process() {
    return StartScreenServices{
        WorkoutContext::shared(), Preferences::shared(), shell::HapticManager::shared(), WorkoutRestoreService(), [] {
            // The watch link starts when it is first touched; the song list is loaded and
            // shuffled anew when the music library may be read.
            Watch::shared();
            if (music::MusicLibrary::shared().authorizationStatus() == music::AuthorizationStatus::authorized) {
                AppleMusicSongStore::shared().loadSongs(false, {});
            }
        }};
}

}  // namespace workout
