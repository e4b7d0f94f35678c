/*
 * Makes the entry screen reachable three ways: as the "PushUpEntry" file's initial scene, wrapped
 * in a navigation controller; as that file's named scene; and as a registry screen. Each factory
 * builds a fresh screen over the process's shared workout store, so no screen is reused between
 * presentations.
 */
#include "workout/screens/PushUpEntryScreens.h"

#include "session/WorkoutContext.h"
#include "shell/Registry.h"
#include "ui/NavigationController.h"
#include "workout/screens/PushUpEntryContainerViewController.h"

namespace workout {
namespace {

// The entry screen over the process's workout store.
std::unique_ptr<PushUpEntryContainerViewController> makeEntryScreen() {
    return std::make_unique<PushUpEntryContainerViewController>(WorkoutContext::shared());
}

}  // namespace

void registerPushUpEntryScreens(shell::Registry& registry) {
    ui::Storyboard::Definition file;
    // Wrapped in a navigation controller, so the screen's `close` dismisses the whole navigation
    // stack.
    file.initial = [] { return std::make_unique<ui::NavigationController>(makeEntryScreen()); };
    file.scenes[QStringLiteral("PushUpEntryContainerViewController")] = [] { return makeEntryScreen(); };
    registry.registerStoryboard(QStringLiteral("PushUpEntry"), std::move(file));
    registry.registerScreen<PushUpEntryContainerViewController>("PushUpEntryContainerViewController",
                                                                [] { return makeEntryScreen(); });
    // The table controller is registered with an empty factory, unlike the entry screen.
    registry.registerScreen<PushUpEntryTableViewController>("PushUpEntryTableViewController", {});
}

}  // namespace workout
