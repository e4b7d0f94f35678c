#pragma once

namespace shell {
class Registry;
}

namespace history {

// Registers the workout detail page: the scene "DayWorkoutDetailViewController" of the interface file
// "Calendar" and the screen under the same identifier.
void registerWorkoutDetailScreens(shell::Registry& registry);

}  // namespace history
