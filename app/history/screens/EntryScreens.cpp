/*
 * Adds the goals screen to the registry under its identifier; the factory builds a new screen on
 * each request.
 */
#include "history/screens/EntryScreens.h"

#include "history/screens/GoalsTableViewController.h"
#include "shell/Registry.h"

namespace history {

void registerEntryScreens(shell::Registry& registry) {
    registry.registerScreen<GoalsTableViewController>("GoalsTableViewController",
                                                      [] { return std::make_unique<GoalsTableViewController>(); });
}

}  // namespace history
