#pragma once

namespace shell {
class Registry;
}

namespace history {

// Registers the goals screen by its identifier, "GoalsTableViewController": the settings screen's "goalsSegue"
// makes its destination through the registry (`Registry::makeScreen`), and scripts `show` it.
void registerEntryScreens(shell::Registry& registry);

}  // namespace history
