#pragma once

// The history detail screens' services over a test's own store and first day, with the process's settings,
// haptics (recorded by the test platform) and share sheet.

#include <functional>

#include "controls/HapticManager.h"
#include "controls/ShareService.h"
#include "core/Date.h"
#include "history/screens/DetailServices.h"
#include "model/Preferences.h"
#include "session/WorkoutContext.h"

inline history::DetailServices detailServicesOver(WorkoutContext& workouts,
                                                  std::function<core::Date()> userStartDate = core::Date::now) {
    return history::DetailServices{workouts, Preferences::shared(), shell::HapticManager::shared(),
                                   shell::ShareService::shared(), std::move(userStartDate)};
}
