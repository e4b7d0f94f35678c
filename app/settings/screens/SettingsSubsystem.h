#pragma once

namespace shell {
class Registry;
}

namespace settings {

// The Settings tab: its root screen and the "Settings" file (the settings table, the theme picker, the
// permissions page), the "goalsSegue" to the goals screen, the router's `SettingsRoute`, and the script
// command `picture-file`.
void registerSubsystem(shell::Registry& registry);

}  // namespace settings
