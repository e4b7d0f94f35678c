#pragma once

#include <functional>

#include "history/screens/DetailServices.h"

namespace shell {
class Registry;
}

namespace history {

// Registers the workout detail page: the scene "DayWorkoutDetailViewController" of the interface file
// "Calendar" and the screen under the same identifier, each page made over `services()`.
void registerWorkoutDetailScreens(shell::Registry& registry, std::function<DetailServices()> services);

}  // namespace history
