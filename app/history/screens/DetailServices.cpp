// The history detail screens' one composition point: the only place they are handed the process's instances.
#include "history/screens/DetailServices.h"

#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "model/Preferences.h"
#include "session/User.h"
#include "session/WorkoutContext.h"

namespace history {

void DetailServices::chartSelectionHaptic() const {
    if (preferences.boolValue(Preferences::PreferenceType::vibration)) haptics.softImpactGenerator.impactOccurred();
}

void DetailServices::successHaptic() const {
    if (preferences.boolValue(Preferences::PreferenceType::vibration)) {
        haptics.generator.notificationOccurred(ui::NotificationFeedbackGenerator::Type::success);
    }
}

DetailServices DetailServices::process() {
    return DetailServices{WorkoutContext::shared(), Preferences::shared(), shell::HapticManager::shared(),
                          shell::ShareService::shared(), [] { return User::shared().startDate(); }};
}

}  // namespace history
