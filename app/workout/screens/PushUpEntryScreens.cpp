#include "workout/screens/PushUpEntryScreens.h"

#include "shell/Registry.h"
#include "ui/NavigationController.h"
#include "workout/screens/PushUpEntryContainerViewController.h"

namespace workout {

void registerPushUpEntryScreens(shell::Registry& registry) {
    ui::Storyboard::Definition file;
    file.initial = [] {
        return std::make_unique<ui::NavigationController>(std::make_unique<PushUpEntryContainerViewController>());
    };
    file.scenes[QStringLiteral("PushUpEntryContainerViewController")] = [] {
        return std::make_unique<PushUpEntryContainerViewController>();
    };
    registry.registerStoryboard(QStringLiteral("PushUpEntry"), std::move(file));
    registry.registerScreen<PushUpEntryContainerViewController>(
        "PushUpEntryContainerViewController", [] { return std::make_unique<PushUpEntryContainerViewController>(); });
    registry.registerScreen<PushUpEntryTableViewController>("PushUpEntryTableViewController", {});
}

}  // namespace workout
