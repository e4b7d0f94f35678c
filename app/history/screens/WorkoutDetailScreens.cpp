/*
 * Registers one factory for the day workout detail page both as a scene of the "Calendar"
 * storyboard and as a standalone screen.
 */
#include "history/screens/WorkoutDetailScreens.h"

#include "history/screens/DayWorkoutDetailViewController.h"
#include "shell/Registry.h"

namespace history {

void registerWorkoutDetailScreens(shell::Registry& registry, std::function<DetailServices()> services) {
    // The factory holds a copy of `services` and calls it for every page it makes, so each page is
    // built over a fresh DetailServices.
    const auto make = [services]() -> std::unique_ptr<ui::ViewController> {
        return std::make_unique<DayWorkoutDetailViewController>(services());
    };
    ui::Storyboard::Definition calendar;
    calendar.scenes[QStringLiteral("DayWorkoutDetailViewController")] = make;
    registry.registerStoryboard(QStringLiteral("Calendar"), std::move(calendar));
    registry.registerScreen<DayWorkoutDetailViewController>(QStringLiteral("DayWorkoutDetailViewController"), make);
}

}  // namespace history
