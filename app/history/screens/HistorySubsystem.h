#pragma once

namespace shell {
class Registry;
}

namespace history {

// Registers the history's calendar with the shell: the Calendar tab's root, the interface file "Calendar" with
// its scenes, the screens by identifier and the router's answers for the Calendar tab.
void registerSubsystem(shell::Registry& registry);

}  // namespace history
